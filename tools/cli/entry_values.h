/* SPDX-License-Identifier: MIT */
/*
 * The values that add and set write into an entry, checked before anything
 * is written: what a reader would not take back as given is refused, with a
 * usage error that says why, and a program given by a relative path is made
 * absolute (model/exec_line.h holds the rules; this is how the commands
 * say them).
 */
#pragma once

#include <cstddef>
#include <string_view>

struct zu_buf;

/* When v can't be written as a value that every reader takes back as given
 * (cli_value_check), says so as a usage error of the command cmd, naming
 * the value as `what`; true when refused. */
bool cli_refuse_value(const char *cmd, const char *what, std::string_view v);

/* The words of a command to be written into Exec (n at least 1): a program
 * that is empty or holds "=", or a word refused as above, is said as a
 * usage error; true when refused. */
bool cli_refuse_command(const char *cmd, char *const *words, int n);

/* A list of desktops for OnlyShowIn or NotShowIn (the option's name for the
 * message): each a name without ';' that can be written as a value. With
 * empty_clears, one empty name alone is taken too (the list removed).
 * True after a usage error. */
bool cli_refuse_desktops(const char *cmd, const char *option, const char *const *names, int n, bool empty_clears);

/* Appends the list's value, each name escaped and followed by ';'. False
 * when memory can't be had. */
bool cli_put_desktop_list(const char *const *names, int n, zu_buf *b);

/* Room for a program made absolute. */
constexpr size_t cli_program_size = 4096;

/* When words[0] is a relative path ("./x", "bin/x"), makes it absolute
 * against the working directory into buf (cli_program_size bytes), points
 * words[0] at it and says so on standard error. False after saying why when
 * that can't be done. */
bool cli_absolute_command(const char *cmd, char **words, char (&buf)[cli_program_size]);
