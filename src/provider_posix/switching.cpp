/* SPDX-License-Identifier: MIT */
/*
 * Switching an entry: find its file again by the hash of its path, read it,
 * decide, rewrite, replace.
 *
 * The entry's directory is opened once and everything after works relative
 * to it. A regular file is read through the descriptor that an in-place
 * write uses, under an open-file-description lock, so switches of one entry
 * by this library's callers, in threads or processes, take turns. What the
 * read saw is kept; a file that changed (another program saved it) or was
 * replaced (another switch renamed a new file over it) by the time the new
 * text is ready is read again. A symbolic link is never written through: it
 * is replaced by a regular file holding the rewritten text. Nothing but a
 * regular file is ever opened.
 *
 * An entry of the user directory is found and switched with the rights of
 * that directory's owner (util/identity.h): a privileged caller working for
 * a user reads, follows, creates and renames only what that user could.
 */
#include "provider_posix/desktop_file.h"
#include "provider_posix/dirs.h"
#include "provider_posix/provider.h"

#include "library_api/entry_id.h"
#include "util/buf.h"
#include "util/error.h"
#include "util/fileio.h"
#include "util/hash.h"
#include "util/owned.h"
#include "util/identity.h"
#include "util/safe_write.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

/* How often a file that someone else changed meanwhile is read again. */
constexpr int changed_tries = 5;
/* How often a file that another switch replaced is opened anew; each time
 * means that another switch of the entry was done. */
constexpr int replaced_tries = 1000;
/* How long a switch waits for another holder of the entry's lock: long
 * enough for a queue of this library's own switches of one entry, short
 * enough that a reader holding the file can't stall a caller. */
constexpr long lock_wait_ms = 2000;
constexpr long lock_pause_max_us = 10000;

constexpr const char *msg_gone = "xdg: entry no longer exists";
constexpr const char *msg_ambiguous = "xdg: id matches more than one entry";
constexpr const char *msg_busy = "xdg: another program holds the file '%s'; try again later";
constexpr const char *msg_changing = "xdg: another program keeps changing the file '%s'; try again later";

/* Where the entry is: its directory, open, and its name in it. */
struct entry_place {
    int dir_fd = -1;
    char path[zu::entry_path_size];
    const char *name = nullptr;
    bool in_user_dir = false;
    bool user_refused = false; /* found without its owner's identity */
    ~entry_place()
    {
        if (dir_fd >= 0)
            close(dir_fd);
    }
};

enum class found { one, none, several };

/* A name that may be an entry: a regular file or a link to one. Without
 * `follow`, the link itself counts, unexamined. */
bool is_candidate(int dir_fd, const struct dirent *e, bool follow)
{
    struct stat st;
    if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
        return false;
    if (!follow)
        return fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
    return fstatat(dir_fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

/* Looks in one directory for the entries whose path has the wanted hash;
 * false when a second one turns up. */
bool find_in(const char *dir, uint64_t wanted, bool follow, entry_place *place)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    zu_dir_ptr d(fdopendir(fd));
    if (!d) {
        close(fd);
        return true;
    }
    size_t dir_len = strlen(dir);
    uint64_t prefix = zu_hash_path_more(zu_hash_path(dir), "/");
    while (const struct dirent *e = readdir(d.get())) {
        if (!zu_has_desktop_suffix(e->d_name) || dir_len + 1 + strlen(e->d_name) >= zu::entry_path_size)
            continue;
        if (zu_hash_path_more(prefix, e->d_name) != wanted || !is_candidate(fd, e, follow))
            continue;
        char path[zu::entry_path_size];
        zu_join_entry_path(path, dir, e->d_name);
        if (place->name) {
            if (strcmp(path, place->path) != 0)
                return false;
            continue;
        }
        place->dir_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (place->dir_fd < 0)
            continue;
        memcpy(place->path, path, strlen(path) + 1);
        place->name = place->path + dir_len + 1;
    }
    return true;
}

/* Walks every autostart directory for the entries whose path has the wanted
 * hash. Names beginning with "." count here too. The hash of a directory
 * and its "/" is taken once and carried on over each name. The same path
 * met twice (a directory listed twice) is one entry. The user directory is
 * walked with its owner's rights; where those can't be had, no link in it
 * is followed. */
found find_entry(uint64_t wanted, entry_place *place)
{
    zu_dir_list dirs;
    int count = 0, has_user = 0;
    zu_get_desktop_dir_candidates(dirs, &count, &has_user);
    for (int i = 0; i < count; i++) {
        bool one = true;
        if (i < has_user) {
            zu_identity_scope as_owner;
            const bool refused = zu_user_dir_enter(&as_owner.id) == zu_identity_refused;
            one = find_in(dirs[i], wanted, !refused, place);
            if (place->name) {
                place->in_user_dir = true;
                place->user_refused = refused;
            }
        } else {
            one = find_in(dirs[i], wanted, true, place);
        }
        if (!one)
            return found::several;
    }
    return place->name ? found::one : found::none;
}

enum class step { done, failed, busy, again_changed, again_replaced };

step fail_read(const entry_place *p, int err)
{
    if (err == ENOMEM)
        zu_err_set("OOM");
    else
        zu_err_set("xdg: read '%s' failed", p->path);
    return step::failed;
}

step fail_write(const entry_place *p)
{
    zu_err_set("xdg: write '%s' failed (needs admin for system dirs)", p->path);
    return step::failed;
}

step from_replace(const entry_place *p, int rc)
{
    if (rc == zu_replace_done)
        return step::done;
    if (rc == zu_replace_changed)
        return step::again_changed;
    return fail_write(p);
}

/* An entry that the caller may not read counts as shown: enabling it needs
 * nothing. Any other failure to open it is a failure to read it. */
step unreadable(const entry_place *p, int err, int want_hidden)
{
    if ((err == EACCES || err == EPERM) && !want_hidden)
        return step::done;
    return fail_read(p, err);
}

step fail_busy(const entry_place *p)
{
    zu_err_set(msg_busy, p->path);
    return step::busy;
}

long ms_since(const struct timespec *start)
{
    struct timespec now;
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
}

enum class locked { yes, busy, failed };

/* The lock that makes this library's switches of one file take turns,
 * released (not merely closed, which a process forked meanwhile would
 * outlive) when the scope ends. */
struct file_lock {
    int fd = -1;
    file_lock() = default;
    file_lock(const file_lock &) = delete;
    file_lock &operator=(const file_lock &) = delete;
    ~file_lock()
    {
        if (fd < 0)
            return;
        struct flock fl;
        memset(&fl, 0, sizeof fl);
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        (void)fcntl(fd, F_OFD_SETLK, &fl);
    }

    /* Waits for the lock at most lock_wait_ms. A file system without
     * such locks is written without. */
    locked take(int file_fd, bool writable)
    {
        struct flock fl;
        memset(&fl, 0, sizeof fl);
        fl.l_type = writable ? F_WRLCK : F_RDLCK;
        fl.l_whence = SEEK_SET;
        struct timespec start;
        (void)clock_gettime(CLOCK_MONOTONIC, &start);
        long pause_us = 100;
        for (;;) {
            if (fcntl(file_fd, F_OFD_SETLK, &fl) == 0) {
                fd = file_fd;
                return locked::yes;
            }
            if (errno == EINTR)
                continue;
            if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP)
                return locked::yes;
            if (errno != EAGAIN && errno != EACCES)
                return locked::failed;
            if (ms_since(&start) >= lock_wait_ms)
                return locked::busy;
            const struct timespec pause = {0, pause_us * 1000};
            (void)nanosleep(&pause, nullptr);
            pause_us = pause_us * 2 < lock_pause_max_us ? pause_us * 2 : lock_pause_max_us;
        }
    }
};

/* Reads the entry's text through fd into *text. True when it must be
 * rewritten; else *end is how the switch ends: done when every desktop
 * already reads the wanted state from it, failed when it can't be read, or
 * holds a NUL byte (a rewrite would lose all that follows). */
bool read_needs_rewrite(const entry_place *p, int fd, int want_hidden, zu_buf *text, step *end)
{
    if (!zu_read_fd_buf(fd, text, zu::entry_file_max)) {
        *end = fail_read(p, errno ? errno : EIO);
        return false;
    }
    if (zu_desktop_in_state(text->data, text->length, want_hidden)) {
        *end = step::done;
        return false;
    }
    if (memchr(text->data, '\0', text->length)) {
        *end = fail_read(p, EINVAL);
        return false;
    }
    return true;
}

/* The switched text into *out; false, with the message, when memory can't
 * be had. */
bool rewrite(const zu_buf *text, int want_hidden, zu_buf *out)
{
    if (zu_desktop_rewrite(text->data, text->length, want_hidden, out))
        return true;
    zu_err_set("OOM");
    return false;
}

/* When another program holds the lock: a file that already reads the
 * wanted state, unchanged across the read, needs nothing; anything else
 * waits for another time. */
step decide_unlocked(const entry_place *p, int fd, const struct stat *st, int want_hidden)
{
    zu_file_seen seen;
    zu_file_seen_of(st, &seen);
    zu_buf_owner text;
    step end;
    struct stat after;
    if (!read_needs_rewrite(p, fd, want_hidden, &text.b, &end) && end == step::done && fstat(fd, &after) == 0 &&
        zu_file_seen_same(&after, &seen))
        return step::done;
    return fail_busy(p);
}

step switch_file(const entry_place *p, const struct stat *lst, int want_hidden)
{
    struct stat st;
    zu_fd path(zu_path_regular_at(p->dir_fd, p->name, 0, &st));
    if (path.fd < 0) {
        /* Now a link, or something else, or gone: look again. */
        if (errno == ELOOP || errno == EINVAL || errno == ENOENT)
            return step::again_replaced;
        return unreadable(p, errno, want_hidden);
    }
    if (st.st_dev != lst->st_dev || st.st_ino != lst->st_ino)
        return step::again_replaced;
    bool writable = true;
    zu_fd f(zu_reopen(path.fd, O_RDWR));
    if (f.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        writable = false;
        f.fd = zu_reopen(path.fd, O_RDONLY);
    }
    if (f.fd < 0)
        return unreadable(p, errno, want_hidden);
    file_lock lock;
    switch (lock.take(f.fd, writable)) {
    case locked::yes:
        break;
    case locked::busy:
        return decide_unlocked(p, f.fd, &st, want_hidden);
    case locked::failed:
        return fail_read(p, errno);
    }
    /* Another switch may have put a new file in its place while this one
     * waited for the lock. */
    struct stat now;
    if (fstatat(p->dir_fd, p->name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino || fstat(f.fd, &st) != 0)
        return step::again_replaced;
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);

    zu_buf_owner text;
    step end;
    if (!read_needs_rewrite(p, f.fd, want_hidden, &text.b, &end))
        return end;
    if (!writable)
        return fail_write(p);

    zu_buf_owner out;
    if (!rewrite(&text.b, want_hidden, &out.b))
        return step::failed;
    return from_replace(p, zu_replace_at(p->dir_fd, p->name, f.fd, &seen, text.b.data, text.b.length, out.b.data,
                                         out.b.length));
}

/* A link is replaced by a file of the text switched. The target is read
 * with the caller's (or, in the user directory, its owner's) rights, and
 * a target on a pseudo file system never: what can't be read so is not
 * copied, and the new file is the one who read it. */
step switch_link(const entry_place *p, const struct stat *lst, int want_hidden)
{
    struct stat st;
    zu_fd path(zu_path_regular_at(p->dir_fd, p->name, 1, &st));
    zu_fd t(path.fd < 0 ? -1 : zu_reopen(path.fd, O_RDONLY));
    if (t.fd < 0) {
        if (errno == ENOENT)
            return step::again_replaced;
        /* A target that may not be read counts as shown, and is not
         * copied. */
        if (errno == EACCES || errno == EPERM)
            return want_hidden ? fail_write(p) : step::done;
        return fail_read(p, errno);
    }
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);

    zu_buf_owner text;
    step end;
    if (!read_needs_rewrite(p, t.fd, want_hidden, &text.b, &end))
        return end;

    zu_buf_owner out;
    if (!rewrite(&text.b, want_hidden, &out.b))
        return step::failed;
    /* The target's permission bits, less the execute bits: a private
     * target stays private. */
    return from_replace(p, zu_replace_link_at(p->dir_fd, p->name, lst, st.st_mode & 0666, t.fd, &seen, out.b.data,
                                              out.b.length));
}

}

int zu_provider_set_enabled(const char *id, int enabled)
{
    if (!id) {
        zu_err_set("null id");
        return 0;
    }
    if (!zu_id_check_src(id, zu::xdg_source)) {
        zu_err_set("unknown entry source (linux provider handles 'xdg' only)");
        return 0;
    }
    uint64_t wanted;
    if (!zu_id_parse(id, zu::xdg_source, &wanted)) {
        zu_err_set("bad id format");
        return 0;
    }
    entry_place place;
    switch (find_entry(wanted, &place)) {
    case found::one:
        break;
    case found::none:
        zu_err_set("%s", msg_gone);
        return 0;
    case found::several:
        zu_err_set("%s", msg_ambiguous);
        return 0;
    }

    /* In the user directory, as its owner; where that identity can't be
     * had, nothing there is read or written. */
    zu_identity_scope as_owner;
    if (place.in_user_dir &&
        (place.user_refused || zu_user_dir_enter(&as_owner.id) == zu_identity_refused)) {
        fail_write(&place);
        return 0;
    }

    const int want_hidden = !enabled;
    int changed = 0, replaced = 0;
    for (;;) {
        struct stat lst;
        if (fstatat(place.dir_fd, place.name, &lst, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                zu_err_set("%s", msg_gone);
                return 0;
            }
            fail_read(&place, errno);
            return 0;
        }
        step s;
        if (S_ISLNK(lst.st_mode))
            s = switch_link(&place, &lst, want_hidden);
        else if (S_ISREG(lst.st_mode))
            s = switch_file(&place, &lst, want_hidden);
        else
            s = fail_read(&place, EINVAL);
        switch (s) {
        case step::done:
            return 1;
        case step::failed:
        case step::busy:
            return 0;
        case step::again_changed:
            if (++changed < changed_tries)
                continue;
            zu_err_set(msg_changing, place.path);
            return 0;
        case step::again_replaced:
            if (++replaced < replaced_tries)
                continue;
            zu_err_set(msg_changing, place.path);
            return 0;
        }
    }
}
