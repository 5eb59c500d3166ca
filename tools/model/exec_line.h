/* SPDX-License-Identifier: MIT */
/*
 * Values of a desktop entry as the Desktop Entry Specification writes them:
 * the string escapes (\s, \n, \t, \r, \\) of every string value, and the
 * command line of Exec, whose arguments are quoted (reserved characters in
 * double quotes, '"', '`', '$' and '\' escaped there, '%' doubled) before the
 * string escapes are applied. Readers undo them in the other order. Also
 * what the tool refuses to write: values that a reader would not take back
 * as given, and command lines that only a shell would understand.
 */
#pragma once

#include <cstddef>
#include <string_view>

struct zu_buf;

/* Appends s with the string escapes applied (a leading blank as \s, so
 * that no reader skips it). 1 on success; 0 when memory can't be had. */
int cli_string_escape(std::string_view s, zu_buf *out);

/* Appends the Exec value that runs argv[0..argc) (argc at least 1): an
 * argument is quoted when it is empty or holds a reserved character, and
 * when it holds a space beyond ASCII (U+00A0, U+2000 to U+200A, U+202F,
 * U+205F, U+3000), which some readers split words at. 1 on success; 0 when
 * memory can't be had. */
int cli_exec_quote(const char *const *argv, int argc, zu_buf *out);

/* The program of an Exec value as read from the file (string escapes not
 * yet undone): its first word, unquoted, into out (size bytes, cut when
 * longer). Returns false when the value holds no word. */
bool cli_exec_program(std::string_view exec, char *out, size_t size);

/* What keeps a text from being written as a string value that every reader
 * takes back as given. */
enum cli_value_fault : unsigned char {
    cli_value_ok,
    cli_value_not_utf8, /* GLib refuses a value that is not UTF-8: the key reads as missing */
    cli_value_control,  /* a control character no escape writes: C0 but tab, line feed and carriage
                           return (written \t, \n, \r), DEL, or C1 (U+0080 to U+009F) */
};

/* The fault of s, the first one met; with cli_value_control, the
 * character's code point in *code. */
cli_value_fault cli_value_check(std::string_view s, unsigned *code);

/* Why a command line would run only through a shell, which no starter
 * runs it through. */
enum cli_shell_need : unsigned char {
    cli_shell_none,
    cli_shell_operator,   /* a word that is a list or pipe operator: &&, ||, |, |&, ;, ;;, & */
    cli_shell_redirect,   /* a word that begins with a redirection: >, >>, <, 2>, &>, 2>&1 ... */
    cli_shell_tilde,      /* a word that begins with ~ */
    cli_shell_variable,   /* $NAME, ${...} or $(...) in a word */
    cli_shell_backquote,  /* ` in a word */
    cli_shell_line,       /* a word holding blanks and an operator or redirection: a whole line given as one */
};

/* The first word of argv[0..argc) that only a shell would understand, its
 * index in *at; cli_shell_none when there is none, and for a command that
 * runs a shell (sh, bash, dash, zsh and the like), whose words are its. */
cli_shell_need cli_shell_only(const char *const *argv, int argc, int *at);

/* The program word made absolute against the directory dir when it is a
 * relative path ("./x", "bin/x": at login it would be looked for from the
 * session's own folder), leading "./" parts dropped, into out (size
 * bytes). False when it needs nothing (an absolute path, or a bare name
 * looked for in PATH), or when it does not fit (out then holds nothing of
 * use). */
bool cli_absolute_program(const char *program, const char *dir, char *out, size_t size);
