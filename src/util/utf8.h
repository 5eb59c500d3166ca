/* SPDX-License-Identifier: MIT */
/* UTF-8 helpers for the listing's text fields and the tool's reading of a
 * whole text. */
#pragma once

#include <cstddef>

/* Length of the longest prefix of s[0..n) that is at most max bytes long and
 * does not end inside a multi-byte character that would continue past max. */
size_t zu_utf8_cut(const char *s, size_t n, size_t max);

/* 1 when the n bytes at s are well-formed UTF-8 (a NUL is a character like
 * any other): no stray or missing continuation byte, no overlong form, no
 * surrogate, nothing past U+10FFFF. The bytes zu_utf8_mend leaves as they
 * are, and those a JSON writer takes. */
bool zu_utf8_valid(const char *s, size_t n);

/* Copies NUL-terminated in to out (size outsz, at least 4), replacing every
 * maximal ill-formed sequence by U+FFFD; the copy is cut at a character
 * boundary when out is too small. Returns out. */
char *zu_utf8_mend(const char *in, char *out, size_t outsz);

/* Room enough for zu_utf8_mend of a text of n bytes. */
constexpr size_t zu_utf8_mend_size(size_t n) { return 3 * n + 1; }
