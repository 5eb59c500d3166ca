/* SPDX-License-Identifier: MIT */
#include "util/entry_id.h"

#include <cstring>

namespace {
constexpr size_t hash_digits = 16;
}

int zu_id_check_src(const char *id, const char *src)
{
    if (!id || !src)
        return 0;
    size_t n = strlen(src);
    return strncmp(id, src, n) == 0 && id[n] == ':';
}

int zu_id_parse(const char *id, const char *src, uint64_t *out)
{
    if (!id || !out || !zu_id_check_src(id, src))
        return 0;
    const char *p = id + strlen(src) + 1;
    uint64_t v = 0;
    for (size_t i = 0; i < hash_digits; i++) {
        char c = p[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else
            return 0; /* also the terminator of a short id */
        v = (v << 4) | d;
    }
    if (p[hash_digits] != '\0')
        return 0;
    *out = v;
    return 1;
}

namespace {
/* The eight hex digits of v, most significant first, as one 64-bit word of
 * text: each nibble spread into a byte, then turned into its digit. */
inline uint64_t hex8(uint32_t v)
{
    uint64_t x = v;
    x = ((x & 0x00000000ffff0000ULL) << 16) | (x & 0x000000000000ffffULL);
    x = ((x & 0x0000ff000000ff00ULL) << 8) | (x & 0x000000ff000000ffULL);
    x = ((x & 0x00f000f000f000f0ULL) << 4) | (x & 0x000f000f000f000fULL);
    /* Bytes of 10 and more get the distance from ':' to 'a' on top. */
    const uint64_t letters = ((x + 0x0606060606060606ULL) >> 4) & 0x0101010101010101ULL;
    x += 0x3030303030303030ULL + letters * ('a' - '0' - 10);
    /* The lowest nibble is in the lowest byte: the text reads the other way. */
    return __builtin_bswap64(x);
}
}

/* The same text as "%s:%016llx", without the cost of a format. */
size_t zu_id_format(char *out, const char *src, uint64_t hash)
{
    size_t n = strlen(src);
    if (n > zu::id_size - hash_digits - 2)
        n = zu::id_size - hash_digits - 2;
    memcpy(out, src, n);
    out[n] = ':';
    const uint64_t high = hex8(static_cast<uint32_t>(hash >> 32)), low = hex8(static_cast<uint32_t>(hash));
    memcpy(out + n + 1, &high, sizeof high);
    memcpy(out + n + 9, &low, sizeof low);
    out[n + 1 + hash_digits] = '\0';
    return n + 1 + hash_digits;
}
