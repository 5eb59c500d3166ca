/* SPDX-License-Identifier: MIT */
/*
 * The user's own copy of a system entry: the system file's text under the
 * same file name in the user's autostart directory, which then counts for
 * that user in place of the system file.
 */
#pragma once

#include <cstddef>

/* Copies the file at `from` to `file` in `dir` (made when missing, 0700;
 * refused when it, or the folder it would be made in, is another user's),
 * written safely: a temporary file of mode 0644 in dir, flushed, then moved
 * to its name without replacing anything already there, and dir flushed.
 * Stores the copy's path in `out` (out_size bytes). Returns 1 on success;
 * 0 after saying why on standard error, with nothing left behind. */
int cli_make_user_copy(const char *from, const char *dir, const char *file, char *out, size_t out_size);
