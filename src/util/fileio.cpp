/* SPDX-License-Identifier: MIT */
#include "util/fileio.h"

#include "util/buf.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {
// sizeof counts the literal's NUL: 15 bytes, plus 20 for the number, where an int takes at most
// 11.
constexpr size_t proc_fd_size = sizeof "/proc/self/fd/" + 20;

#ifndef BPF_FS_MAGIC
#define BPF_FS_MAGIC 0xcafe4a11
#endif
#ifndef TRACEFS_MAGIC
#define TRACEFS_MAGIC 0x74726163
#endif

/* File systems whose files are made up by the kernel as they are read. */
bool is_pseudo_fs(long type)
{
    // f_type is signed: where long has 32 bits, a magic with its top bit set would arrive negative
    // and match no case without the cast.
    switch (static_cast<unsigned long>(type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
        return true;
    default:
        return false;
    }
}
}

char *zu_strdup(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s) + 1;
    char *p = static_cast<char *>(malloc(n));
    if (p)
        memcpy(p, s, n);
    return p;
}

int zu_read_fd_append(int fd, zu_buf *buf, size_t max, int short_read_ends)
{
    const size_t start = buf->length;
    // Takes back what this call added by cutting the text at start; data is still null when the
    // very first reservation failed.
    auto fail = [buf, start](int error) {
        buf->length = start;
        if (buf->data)
            buf->data[start] = '\0';
        errno = error;
        return 0;
    };
    for (;;) {
        if (!zu_buf_reserve(buf, zu::read_chunk))
            return fail(ENOMEM);
        // All free space is offered, not just read_chunk: an empty buffer grows to 8192 bytes and
        // reads up to 8191, one byte being kept for the terminator.
        size_t room = buf->capacity - buf->length - 1;
        ssize_t n = read(fd, buf->data + buf->length, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        // Tested before length moves, and only on bytes added here; exactly max bytes still pass.
        if (buf->length - start + static_cast<size_t>(n) > max)
            return fail(EFBIG);
        buf->length += static_cast<size_t>(n);
        buf->data[buf->length] = '\0';
        if (n == 0 || (short_read_ends && static_cast<size_t>(n) < room))
            return 1;
    }
}

int zu_read_fd_buf(int fd, zu_buf *buf, size_t max, int short_read_ends)
{
    buf->length = 0;
    return zu_read_fd_append(fd, buf, max, short_read_ends);
}

int zu_path_regular_at(int dir_fd, const char *name, int follow, struct stat *st)
{
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so the link is recognised by
    // its mode below.
    int fd = openat(dir_fd, name, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    int err = 0;
    struct statfs fs;
    if (fstat(fd, st) != 0)
        err = errno;
    else if (!S_ISREG(st->st_mode))
        err = S_ISLNK(st->st_mode) ? ELOOP : EINVAL;
    else if (follow && (fstatfs(fd, &fs) != 0 || is_pseudo_fs(fs.f_type)))
        err = EPERM;
    if (err) {
        (void)close(fd);
        // Set after close, which may overwrite errno.
        errno = err;
        return -1;
    }
    return fd;
}

int zu_reopen(int path_fd, int flags)
{
    char proc[proc_fd_size];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", path_fd);
    // Opening through /proc reaches the very file path_fd holds, even if its name has since been
    // given to another.
    return open(proc, flags | O_CLOEXEC | O_NOCTTY);
}
