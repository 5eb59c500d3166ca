/* SPDX-License-Identifier: MIT */
#include "user_copy.h"

#include "term_text.h"

#include "provider_posix/dirs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t copy_mode = 0644;
constexpr mode_t dir_mode = 0700;
constexpr int name_tries = 100;

/* 0 when dir, or the nearest folder above it that exists, belongs to the
 * caller: a copy is the caller's own, never put in another user's tree (by
 * root with another user's environment, say). */
int foreign_owner(const char *dir)
{
    char path[4096];
    snprintf(path, sizeof path, "%s", dir);
    struct stat st;
    while (stat(path, &st) != 0) {
        char *slash = strrchr(path, '/');
        if (errno != ENOENT || !slash || slash == path)
            return 0;
        *slash = '\0';
    }
    return st.st_uid != geteuid();
}

/* Makes dir and its missing parents. */
bool make_dirs(const char *dir)
{
    char path[4096];
    size_t n = strlen(dir);
    if (n == 0 || n >= sizeof path)
        return false;
    memcpy(path, dir, n + 1);
    for (size_t i = 1; i <= n; i++) {
        if (i < n && path[i] != '/')
            continue;
        char keep = path[i];
        path[i] = '\0';
        if (mkdir(path, dir_mode) != 0 && errno != EEXIST)
            return false;
        path[i] = keep;
    }
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

/* The whole text of the regular file at path, malloc'ed; nullptr with errno
 * set on failure. */
char *read_whole(const char *path, size_t *len)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int bad = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL
                                       : static_cast<size_t>(st.st_size) > zu::entry_file_max ? EFBIG : 0;
    if (bad) {
        close(fd);
        errno = bad;
        return nullptr;
    }
    size_t cap = static_cast<size_t>(st.st_size) + 1, n = 0;
    char *text = static_cast<char *>(malloc(cap));
    while (text) {
        if (n == cap) {
            if (cap > zu::entry_file_max) {
                free(text);
                text = nullptr;
                errno = EFBIG;
                break;
            }
            char *more = static_cast<char *>(realloc(text, cap * 2));
            if (!more) {
                free(text);
                text = nullptr;
                break;
            }
            text = more;
            cap *= 2;
        }
        ssize_t got = read(fd, text + n, cap - n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int e = errno;
            free(text);
            text = nullptr;
            errno = e;
            break;
        }
        if (got == 0)
            break;
        n += static_cast<size_t>(got);
    }
    close(fd);
    *len = n;
    return text;
}

bool write_all(int fd, const char *p, size_t n)
{
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

/* Gives tmp the name `file` in the directory unless that name exists. */
int move_no_replace(int dir_fd, const char *tmp, const char *file)
{
    if (renameat2(dir_fd, tmp, dir_fd, file, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    /* A file system without the flag: a second link, then the first goes. */
    if (linkat(dir_fd, tmp, dir_fd, file, 0) != 0)
        return -1;
    unlinkat(dir_fd, tmp, 0);
    return 0;
}

}

int cli_make_user_copy(const char *from, const char *dir, const char *file, char *out, size_t out_size)
{
    if (snprintf(out, out_size, "%s/%s", dir, file) >= static_cast<int>(out_size)) {
        cli_say(stderr, "%s/%s: the path is too long", dir, file);
        return 0;
    }
    size_t len = 0;
    char *text = read_whole(from, &len);
    if (!text) {
        cli_say(stderr, "cannot read '%s': %s", from, strerror(errno));
        return 0;
    }
    if (foreign_owner(dir)) {
        cli_say(stderr, "'%s' belongs to another user; no copy is made there", dir);
        free(text);
        return 0;
    }
    if (!make_dirs(dir)) {
        cli_say(stderr, "cannot make the directory '%s': %s", dir, strerror(errno));
        free(text);
        return 0;
    }
    int dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        cli_say(stderr, "cannot open the directory '%s': %s", dir, strerror(errno));
        free(text);
        return 0;
    }
    char tmp[64];
    int fd = -1;
    for (int i = 0; i < name_tries && fd < 0; i++) {
        snprintf(tmp, sizeof tmp, ".bolvi-copy-%ld-%d.tmp", static_cast<long>(getpid()), i);
        fd = openat(dir_fd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, copy_mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    bool ok = fd >= 0;
    int err = errno;
    const char *step = "create a file in";
    if (ok && !(fchmod(fd, copy_mode) == 0 && write_all(fd, text, len) && fsync(fd) == 0)) {
        ok = false;
        err = errno;
        step = "write a file in";
    }
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        err = errno;
        step = "write a file in";
    }
    free(text);
    if (ok && move_no_replace(dir_fd, tmp, file) != 0) {
        ok = false;
        err = errno;
        step = "name the copy in";
    }
    if (!ok) {
        if (fd >= 0)
            unlinkat(dir_fd, tmp, 0);
        close(dir_fd);
        if (err == EEXIST && !strcmp(step, "name the copy in"))
            cli_say(stderr, "'%s' exists already; not replaced", out);
        else
            cli_say(stderr, "cannot %s '%s': %s", step, dir, strerror(err));
        return 0;
    }
    fsync(dir_fd);
    close(dir_fd);
    return 1;
}
