/* SPDX-License-Identifier: MIT */
/*
 * cli_format: a message put into a caller's fixed buffer, cut to fit; what
 * the model's functions use to say why.
 */
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

__attribute__((format(printf, 3, 4))) inline void cli_format(char *out, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    (void)vsnprintf(out, size, fmt, ap);
    va_end(ap);
}
