/* SPDX-License-Identifier: MIT */
#include "library_api/entry_id.h"

#include <cstring>

namespace {
// Converts between a path hash and its id text, a source name, a colon and 16 lowercase hex
// digits. Formatting pads with zeros, so 0x1f under "xdg" becomes "xdg:000000000000001f", and
// parsing accepts only that fixed width.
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
    // *out is written only on success.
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
    // Rejects anything after the sixteenth digit.
    if (p[hash_digits] != '\0')
        return 0;
    *out = v;
    return 1;
}

/* The same text as "%s:%016llx", without the cost of a format. */
void zu_id_format(char *out, const char *src, uint64_t hash)
{
    static constexpr char digits[] = "0123456789abcdef";
    size_t n = strlen(src);
    // Cuts a long source name so the colon, the digits and the terminator still fit in zu::id_size
    // bytes.
    if (n > zu::id_size - hash_digits - 2)
        n = zu::id_size - hash_digits - 2;
    memcpy(out, src, n);
    out[n] = ':';
    for (size_t i = 0; i < hash_digits; i++)
        out[n + 1 + i] = digits[(hash >> (4 * (hash_digits - 1 - i))) & 0xf];
    out[n + 1 + hash_digits] = '\0';
}
