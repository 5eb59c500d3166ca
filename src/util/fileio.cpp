/* SPDX-License-Identifier: MIT */
#include "util/fileio.h"

#include "util/buf.h"
#include "util/owned.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#if defined(RESOLVE_NO_MAGICLINKS) && !defined(SYS_openat2) && defined(__NR_openat2)
#define SYS_openat2 __NR_openat2
#endif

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

namespace {

/* Set once the kernel is found to have no openat2 at all: from then on
 * every followed link goes straight to the walk. */
int no_openat2;

int fail(int err)
{
    errno = err;
    return -1;
}

bool same_file(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

/* One component of a walk, reached without following it: an O_PATH
 * descriptor, refused (EPERM) on a pseudo file system, as is one whose file
 * system can't be told. */
int open_component(int at, const char *name, int extra)
{
    zu_fd fd(openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | extra));
    if (fd.fd < 0)
        return -1;
    struct statfs fs;
    if (fstatfs(fd.fd, &fs) != 0 || is_pseudo_fs(fs.f_type))
        return fail(EPERM);
    return fd.release();
}

/* Where a walk is, and at its end where it ended: the directory of the
 * component at hand (the caller's dir_fd until the walk leaves it) and that
 * component's name. */
struct walk_place {
    zu_fd dir; /* the directory, once it is one the walk opened */
    int at;    /* dir.fd, or the caller's dir_fd */
    char name[NAME_MAX + 1];
};

bool walk_to(walk_place *w, int fd)
{
    if (fd < 0)
        return false;
    w->dir.reset(fd);
    w->at = fd;
    return true;
}

/* The walk of zu_path_walk_at; *w says where it ended. The path left to
 * walk is kept in one buffer: a link's text takes the place of the link's
 * name in it, before what followed. */
int walk(int dir_fd, const char *name, walk_place *w)
{
    char path[PATH_MAX];
    char text[PATH_MAX];
    size_t len = strlen(name);
    if (len == 0)
        return fail(ENOENT);
    if (len >= sizeof path)
        return fail(ENAMETOOLONG);
    memcpy(path, name, len + 1);
    w->at = dir_fd;
    w->dir.reset(-1);
    if (path[0] == '/' && !walk_to(w, open_component(AT_FDCWD, "/", O_DIRECTORY)))
        return -1;
    int links = 0;
    size_t pos = 0;
    for (;;) {
        while (path[pos] == '/')
            pos++;
        if (!path[pos]) {
            /* Nothing but slashes after the directory reached: it is the
             * end ("/", or a link to it). */
            memcpy(w->name, ".", 2);
            return openat(w->at, ".", O_PATH | O_CLOEXEC);
        }
        size_t stop = pos;
        while (path[stop] && path[stop] != '/')
            stop++;
        if (stop - pos > NAME_MAX)
            return fail(ENAMETOOLONG);
        memcpy(w->name, path + pos, stop - pos);
        w->name[stop - pos] = '\0';
        size_t next = stop;
        while (path[next] == '/')
            next++;
        const bool last = !path[next];

        zu_fd fd(open_component(w->at, w->name, 0));
        struct stat st;
        if (fd.fd < 0 || fstat(fd.fd, &st) != 0)
            return -1;
        if (S_ISLNK(st.st_mode)) {
            if (++links > zu::links_max)
                return fail(ELOOP);
            const ssize_t n = readlinkat(fd.fd, "", text, sizeof text);
            if (n < 0)
                return -1;
            if (n == 0)
                return fail(ENOENT);
            const size_t t = static_cast<size_t>(n);
            const size_t rest = len - stop; /* from the slash after the name */
            if (t >= sizeof text || t + rest >= sizeof path)
                return fail(ENAMETOOLONG);
            memmove(path + t, path + stop, rest + 1);
            memcpy(path, text, t);
            len = t + rest;
            pos = 0;
            if (path[0] == '/' && !walk_to(w, open_component(AT_FDCWD, "/", O_DIRECTORY)))
                return -1;
            continue;
        }
        /* A slash after the last name, or a name after this one, asks for a
         * directory. */
        if ((!last || next > stop) && !S_ISDIR(st.st_mode))
            return fail(ENOTDIR);
        if (last)
            return fd.release();
        walk_to(w, fd.release());
        pos = stop;
    }
}

/* name in dir_fd, followed as zu_path_regular_at follows it. */
int open_followed(int dir_fd, const char *name, zu_follow_by by)
{
#ifdef SYS_openat2
    if (by == zu_follow_kernel_or_walk && !__atomic_load_n(&no_openat2, __ATOMIC_RELAXED)) {
        struct open_how how;
        memset(&how, 0, sizeof how);
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_NO_MAGICLINKS;
        const int fd = static_cast<int>(syscall(SYS_openat2, dir_fd, name, &how, sizeof how));
        if (fd >= 0)
            return fd;
        /* ENOSYS: no openat2; E2BIG or EINVAL: not this one; EPERM: none
         * allowed here (a filter of system calls), as an O_PATH open is never
         * refused so otherwise. ELOOP: a magic link, or more links than
         * allowed; the walk tells which (EPERM or ELOOP). Anything else is
         * the answer. */
        if (errno == ENOSYS)
            __atomic_store_n(&no_openat2, 1, __ATOMIC_RELAXED);
        else if (errno != E2BIG && errno != EINVAL && errno != EPERM && errno != ELOOP)
            return -1;
    }
#else
    (void)by;
#endif
    return zu_path_walk_at(dir_fd, name);
}

/* Whether /proc is the kernel's procfs, whose /proc/self/fd/N is the very
 * file of descriptor N; a chroot may have none, or an empty folder. */
bool have_procfs()
{
    struct statfs fs;
    return statfs("/proc", &fs) == 0 && static_cast<unsigned long>(fs.f_type) == PROC_SUPER_MAGIC;
}

/* zu_reopen where /proc can't be had. */
int reopen_by_name(int dir_fd, const char *name, int follow, const struct stat *seen, int flags)
{
    walk_place w;
    int at = dir_fd;
    const char *last = name;
    struct stat now;
    if (follow) {
        /* The target's own name in its own directory, reached as before. */
        zu_fd target(walk(dir_fd, name, &w));
        if (target.fd < 0 || fstat(target.fd, &now) != 0)
            return -1;
        if (!same_file(&now, seen))
            return fail(ENOENT);
        at = w.at;
        last = w.name;
    }
    zu_fd fd(openat(at, last, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.fd < 0)
        return errno == ELOOP ? fail(ENOENT) : -1;
    if (fstat(fd.fd, &now) != 0)
        return -1;
    if (!same_file(&now, seen))
        return fail(ENOENT);
    if (!(flags & O_NONBLOCK)) {
        const int fl = fcntl(fd.fd, F_GETFL);
        if (fl >= 0)
            (void)fcntl(fd.fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd.release();
}

}

int zu_path_walk_at(int dir_fd, const char *name)
{
    walk_place w;
    return walk(dir_fd, name, &w);
}

int zu_path_regular_at(int dir_fd, const char *name, int follow, struct stat *st, zu_follow_by by)
{
    zu_fd fd(follow ? open_followed(dir_fd, name, by) : openat(dir_fd, name, O_PATH | O_CLOEXEC | O_NOFOLLOW));
    if (fd.fd < 0)
        return -1;
    struct statfs fs;
    if (fstat(fd.fd, st) != 0)
        return -1;
    if (!S_ISREG(st->st_mode))
        return fail(S_ISLNK(st->st_mode) ? ELOOP : EINVAL);
    if (follow && (fstatfs(fd.fd, &fs) != 0 || is_pseudo_fs(fs.f_type)))
        return fail(EPERM);
    return fd.release();
}

int zu_dir_open(const char *path)
{
    zu_fd at(open_followed(AT_FDCWD, path, zu_follow_kernel_or_walk));
    if (at.fd < 0)
        return -1;
    struct stat st;
    struct statfs fs;
    if (fstat(at.fd, &st) != 0 || fstatfs(at.fd, &fs) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode))
        return fail(ENOTDIR);
    if (is_pseudo_fs(fs.f_type))
        return fail(EPERM);
    /* The very directory reached, opened for its names. */
    return openat(at.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int zu_reopen(int path_fd, int dir_fd, const char *name, int follow, const struct stat *st, int flags)
{
    if (have_procfs()) {
        char proc[proc_fd_size];
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", path_fd);
        const int fd = open(proc, flags | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 || errno != ENOENT)
            return fd;
    }
    return reopen_by_name(dir_fd, name, follow, st, flags);
}
