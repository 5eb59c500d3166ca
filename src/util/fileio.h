/* SPDX-License-Identifier: MIT */
/* Whole-file helpers. None records an error text. */
#pragma once

#include <cstddef>

/* New malloc copy of s; NULL when s is NULL or memory is short. */
char *zu_strdup(const char *s);

/* Reads the regular file at path whole. On success stores a new
 * NUL-terminated malloc block in *out (and its length in *len when len is
 * not NULL) and returns 1. Fails, leaving *out and *len untouched, when the
 * file can't be opened, is not a regular file, a read fails or memory runs
 * out part-way. Opening never blocks (a FIFO is refused, not waited on). */
int zu_read_file(const char *path, char **out, size_t *len = nullptr);

/* The same for a file already open on fd; the fd stays open. */
int zu_read_fd(int fd, char **out, size_t *len = nullptr);

/* Reads what is left of fd, to its end, into buf, replacing its content;
 * buf keeps its block between calls so a caller reading many files
 * allocates once. 1 on success; 0 with buf empty on a read error, when
 * memory runs out (errno ENOMEM) or when there is more than max bytes
 * (errno EFBIG). */
int zu_read_fd_buf(int fd, struct zu_buf *buf, size_t max);

/* New malloc copy of the home directory: "HOME" when it is an absolute path
 * (and the process is not set-user-id or set-group-id), else the
 * password-database entry of the real user id when that is absolute; NULL
 * when neither. */
char *zu_user_home(void);
