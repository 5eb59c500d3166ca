/* SPDX-License-Identifier: MIT */
/*
 * Replacing a file's content without ever losing it.
 *
 * The usual way: write the new text to a temporary file beside the target,
 * give it the target's owner, extended attributes and mode, flush it, check
 * that the target is still the file that was read, rename the temporary file
 * over it and flush the directory. A reader sees the old file or the new
 * one, never a mix, and a failure at any step leaves the old file in place.
 *
 * Where that can't be done (the directory is not writable, the owner or an
 * attribute can't be given, or the file has several hard links, which a
 * rename would split), the file is rewritten in place: the space is reserved
 * first so a full disk fails before any byte changes, and the old text is
 * put back if the write fails part-way. (In place, a process killed part-way
 * can't be undone; see replace_in_place for what it leaves.) A writer that
 * goes without the file's lock asks for the rename alone: only a rename is
 * made safe by the checks of what was read and of the name, with no lock to
 * keep another writer's in-place write from mixing with its own.
 *
 * A failure leaves errno as the call that failed set it, whatever the
 * cleanup after it (the temporary file removed, the old text put back) did,
 * so that the caller can say why.
 *
 * Everything works relative to the directory's descriptor, so a directory
 * renamed or replaced meanwhile can't redirect a write.
 */
#include "util/safe_write.h"

#include "util/buf.h"
#include "util/fileio.h"
#include "util/owned.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace {

/* Temporary names: "." + (the start of) the entry's name + "." + six random
 * letters or digits, so never ending in ".desktop", always within NAME_MAX. */
constexpr size_t tmp_random = 6;
constexpr size_t tmp_name_max = NAME_MAX;
constexpr size_t tmp_base_max = tmp_name_max - 2 - tmp_random;
constexpr int tmp_tries = 16;
static_assert(tmp_base_max > 0, "room for part of the entry's name");

constexpr const char *acl_access = "system.posix_acl_access";

bool seen_same(const struct stat *st, const zu_file_seen *seen)
{
    return st->st_dev == seen->dev && st->st_ino == seen->ino && st->st_size == seen->size &&
           st->st_mtim.tv_sec == seen->mtime.tv_sec && st->st_mtim.tv_nsec == seen->mtime.tv_nsec &&
           st->st_ctim.tv_sec == seen->ctime.tv_sec && st->st_ctim.tv_nsec == seen->ctime.tv_nsec;
}

/* Puts errno back, when the scope ends, as keep() found it: the cause of a
 * failure outlives the cleanup after it, down to the owners declared after
 * this one closing their descriptors and freeing their memory. */
struct errno_kept {
    int err = 0;
    void keep() { err = errno; }
    ~errno_kept()
    {
        if (err)
            errno = err;
    }
};

int write_all_at(int fd, const char *p, size_t len, off_t off)
{
    while (len) {
        ssize_t n = pwrite(fd, p, len, off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return 0;
        p += n;
        off += n;
        len -= static_cast<size_t>(n);
    }
    return 1;
}

/* Creates a fresh temporary file for name in dir_fd, of the mode given
 * less the umask; its name goes to tmp. */
int make_temporary(int dir_fd, const char *name, char tmp[tmp_name_max + 1], mode_t mode = 0600)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    size_t base = strnlen(name, tmp_base_max);
    tmp[0] = '.';
    memcpy(tmp + 1, name, base);
    tmp[1 + base] = '.';
    char *rnd = tmp + 2 + base;
    rnd[tmp_random] = '\0';
    for (int t = 0; t < tmp_tries; t++) {
        unsigned char bytes[tmp_random];
        if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
            struct timespec ts;
            (void)clock_gettime(CLOCK_MONOTONIC, &ts);
            uint64_t x = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 20) ^
                         (static_cast<uint64_t>(t) << 40);
            for (unsigned char &b : bytes) {
                b = static_cast<unsigned char>(x);
                x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            }
        }
        for (size_t i = 0; i < tmp_random; i++)
            rnd[i] = letters[bytes[i] % (sizeof letters - 1)];
        int fd = openat(dir_fd, tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

/* The names of fd's extended attributes, NUL-separated, into list; an
 * empty list where the file system keeps none. */
bool list_xattrs(int fd, zu_buf *list)
{
    for (;;) {
        ssize_t n = flistxattr(fd, nullptr, 0);
        if (n < 0)
            return errno == ENOTSUP;
        if (!zu_buf_reserve(list, static_cast<size_t>(n)))
            return false;
        n = flistxattr(fd, list->data, list->capacity - 1);
        if (n >= 0) {
            list->length = static_cast<size_t>(n);
            list->data[n] = '\0';
            return true;
        }
        if (errno != ERANGE)
            return errno == ENOTSUP;
    }
}

bool has_name(const zu_buf *list, const char *name)
{
    for (size_t i = 0; i < list->length; i += strlen(list->data + i) + 1) {
        if (strcmp(list->data + i, name) == 0)
            return true;
    }
    return false;
}

/* Gives to exactly the extended attributes of from: each is copied, and
 * what to got otherwise (a directory's default access control list, say)
 * is removed. */
bool copy_xattrs(int from, int to)
{
    zu_buf_owner src, dst, value;
    if (!list_xattrs(from, &src.b) || !list_xattrs(to, &dst.b))
        return false;
    for (size_t i = 0; i < src.b.length; i += strlen(src.b.data + i) + 1) {
        const char *name = src.b.data + i;
        ssize_t n;
        for (;;) {
            n = fgetxattr(from, name, nullptr, 0);
            if (n < 0 || !zu_buf_reserve(&value.b, static_cast<size_t>(n)))
                return false;
            n = fgetxattr(from, name, value.b.data, value.b.capacity - 1);
            if (n >= 0 || errno != ERANGE)
                break;
        }
        if (n < 0 || fsetxattr(to, name, value.b.data, static_cast<size_t>(n), 0) != 0)
            return false;
    }
    for (size_t i = 0; i < dst.b.length; i += strlen(dst.b.data + i) + 1) {
        const char *name = dst.b.data + i;
        if (!has_name(&src.b, name) && fremovexattr(to, name) != 0 && errno != ENODATA)
            return false;
    }
    return true;
}

/* Writes and flushes the text into the temporary file, checks with
 * still_same that nothing changed meanwhile, renames it over name and
 * flushes the directory. The temporary file is gone afterwards whatever
 * happened; errno stays the failure's. */
template <typename Check>
int finish_by_rename(int dir_fd, const char *tmp, int tmp_fd, const char *name, const void *data, size_t len,
                     Check still_same)
{
    int rc = zu_replace_failed;
    if (write_all_at(tmp_fd, static_cast<const char *>(data), len, 0) && fsync(tmp_fd) == 0) {
        if (!still_same())
            rc = zu_replace_changed;
        else if (renameat(dir_fd, tmp, dir_fd, name) == 0)
            rc = zu_replace_done;
    }
    if (rc != zu_replace_done) {
        const int err = errno;
        (void)unlinkat(dir_fd, tmp, 0);
        errno = err;
        return rc;
    }
    /* The rename is done; a directory that can't be flushed changes
     * nothing about that. */
    (void)fsync(dir_fd);
    return rc;
}

/* -1: no temporary file could be made or given the owner, attributes and
 * mode (write in place); else a zu_replace_ value. */
int replace_by_rename(int dir_fd, const char *name, int fd, const zu_file_seen *seen, const struct stat *st,
                      const void *data, size_t len)
{
    errno_kept kept;
    char tmp[tmp_name_max + 1];
    zu_fd t(make_temporary(dir_fd, name, tmp));
    if (t.fd < 0)
        return -1;
    /* The owner first (it clears set-id bits), the attributes (an access
     * control list sets the group bits), the mode last; then make sure the
     * mode came out whole (set-group-id may be refused silently). */
    struct stat got;
    if (fchown(t.fd, st->st_uid, st->st_gid) != 0 || !copy_xattrs(fd, t.fd) || fchmod(t.fd, st->st_mode & 07777) != 0 ||
        fstat(t.fd, &got) != 0 || got.st_mode != st->st_mode || got.st_uid != st->st_uid ||
        got.st_gid != st->st_gid) {
        (void)unlinkat(dir_fd, tmp, 0);
        return -1;
    }
    /* Nobody wrote the file since it was read, and no other file was put
     * at its name (another switch's rename). */
    const int rc = finish_by_rename(dir_fd, tmp, t.fd, name, data, len, [&] {
        return zu_fd_unchanged(fd, seen) && zu_name_is(dir_fd, name, seen->dev, seen->ino);
    });
    if (rc == zu_replace_failed)
        kept.keep();
    return rc;
}

int replace_in_place(int fd, const zu_file_seen *seen, const char *old, size_t old_len, const void *data, size_t len)
{
    errno_kept kept;
    /* Nobody wrote the file since it was read. */
    if (!zu_fd_unchanged(fd, seen))
        return zu_replace_changed;

    if (len > 0) {
        int rc = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(len));
        if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return zu_replace_failed;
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
            return zu_replace_failed;
        if (len)
            memcpy(padded.get(), data, len);
        memset(padded.get() + len, '\n', old_len - len);
        text = padded.get();
        write_len = old_len;
    }

    if (write_all_at(fd, text, write_len, 0) && ftruncate(fd, static_cast<off_t>(len)) == 0 && fsync(fd) == 0)
        return zu_replace_done;

    /* Put the old text back, as far as the file lets it be; the failure
     * reported is the write's. */
    kept.keep();
    (void)write_all_at(fd, old, old_len, 0);
    if (ftruncate(fd, static_cast<off_t>(old_len)) == 0)
        (void)fsync(fd);
    return zu_replace_failed;
}

}

void zu_file_seen_of(const struct stat *st, zu_file_seen *seen)
{
    seen->dev = st->st_dev;
    seen->ino = st->st_ino;
    seen->size = st->st_size;
    seen->mtime = st->st_mtim;
    seen->ctime = st->st_ctim;
}

int zu_fd_unchanged(int fd, const zu_file_seen *seen)
{
    struct stat now;
    return fstat(fd, &now) == 0 && seen_same(&now, seen);
}

int zu_name_is(int dir_fd, const char *name, dev_t dev, ino_t ino)
{
    struct stat st;
    return fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev && st.st_ino == ino;
}

int zu_replace_at(int dir_fd, const char *name, int fd, const zu_file_seen *seen, const void *old, size_t old_len,
                  const void *data, size_t len, int how)
{
    if (!name || (!data && len) || (!old && old_len)) {
        errno = EINVAL;
        return zu_replace_failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return zu_replace_failed;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return zu_replace_failed;
    }
    if (!seen_same(&st, seen))
        return zu_replace_changed;
    if (st.st_nlink == 1) {
        int rc = replace_by_rename(dir_fd, name, fd, seen, &st, data, len);
        if (rc >= 0)
            return rc;
    }
    if (how == zu_replace_rename_only)
        return zu_replace_in_place;
    return replace_in_place(fd, seen, static_cast<const char *>(old), old_len, data, len);
}

int zu_replace_link_at(int dir_fd, const char *name, const struct stat *link_st, mode_t mode, int target_fd,
                       const zu_file_seen *target_seen, const void *data, size_t len)
{
    if (!name || (!data && len) || !S_ISLNK(link_st->st_mode)) {
        errno = EINVAL;
        return zu_replace_failed;
    }
    errno_kept kept;
    char tmp[tmp_name_max + 1];
    zu_fd t(make_temporary(dir_fd, name, tmp));
    if (t.fd < 0)
        return zu_replace_failed;
    /* The new file is its maker's, who could read the target. Only the mode
     * decides who else may read it: an access control list inherited from
     * the directory is removed. */
    if ((fremovexattr(t.fd, acl_access) != 0 && errno != ENODATA && errno != ENOTSUP) ||
        fchmod(t.fd, mode & 0777) != 0) {
        kept.keep();
        (void)unlinkat(dir_fd, tmp, 0);
        return zu_replace_failed;
    }
    /* Nobody wrote the target since it was read, and the name is still the
     * link that led to it. */
    const int rc = finish_by_rename(dir_fd, tmp, t.fd, name, data, len, [&] {
        return zu_fd_unchanged(target_fd, target_seen) && zu_name_is(dir_fd, name, link_st->st_dev, link_st->st_ino);
    });
    if (rc == zu_replace_failed)
        kept.keep();
    return rc;
}

int zu_create_new_at(int dir_fd, const char *name, mode_t mode, const void *data, size_t len, struct stat *made)
{
    char tmp[tmp_name_max + 1];
    zu_fd t(make_temporary(dir_fd, name, tmp, mode));
    if (t.fd < 0)
        return zu_create_no_file;
    int rc = zu_create_done;
    if (!write_all_at(t.fd, static_cast<const char *>(data), len, 0) || fsync(t.fd) != 0 ||
        fstat(t.fd, made) != 0 || close(t.release()) != 0)
        rc = zu_create_no_write;
    else if (renameat2(dir_fd, tmp, dir_fd, name, RENAME_NOREPLACE) != 0) {
        rc = zu_create_no_name;
        /* A file system without the flag: a second link, then the first
         * goes. */
        if ((errno == EINVAL || errno == ENOSYS) && linkat(dir_fd, tmp, dir_fd, name, 0) == 0)
            rc = zu_create_done;
    }
    const int err = errno;
    if (rc != zu_create_done || zu_name_is(dir_fd, tmp, made->st_dev, made->st_ino))
        (void)unlinkat(dir_fd, tmp, 0);
    if (rc == zu_create_done)
        (void)fsync(dir_fd);
    errno = err;
    return rc;
}
