/* SPDX-License-Identifier: MIT */
/*
 * Values of a desktop entry as the Desktop Entry Specification writes them:
 * the string escapes (\s, \n, \t, \r, \\) of every string value, and the
 * command line of Exec, whose arguments are quoted (reserved characters in
 * double quotes, '"', '`', '$' and '\' escaped there, '%' doubled) before the
 * string escapes are applied. Readers undo them in the other order.
 */
#pragma once

#include <cstddef>
#include <string_view>

struct zu_buf;

/* Appends s with the string escapes applied (a leading blank as \s, so
 * that no reader skips it). 1 on success; 0 when memory can't be had. */
int cli_string_escape(std::string_view s, zu_buf *out);

/* Appends the Exec value that runs argv[0..argc) (argc at least 1). 1 on
 * success; 0 when memory can't be had. */
int cli_exec_quote(const char *const *argv, int argc, zu_buf *out);

/* The program of an Exec value as read from the file (string escapes not
 * yet undone): its first word, unquoted, into out (size bytes, cut when
 * longer). Returns false when the value holds no word. */
bool cli_exec_program(std::string_view exec, char *out, size_t size);
