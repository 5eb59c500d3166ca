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

/* Reads what is left of fd into buf, replacing its content; buf keeps its
 * block between calls so a caller reading many files allocates once. Stops
 * after the first read that delivers less than it asked for (the end of a
 * regular file). 1 on success; 0 on a read error or when memory runs out,
 * with buf empty. */
int zu_read_fd_buf(int fd, struct zu_buf *buf);

/* Replaces the content of the existing regular file at path with len bytes
 * of data so that a failure at any point leaves the old content whole: see
 * safe_write.cpp. 1 on success, 0 on failure with the file as it was. */
int zu_replace_file(const char *path, const void *data, size_t len);

/* New malloc copy of the home directory: "HOME" when set (even empty), else
 * the password-database entry of the real user id; NULL when neither. */
char *zu_user_home(void);
