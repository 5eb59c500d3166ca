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
 * is replaced by a regular file holding the rewritten text.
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
#include "util/safe_write.h"
#include "util/user_access.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* How often a file that someone else changed meanwhile is read again. */
constexpr int changed_tries = 5;
/* How often a file that another switch replaced is opened anew; each time
 * means that another switch of the entry was done. */
constexpr int replaced_tries = 1000;

constexpr const char *msg_gone = "xdg: entry no longer exists";
constexpr const char *msg_ambiguous = "xdg: id matches more than one entry";

struct buf_owner {
    zu_buf b;
    buf_owner() { zu_buf_init(&b); }
    ~buf_owner() { zu_buf_free(&b); }
};

/* Where the entry is: its directory, open, and its name in it. */
struct entry_place {
    int dir_fd = -1;
    struct stat dir_st;
    char path[zu::entry_path_size];
    const char *name = nullptr;
    ~entry_place()
    {
        if (dir_fd >= 0)
            close(dir_fd);
    }
};

enum class found { one, none, several };

/* A name that may be an entry: a regular file or a link to one. */
bool is_candidate(int dir_fd, const struct dirent *e)
{
    struct stat st;
    if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
        return false;
    return fstatat(dir_fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

/* Walks every autostart directory for the entries whose path has the wanted
 * hash. Names beginning with "." count here too. The hash of a directory
 * and its "/" is taken once and carried on over each name. The same path
 * met twice (a directory listed twice) is one entry. */
found find_entry(uint64_t wanted, entry_place *place)
{
    zu_dir_list dirs;
    int count = 0;
    zu_get_desktop_dir_candidates(dirs, &count);
    for (int i = 0; i < count; i++) {
        int fd = open(dirs[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        zu_dir_ptr d(fdopendir(fd));
        if (!d) {
            close(fd);
            continue;
        }
        size_t dir_len = strlen(dirs[i]);
        uint64_t prefix = zu_hash_path_more(zu_hash_path(dirs[i]), "/");
        while (const struct dirent *e = readdir(d.get())) {
            if (!zu_has_desktop_suffix(e->d_name) || dir_len + 1 + strlen(e->d_name) >= zu::entry_path_size)
                continue;
            if (zu_hash_path_more(prefix, e->d_name) != wanted || !is_candidate(fd, e))
                continue;
            char path[zu::entry_path_size];
            zu_join_entry_path(path, dirs[i], e->d_name);
            if (place->name) {
                if (strcmp(path, place->path) != 0)
                    return found::several;
                continue;
            }
            place->dir_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (place->dir_fd < 0 || fstat(place->dir_fd, &place->dir_st) != 0)
                return found::none;
            memcpy(place->path, path, strlen(path) + 1);
            place->name = place->path + dir_len + 1;
        }
    }
    return place->name ? found::one : found::none;
}

enum class step { done, failed, again_changed, again_replaced };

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

/* Takes the lock that makes this library's switches of one file take
 * turns. A file system without such locks is written without. */
bool lock_file(int fd, bool writable)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = writable ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLKW, &fl) == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
    }
}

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

step switch_file(const entry_place *p, const struct stat *lst, int want_hidden)
{
    bool writable = true;
    zu_fd f(openat(p->dir_fd, p->name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (f.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        writable = false;
        f.fd = openat(p->dir_fd, p->name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (f.fd < 0) {
        if (errno == ELOOP || errno == ENOENT)
            return step::again_replaced;
        /* An entry that can't be opened counts as shown. */
        return want_hidden ? fail_read(p, errno) : step::done;
    }
    struct stat st;
    if (fstat(f.fd, &st) != 0)
        return fail_read(p, errno);
    if (!S_ISREG(st.st_mode) || st.st_dev != lst->st_dev || st.st_ino != lst->st_ino)
        return step::again_replaced;
    if (!lock_file(f.fd, writable))
        return fail_read(p, errno);
    /* Another switch may have put a new file in its place while this one
     * waited for the lock. */
    struct stat now;
    if (fstatat(p->dir_fd, p->name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino || fstat(f.fd, &st) != 0)
        return step::again_replaced;
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);

    buf_owner text;
    step end;
    if (!read_needs_rewrite(p, f.fd, want_hidden, &text.b, &end))
        return end;
    if (!writable)
        return fail_write(p);
    /* A caller acting in another user's directory (root for that user, say)
     * writes only files that user could write. */
    if (geteuid() != p->dir_st.st_uid && !zu_user_may(&st, p->dir_st.st_uid, W_OK))
        return fail_write(p);

    buf_owner out;
    if (!rewrite(&text.b, want_hidden, &out.b))
        return step::failed;
    return from_replace(p, zu_replace_at(p->dir_fd, p->name, f.fd, &seen, text.b.data, text.b.length, out.b.data,
                                         out.b.length));
}

step switch_link(const entry_place *p, const struct stat *lst, int want_hidden)
{
    zu_fd t(openat(p->dir_fd, p->name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (t.fd < 0) {
        if (errno == ENOENT)
            return step::again_replaced;
        return want_hidden ? fail_read(p, errno) : step::done;
    }
    struct stat st;
    if (fstat(t.fd, &st) != 0)
        return fail_read(p, errno);
    if (!S_ISREG(st.st_mode))
        return fail_read(p, EINVAL);
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);

    buf_owner text;
    step end;
    if (!read_needs_rewrite(p, t.fd, want_hidden, &text.b, &end))
        return end;
    /* The new file belongs to the link's owner: it must not receive text
     * that its owner could not read. */
    if (geteuid() != lst->st_uid && !zu_user_may(&st, lst->st_uid, R_OK))
        return fail_write(p);

    buf_owner out;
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
            return 0;
        case step::again_changed:
            if (++changed < changed_tries)
                continue;
            fail_write(&place);
            return 0;
        case step::again_replaced:
            if (++replaced < replaced_tries)
                continue;
            fail_write(&place);
            return 0;
        }
    }
}
