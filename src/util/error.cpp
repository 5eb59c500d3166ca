/* SPDX-License-Identifier: MIT */
#include "util/error.h"

#include <cstdarg>
#include <cstdio>

static thread_local char zu_err_buf[zu::err_buf_size];

void zu_err_set(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(zu_err_buf, sizeof zu_err_buf, fmt, ap);
    va_end(ap);
    // After a formatting error the buffer's content can't be relied on, so it is made to read as
    // no message.
    if (n < 0)
        zu_err_buf[0] = '\0';
}

const char *zu_err_get(void)
{
    return zu_err_buf;
}
