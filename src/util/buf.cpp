/* SPDX-License-Identifier: MIT */
#include "util/buf.h"

#include <cassert>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// An empty buffer's first block starts from this size and doubles until the request fits.
constexpr size_t first_capacity = 256;
}

void zu_buf_init(zu_buf *buf)
{
    buf->data = nullptr;
    buf->length = 0;
    buf->capacity = 0;
}

void zu_buf_free(zu_buf *buf)
{
    free(buf->data);
    // Back to the empty state, so the buffer can be filled or freed again.
    zu_buf_init(buf);
}

int zu_buf_grow(zu_buf *buf, size_t extra)
{
    // Checked by subtraction, since length + extra + 1 could wrap round to a small need.
    if (extra > SIZE_MAX - buf->length - 1)
        return 0;
    size_t need = buf->length + extra + 1;
    if (need <= buf->capacity)
        return 1;
    size_t cap = buf->capacity ? buf->capacity : first_capacity;
    // With capacity 256, length 200 and extra 400, need is 601 and the capacity goes to 512, then
    // 1024.
    while (cap < need) {
        if (cap > SIZE_MAX / 2)
            return 0;
        cap *= 2;
    }
    char *p = static_cast<char *>(realloc(buf->data, cap));
    if (!p)
        return 0;
    // A new block holds garbage; a caller that only reserves must still find terminated text.
    if (!buf->data)
        p[0] = '\0';
    buf->data = p;
    buf->capacity = cap;
    return 1;
}

int zu_buf_append(zu_buf *buf, const void *bytes, size_t n)
{
    if (!zu_buf_reserve(buf, n))
        return 0;
    if (n)
        memcpy(buf->data + buf->length, bytes, n);
    buf->length += n;
    buf->data[buf->length] = '\0';
    return 1;
}

void zu_buf_append_reserved(zu_buf *buf, const void *bytes, size_t n)
{
    assert(buf->data && n < buf->capacity - buf->length);
    if (n)
        memcpy(buf->data + buf->length, bytes, n);
    buf->length += n;
    buf->data[buf->length] = '\0';
}
