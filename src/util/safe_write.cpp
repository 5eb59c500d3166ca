/* SPDX-License-Identifier: MIT */
/*
 * Replacing a file's content without ever losing it.
 *
 * The usual way: write the new text to a temporary file beside the target,
 * give it the target's owner and mode, flush it, rename it over the target
 * and flush the directory. A reader sees the old file or the new one, never
 * a mix, and a failure at any step leaves the old file in place.
 *
 * Where that can't be done (the directory is not writable, the owner can't
 * be kept, or the file has several hard links, which a rename would split),
 * the file is rewritten in place: the space is reserved first so a full disk
 * fails before any byte changes, and the old text is put back if the write
 * fails part-way. (In place, a process killed part-way can't be undone; see
 * replace_in_place for what it leaves.)
 *
 * A symbolic link is resolved first, so it stays a link and its target is
 * what is rewritten.
 */
#include "util/fileio.h"
#include "util/owned.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* Temporary names: "." + base name + ".XXXXXX", never ending in ".desktop". */
constexpr const char *tmp_suffix = ".XXXXXX";

int write_all_at(int fd, const char *p, size_t len, off_t off)
{
    while (len) {
        ssize_t n = pwrite(fd, p, len, off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        p += n;
        off += n;
        len -= static_cast<size_t>(n);
    }
    return 1;
}

void fsync_dir(const char *dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

/* -1: no temporary file could be made or given the owner (write in place);
 *  0: failed, target untouched; 1: replaced. */
int replace_by_rename(const char *target, const struct stat *st, const void *data, size_t len)
{
    /* Entry paths are joined from a directory and a name: there is a slash. */
    const char *slash = strrchr(target, '/');
    if (!slash)
        return -1;
    size_t dir_len = static_cast<size_t>(slash - target);
    char dir[PATH_MAX];
    char tmp[PATH_MAX];
    memcpy(dir, target, dir_len ? dir_len : 1);
    dir[dir_len ? dir_len : 1] = '\0';
    int n = snprintf(tmp, sizeof tmp, "%.*s/.%s%s", static_cast<int>(dir_len), target, slash + 1, tmp_suffix);
    if (n < 0 || static_cast<size_t>(n) >= sizeof tmp)
        return -1;

    int fd = mkostemp(tmp, O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fchown(fd, st->st_uid, st->st_gid) != 0 || fchmod(fd, st->st_mode & 07777) != 0) {
        close(fd);
        unlink(tmp);
        return -1;
    }
    int ok = write_all_at(fd, static_cast<const char *>(data), len, 0) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = 0;
    if (ok && rename(tmp, target) != 0)
        ok = 0;
    if (!ok) {
        unlink(tmp);
        return 0;
    }
    fsync_dir(dir);
    return 1;
}

int replace_in_place(int fd, const struct stat *st, const void *data, size_t len)
{
    size_t old_len = static_cast<size_t>(st->st_size);
    zu_text_ptr old(static_cast<char *>(malloc(old_len ? old_len : 1)));
    if (!old)
        return 0;
    for (size_t got = 0; got < old_len;) {
        ssize_t n = pread(fd, old.get() + got, old_len - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        got += static_cast<size_t>(n);
    }

    if (len > 0) {
        int rc = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(len));
        if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return 0;
    }

    /* A shorter text is written padded with line feeds to the old length,
     * then cut: a process killed between the two leaves the new text and
     * some empty lines, never a tail of the old text. */
    const char *text = static_cast<const char *>(data);
    size_t write_len = len;
    zu_text_ptr padded;
    if (len < old_len) {
        padded.reset(static_cast<char *>(malloc(old_len)));
        if (!padded)
            return 0;
        if (len)
            memcpy(padded.get(), data, len);
        memset(padded.get() + len, '\n', old_len - len);
        text = padded.get();
        write_len = old_len;
    }

    if (write_all_at(fd, text, write_len, 0) && ftruncate(fd, static_cast<off_t>(len)) == 0 && fsync(fd) == 0)
        return 1;

    /* Put the old text back. */
    write_all_at(fd, old.get(), old_len, 0);
    if (ftruncate(fd, static_cast<off_t>(old_len)) == 0)
        fsync(fd);
    return 0;
}

}

int zu_replace_file(const char *path, const void *data, size_t len)
{
    if (!path || (!data && len))
        return 0;
    /* A link is resolved so that its target is rewritten and the link stays
     * a link; any other path is used as it is. */
    struct stat lst;
    if (lstat(path, &lst) != 0)
        return 0;
    char resolved[PATH_MAX];
    const char *target = path;
    if (S_ISLNK(lst.st_mode)) {
        if (!realpath(path, resolved))
            return 0;
        target = resolved;
    }

    /* Opening for writing, without truncating, is the permission check: a
     * file the caller may not write is never replaced. */
    zu_fd f(open(target, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (f.fd < 0)
        return 0;
    struct stat st;
    if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;

    if (st.st_nlink == 1) {
        int rc = replace_by_rename(target, &st, data, len);
        if (rc >= 0)
            return rc;
    }
    return replace_in_place(f.fd, &st, data, len);
}
