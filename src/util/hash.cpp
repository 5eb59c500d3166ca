/* SPDX-License-Identifier: MIT */
#include "util/hash.h"

#include <cstring>

namespace {
constexpr uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr uint64_t fnv_prime = 0x100000001b3ULL;

inline uint64_t step(uint64_t h, unsigned char c)
{
    return (h ^ c) * fnv_prime;
}

/* "A".."Z" of eight bytes at once read as lower case: a byte gets 0x20
 * when its low seven bits are in range and its high bit is clear. */
inline uint64_t lower8(uint64_t w)
{
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const uint64_t low7 = w & ~highs;
    const uint64_t from_a = low7 + (0x80 - 'A') * ones; /* high bit: at least 'A' */
    const uint64_t past_z = low7 + (0x80 - 'Z' - 1) * ones; /* high bit: past 'Z' */
    return w | (((from_a ^ past_z) & ~w & highs) >> 2);
}
}

uint64_t zu_fnv1a(const char *s)
{
    if (!s)
        return 0;
    uint64_t h = fnv_offset;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++)
        h = step(h, *p);
    return h;
}

/* Lowercases on the fly: the same value as hashing a lowercased copy. */
uint64_t zu_hash_path_more_n(uint64_t h, const char *more, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, more + i, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap64(w); /* the first byte lowest, as hashed first */
#endif
        w = lower8(w);
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++, w >>= 8)
            h = step(h, static_cast<unsigned char>(w));
    }
    for (; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(more[i]);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        h = step(h, c);
    }
    return h;
}

uint64_t zu_hash_path_more(uint64_t h, const char *more)
{
    return zu_hash_path_more_n(h, more, strlen(more));
}

uint64_t zu_hash_path(const char *path)
{
    return path ? zu_hash_path_more(fnv_offset, path) : 0;
}

bool zu_names_share_id(const char *a, const char *b)
{
    for (;; a++, b++) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}
