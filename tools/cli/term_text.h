/* SPDX-License-Identifier: MIT */
/*
 * Text for a terminal. Everything the tool prints that comes from an entry
 * file, a path or the library goes through here: characters that would act
 * on the terminal instead of showing (C0 and C1 controls, DEL, direction
 * overrides, bytes that are no UTF-8) are shown as '?', and widths are
 * counted in terminal cells (wide characters take two, combining ones none).
 */
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

/* Makes the character functions read UTF-8, whatever the locale says.
 * Done once, on the first character beyond ASCII (ASCII needs no locale),
 * so a listing of plain names loads no locale data. */
void cli_text_init(void);

/* Cells that s takes once filtered. */
size_t cli_text_width(std::string_view s);

/* Writes s filtered. */
void cli_put_text(FILE *out, std::string_view s);

/* Writes s filtered in at most `cells` cells: when it is wider, as much of it
 * as fits in cells - 1 and an ellipsis. Returns the cells written. */
size_t cli_put_cut(FILE *out, std::string_view s, size_t cells);

/* Writes n spaces. */
void cli_put_spaces(FILE *out, size_t n);

/* One line: "bolvi: ", the formatted text filtered, a line feed. */
__attribute__((format(printf, 2, 3))) void cli_say(FILE *out, const char *fmt, ...);

/* One line: the formatted text filtered, a line feed. */
__attribute__((format(printf, 2, 3))) void cli_line(FILE *out, const char *fmt, ...);

/* Lowercase copy of s (each character on its own, as far as out_size
 * allows), NUL-terminated; returns its length. */
size_t cli_fold(std::string_view s, char *out, size_t out_size);

/* Room for a folded name or pattern as the tool folds them. */
constexpr size_t cli_fold_size = 2048;

/* Room for an argument quoted for a hint; a longer one is cut. */
constexpr size_t cli_quoted_size = 1024;

/* The argument as it can be typed again in a shell, for a hint, into out
 * (size bytes, at least 8): in single quotes unless it is made of
 * characters that a shell leaves alone. */
void cli_shell_quote(const char *arg, char *out, size_t size);
