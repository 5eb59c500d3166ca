/* SPDX-License-Identifier: MIT */
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";

/* Bytes a character starting with lead needs, 0 when lead can't start one. */
size_t expected_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

/* Allowed range of the byte after lead (overlongs, surrogates and values
 * past U+10FFFF are excluded there). */
void second_range(unsigned char lead, unsigned char *lo, unsigned char *hi)
{
    *lo = 0x80;
    *hi = 0xBF;
    if (lead == 0xE0)
        *lo = 0xA0;
    else if (lead == 0xED)
        *hi = 0x9F;
    else if (lead == 0xF0)
        *lo = 0x90;
    else if (lead == 0xF4)
        *hi = 0x8F;
}

/* At s[0..n): sets *valid to 1 and returns the character's length when a
 * well-formed character starts there; otherwise 0 and the length of the
 * maximal ill-formed subpart (at least 1). */
size_t next_char(const unsigned char *s, size_t n, int *valid)
{
    size_t want = expected_length(s[0]);
    *valid = 0;
    if (want == 0)
        return 1;
    if (want == 1) {
        *valid = 1;
        return 1;
    }
    size_t i = 1;
    for (; i < want && i < n; i++) {
        unsigned char lo = 0x80, hi = 0xBF;
        if (i == 1)
            second_range(s[0], &lo, &hi);
        if (s[i] < lo || s[i] > hi)
            return i;
    }
    if (i < want)
        return i;
    *valid = 1;
    return want;
}

}

size_t zu_utf8_cut(const char *s, size_t n, size_t max)
{
    if (n <= max)
        return n;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    /* The cut splits a character when the first byte left out continues
     * one: back off to where that character began. */
    if ((u[max] & 0xC0) != 0x80)
        return max;
    size_t start = max;
    while (start > 0 && max - start < 3 && (u[start - 1] & 0xC0) == 0x80)
        start--;
    if (start == 0)
        return max;
    size_t lead = start - 1;
    size_t want = expected_length(u[lead]);
    if (want > 1 && lead + want > max)
        return lead;
    return max;
}

namespace {

/* The length of the run of ASCII at the start of s[0..n): eight bytes at a
 * time, as a word, while no byte of it has its high bit set. */
size_t ascii_run(const unsigned char *s, size_t n)
{
    size_t i = 0;
    for (uint64_t w; i + sizeof w <= n; i += sizeof w) {
        memcpy(&w, s + i, sizeof w);
        if (w & 0x8080808080808080ULL)
            break;
    }
    while (i < n && s[i] < 0x80)
        i++;
    return i;
}

}

bool zu_utf8_valid(const char *s, size_t n)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    size_t i = 0;
    /* Runs of ASCII a word at a time; each other character checked in
     * place, its continuation bytes against the ranges of its lead. */
    while (i < n) {
        const unsigned char lead = u[i];
        if (lead < 0x80) {
            i += ascii_run(u + i, n - i);
            continue;
        }
        const size_t want = expected_length(lead);
        if (want == 0 || n - i < want)
            return false;
        unsigned char lo, hi;
        second_range(lead, &lo, &hi);
        if (u[i + 1] < lo || u[i + 1] > hi)
            return false;
        for (size_t k = 2; k < want; k++) {
            if ((u[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += want;
    }
    return true;
}

char *zu_utf8_mend(const char *in, char *out, size_t outsz)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(in);
    size_t n = strlen(in);
    /* A run of ASCII, the usual case, is copied at once. */
    const size_t ascii = ascii_run(s, n);
    size_t o = ascii < outsz - 1 ? ascii : outsz - 1;
    memcpy(out, in, o);
    size_t i = o;
    if (o < ascii)
        n = i;
    while (i < n) {
        int valid;
        size_t len = next_char(s + i, n - i, &valid);
        const char *piece = valid ? in + i : replacement;
        size_t plen = valid ? len : sizeof replacement - 1;
        if (o + plen + 1 > outsz)
            break;
        memcpy(out + o, piece, plen);
        o += plen;
        i += len;
    }
    out[o] = '\0';
    return out;
}
