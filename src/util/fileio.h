/* SPDX-License-Identifier: MIT */
/* Whole-file helpers. None records an error text. */
#pragma once

#include <cstddef>

namespace zu {
/* The least room a read of a file is given. */
constexpr std::size_t read_chunk = 4096;
}

/* New malloc copy of s; NULL when s is NULL or memory is short. */
char *zu_strdup(const char *s);

/* A descriptor that reaches the regular file `name` in dir_fd without
 * opening it (O_PATH), the file's status in *st: nothing but a regular file
 * is ever opened for reading or writing, even for a moment, so no FIFO,
 * socket or device sees an open. A link is followed only when `follow` is
 * set, and then a file on a pseudo file system (proc, sysfs and the like,
 * whose files say what the reader may see, not what is stored) is refused.
 * -1 with errno on failure: ELOOP for a link not followed, EINVAL for any
 * other kind of file, EPERM for a pseudo file system's. */
int zu_path_regular_at(int dir_fd, const char *name, int follow, struct stat *st);

/* Opens the file that the O_PATH descriptor path_fd reaches, with flags
 * (O_RDONLY or O_RDWR, O_CLOEXEC added); the permissions of the calling
 * thread's file-system identity decide, as for any open. -1 with errno on
 * failure. */
int zu_reopen(int path_fd, int flags);

/* Reads what is left of fd, to its end, into buf, replacing its content;
 * buf keeps its block between calls so a caller reading many files
 * allocates once. 1 on success; 0 with buf empty on a read error, when
 * memory runs out (errno ENOMEM) or when there is more than max bytes
 * (errno EFBIG). With short_read_ends, a read that returns fewer bytes than
 * asked ends the file, sparing the read that would return none: for a
 * regular file read as a snapshot, where only a signal could make a read
 * short before the end. */
int zu_read_fd_buf(int fd, struct zu_buf *buf, size_t max, int short_read_ends = 0);

/* The same, onto the end of what buf holds; max bounds the bytes added. On
 * failure buf holds what it held before. */
int zu_read_fd_append(int fd, struct zu_buf *buf, size_t max, int short_read_ends = 0);
