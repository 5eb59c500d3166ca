/* SPDX-License-Identifier: MIT */
/* Checks shared by the fuzz targets. A failed check aborts, which is what a
 * fuzzer (and the corpus replay) reports. */
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

/* Ends the process on a condition that does not hold, after printing its place and text, and gives
   the targets a strict UTF-8 test to use in such conditions. The do/while (0) makes the macro a
   single statement, so it can stand unbraced under an if. */
#define FUZZ_CHECK(cond)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

namespace fuzz {

/* Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF. */
inline bool valid_utf8(const std::string &s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        size_t len;
        unsigned cp, min;
        if (c < 0x80) {
            i++;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        /* i is below n here, so the subtraction can't wrap, and p[i + k] below stays inside the
           string. */
        if (n - i < len)
            return false;
        for (size_t k = 1; k < len; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        /* These tests need the whole code point: C0 80 decodes to 0, below its minimum of 0x80,
           and ED A0 80 decodes to 0xD800, a surrogate. */
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}
