/* SPDX-License-Identifier: MIT */
/* Per-thread last error text. */
#pragma once

#include <cstddef>

namespace zu {
constexpr std::size_t err_buf_size = 512;
}

/* Formats a message into the calling thread's buffer, replacing the previous
 * one; a text longer than 511 bytes is cut. */
void zu_err_set(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* The calling thread's buffer; never NULL, empty until the first failure. */
const char *zu_err_get(void);
