/* SPDX-License-Identifier: MIT */
/* Reading desktop-entry files: lines, name, command and hidden state. */
#pragma once

#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

#include "util/buf.h"

namespace zu {
constexpr std::size_t name_max = 63;      /* bytes of a Name= value */
constexpr std::size_t command_max = 63;   /* bytes of an Exec= value */
constexpr std::size_t name_size = 512;    /* name buffer, base-name fallback */
constexpr std::size_t command_size = 64;
constexpr std::string_view main_group = "[Desktop Entry]";
}

/* Cuts text into lines: a leading byte-order mark is skipped, the text ends
 * at its first NUL, runs of CR and LF are one break, and leading spaces
 * (0x20 only) are skipped. */
struct zu_line_reader {
    const char *pos;
    const char *end;
};

void zu_lines_init(zu_line_reader *r, const char *text);

/* The first CR or LF in [p, end), or end. Sixteen bytes at a time where the
 * processor has SSE2 (every x86-64 does), never reading past end. */
inline const char *zu_find_break(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (m)
            return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        p++;
    return p;
}

/* Next line into *line; 0 when there are no more. */
inline int zu_lines_next(zu_line_reader *r, std::string_view *line)
{
    const char *p = r->pos;
    while (p < r->end && (*p == '\r' || *p == '\n'))
        p++;
    if (p == r->end) {
        r->pos = p;
        return 0;
    }
    const char *start = p;
    const char *brk = zu_find_break(p, r->end);
    /* The break itself is passed over now; more of them on the next call. */
    r->pos = brk < r->end ? brk + 1 : brk;
    while (start < brk && *start == ' ')
        start++;
    *line = std::string_view(start, static_cast<size_t>(brk - start));
    return 1;
}

/* Trailing spaces and tabs removed. */
std::string_view zu_rtrim(std::string_view s);

/* 1 when the line (leading spaces already skipped) opens a group. */
int zu_is_group_header(std::string_view line);
/* 1 when the line is the main group's header, trailing blanks aside. */
int zu_is_main_header(std::string_view line);

struct zu_desktop_info {
    char name[zu::name_size];
    char command[zu::command_size];
    int hidden;
};

/* Name, command and hidden state of the text, in one pass, taken from the
 * main group (and the lines before any group): the last "Name=" line and the
 * first "Exec=" line, each cut at 63 bytes on a character boundary, and the
 * hidden test below. When there is no name, the base name of path is used if
 * it is shorter than 512 bytes. */
void zu_desktop_scan(const char *text, const char *path, zu_desktop_info *info);

/* Hidden state of the text: the first "Hidden=" line of the main group with
 * a value decides; the value is a decimal number in scanf form (non-zero is
 * hidden) or the word true or false. 1 hidden, 0 not. */
int zu_desktop_text_is_hidden(const char *text);

/* Reads the file at path and tests it; 0 when it can't be read. */
int zu_desktop_is_hidden(const char *path);

/* Rewrites text in normal form with exactly one "Hidden=true" (hidden) or
 * "Hidden=false" line directly after the first main-group header, putting a
 * header in front when there is none. 1 and out filled on success; 0 when
 * memory can't be had, out left empty. */
int zu_desktop_rewrite(const char *text, int hidden, zu_buf *out);
