/* SPDX-License-Identifier: MIT */
/* Growable byte buffer, always NUL-terminated after its data. */
#pragma once

#include <cstddef>

struct zu_buf {
    char *data;       /* malloc block, or NULL while nothing was stored */
    size_t length;    /* bytes in use, not counting the terminator */
    size_t capacity;  /* bytes allocated for data */
};

void zu_buf_init(zu_buf *buf);
void zu_buf_free(zu_buf *buf);

/* zu_buf_reserve when the room is not there yet. */
int zu_buf_grow(zu_buf *buf, size_t extra);

/* Makes room for `extra` more bytes and the terminator. 1 on success; 0 when
 * memory can't be had, the buffer unchanged. Inline, since the room is
 * usually there already. */
inline int zu_buf_reserve(zu_buf *buf, size_t extra)
{
    return extra < buf->capacity - buf->length ? 1 : zu_buf_grow(buf, extra);
}

/* Appends n bytes and re-terminates. 1 on success; 0 when memory can't be
 * had, the buffer unchanged. */
int zu_buf_append(zu_buf *buf, const void *bytes, size_t n);

/* Appends n bytes into room that zu_buf_reserve already made, which the
 * caller has proven enough (asserted): it can't fail. */
void zu_buf_append_reserved(zu_buf *buf, const void *bytes, size_t n);
