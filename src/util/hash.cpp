/* SPDX-License-Identifier: MIT */
#include "util/hash.h"

namespace {
constexpr uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr uint64_t fnv_prime = 0x100000001b3ULL;

inline uint64_t step(uint64_t h, unsigned char c)
{
    return (h ^ c) * fnv_prime;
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
uint64_t zu_hash_path_more(uint64_t h, const char *more)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(more); *p; p++) {
        unsigned char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        h = step(h, c);
    }
    return h;
}

uint64_t zu_hash_path(const char *path)
{
    return path ? zu_hash_path_more(fnv_offset, path) : 0;
}
