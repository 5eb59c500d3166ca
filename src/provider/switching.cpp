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
 * Anyone who may read the file may hold its lock too. Once a switch has
 * waited for such a holder as long as it waits, it goes on without the lock
 * where the new text is renamed over the file: the checks of what was read
 * and of the name, which guard against editors that never take the lock,
 * then guard the holder's save as well. A file that can only be rewritten in
 * place (several hard links, a directory that can't be written, an owner or
 * attribute that a temporary file can't be given) is busy instead: an
 * in-place write that the lock does not order could mix with another.
 *
 * An entry of the user directory is found and switched with the rights of
 * that directory's owner (util/identity.h): a privileged caller working for
 * a user reads, follows, creates and renames only what that user could.
 */
#include "catalogue/catalogue.h"
#include "catalogue/desktop_file.h"
#include "provider/provider.h"
#include "catalogue/switch_status.h"

#include "util/buf.h"
#include "util/entry_id.h"
#include "util/file_lock.h"
#include "util/fileio.h"
#include "util/identity.h"
#include "util/owned.h"
#include "util/safe_write.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* How often a file that someone else changed meanwhile is read again. */
constexpr int changed_tries = 5;
/* How often a file that another switch replaced is opened anew; each time
 * means that another switch of the entry was done. */
constexpr int replaced_tries = 1000;

/* Where the entry is: its directory, open, and its name in it. */
struct entry_place {
    zu_fd dir;
    char path[zu::entry_path_size];
    const char *name = nullptr;
    bool in_user_dir = false;
    bool user_refused = false; /* found without its owner's identity */
    int refused_error = 0;     /* why that identity can't be had */
};

/* A candidate of the walk that is an entry: a regular file, or a link to
 * one. Without `follow`, the link itself counts, unexamined. */
bool is_entry_file(const zu_candidate *c, bool follow)
{
    struct stat st;
    if (!follow)
        return fstatat(c->dir->fd, c->name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
    return fstatat(c->dir->fd, c->name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

/* Walks every autostart directory for the entries whose path has the
 * wanted hash, dot-named ones included. The same path met twice (a
 * directory listed twice) is one entry; a second path with the hash makes
 * the id ambiguous. Where the user directory's owner's rights can't be
 * had, no link in it is followed. */
zu_switch_status find_entry(uint64_t wanted, entry_place *place)
{
    zu_walk_scope walk(zu_walk_dot_names | zu_walk_refused_dirs);
    zu_candidate c;
    while (zu_walk_next(&walk.w, &c)) {
        if (c.hash != wanted || !is_entry_file(&c, !c.dir->refused))
            continue;
        char path[zu::entry_path_size];
        zu_candidate_path(&c, path);
        if (place->name) {
            if (strcmp(path, place->path) != 0)
                return zu_switch_fail(zu_switch_ambiguous, nullptr);
            continue;
        }
        place->dir.reset(fcntl(c.dir->fd, F_DUPFD_CLOEXEC, 0));
        if (place->dir.fd < 0)
            continue;
        memcpy(place->path, path, c.dir->path_len + 1 + c.name_len + 1);
        place->name = place->path + c.dir->path_len + 1;
        place->in_user_dir = c.dir->scope == zu_scope_user;
        place->user_refused = c.dir->refused;
        place->refused_error = c.dir->refused_error;
    }
    zu_walk_end(&walk.w);
    if (walk.w.identity_lost)
        return zu_switch_fail(zu_switch_identity_lost, nullptr);
    return place->name ? zu_switch_done : zu_switch_fail(zu_switch_not_found, nullptr);
}

/* What one attempt at a switch came to: its end, or a reason to look at the
 * entry again from the start. */
struct step {
    enum kind_t { end, again_changed, again_replaced } kind;
    zu_switch_status status; /* when kind is end */
};

constexpr step end_with(zu_switch_status s)
{
    return {step::end, s};
}
constexpr step again_changed = {step::again_changed, zu_switch_done};
constexpr step again_replaced = {step::again_replaced, zu_switch_done};

step fail_read(const entry_place *p, int err)
{
    if (err == ENOMEM)
        return end_with(zu_switch_fail(zu_switch_no_memory, nullptr));
    return end_with(zu_switch_fail(zu_switch_unreadable, p->path));
}

/* err: the errno of the write, or of the open for writing, that failed. */
step fail_write(const entry_place *p, int err)
{
    return end_with(zu_switch_fail_write(p->path, err, p->in_user_dir));
}

/* The end of a replace, rc its result, errno as it left it. */
step from_replace(const entry_place *p, int rc)
{
    const int err = errno;
    if (rc == zu_replace_done)
        return end_with(zu_switch_done);
    if (rc == zu_replace_changed)
        return again_changed;
    if (rc == zu_replace_in_place)
        return end_with(zu_switch_fail(zu_switch_busy, p->path));
    return fail_write(p, err);
}

/* An entry that the caller may not read counts as shown: enabling it needs
 * nothing. Any other failure to open it is a failure to read it. */
step unreadable(const entry_place *p, int err, int want_hidden)
{
    if ((err == EACCES || err == EPERM) && !want_hidden)
        return end_with(zu_switch_already);
    return fail_read(p, err);
}

/* Reads the entry's text through fd into *text. True when it must be
 * rewritten; else *end is how the switch ends: already when every desktop
 * already reads the wanted state from it, a failure when it can't be read,
 * or holds a NUL byte (a rewrite would lose all that follows). */
bool read_needs_rewrite(const entry_place *p, int fd, int want_hidden, zu_buf *text, step *end)
{
    if (!zu_entry_read(fd, text)) {
        *end = fail_read(p, errno ? errno : EIO);
        return false;
    }
    if (zu_desktop_in_state(text->data, text->length, want_hidden)) {
        *end = end_with(zu_switch_already);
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
    (void)zu_switch_fail(zu_switch_no_memory, nullptr);
    return false;
}

step switch_file(const entry_place *p, const struct stat *lst, int want_hidden, zu_lock_wait *wait)
{
    struct stat st;
    zu_fd path(zu_path_regular_at(p->dir.fd, p->name, 0, &st));
    if (path.fd < 0) {
        /* Now a link, or something else, or gone: look again. */
        if (errno == ELOOP || errno == EINVAL || errno == ENOENT)
            return again_replaced;
        return unreadable(p, errno, want_hidden);
    }
    /* Another file put at the name since the look that chose this path. */
    if (st.st_dev != lst->st_dev || st.st_ino != lst->st_ino)
        return again_replaced;
    bool writable = true;
    int write_err = 0;
    zu_fd f(zu_reopen(path.fd, p->dir.fd, p->name, 0, &st, O_RDWR));
    if (f.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        writable = false;
        write_err = errno;
        f.reset(zu_reopen(path.fd, p->dir.fd, p->name, 0, &st, O_RDONLY));
    }
    /* Opened again by its name (no /proc), and another file found there. */
    if (f.fd < 0 && errno == ENOENT)
        return again_replaced;
    if (f.fd < 0)
        return unreadable(p, errno, want_hidden);
    zu_file_lock lock;
    bool unlocked = false;
    switch (lock.take(f.fd, writable, wait)) {
    case zu_locked::yes:
        break;
    case zu_locked::busy:
        /* Held by another for as long as a switch waits: on without the
         * lock, as far as that is safe (see the top of this file). */
        unlocked = true;
        break;
    case zu_locked::failed:
        return fail_read(p, errno);
    }
    /* Another switch may have put a new file at the name while this one
     * waited for the lock. */
    if (!zu_name_is(p->dir.fd, p->name, st.st_dev, st.st_ino) || fstat(f.fd, &st) != 0)
        return again_replaced;
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);

    zu_buf_owner text;
    step end;
    const bool must_write = read_needs_rewrite(p, f.fd, want_hidden, &text.b, &end);
    /* Unlocked, the read may have met another switch's write in place:
     * what it found counts only when nobody wrote the file meanwhile. */
    if (unlocked && !zu_fd_unchanged(f.fd, &seen))
        return again_changed;
    if (!must_write)
        return end;
    if (!writable)
        return fail_write(p, write_err);

    zu_buf_owner out;
    if (!rewrite(&text.b, want_hidden, &out.b))
        return end_with(zu_switch_no_memory);
    return from_replace(p, zu_replace_at(p->dir.fd, p->name, f.fd, &seen, text.b.data, text.b.length, out.b.data,
                                         out.b.length, unlocked ? zu_replace_rename_only : zu_replace_any_way));
}

/* A link is replaced by a file of the text switched. The target is read
 * with the caller's (or, in the user directory, its owner's) rights, and
 * a target on a pseudo file system never: what can't be read so is not
 * copied, and the new file is the one who read it. */
step switch_link(const entry_place *p, const struct stat *lst, int want_hidden)
{
    struct stat st;
    zu_fd path(zu_path_regular_at(p->dir.fd, p->name, 1, &st));
    zu_fd t(path.fd < 0 ? -1 : zu_reopen(path.fd, p->dir.fd, p->name, 1, &st, O_RDONLY));
    if (t.fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return again_replaced;
        /* A target that may not be read counts as shown, and is not
         * copied. */
        if (err == EACCES || err == EPERM)
            return want_hidden ? fail_write(p, err) : end_with(zu_switch_already);
        return fail_read(p, err);
    }
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);

    zu_buf_owner text;
    step end;
    if (!read_needs_rewrite(p, t.fd, want_hidden, &text.b, &end))
        return end;

    zu_buf_owner out;
    if (!rewrite(&text.b, want_hidden, &out.b))
        return end_with(zu_switch_no_memory);
    /* The target's permission bits, less the execute bits: a private
     * target stays private. */
    return from_replace(p, zu_replace_link_at(p->dir.fd, p->name, lst, st.st_mode & 0666, t.fd, &seen, out.b.data,
                                              out.b.length));
}

/* One attempt at the entry as it is now. */
step switch_once(const entry_place *p, int want_hidden, zu_lock_wait *wait)
{
    struct stat lst;
    if (fstatat(p->dir.fd, p->name, &lst, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return end_with(zu_switch_fail(zu_switch_not_found, nullptr));
        return fail_read(p, errno);
    }
    if (S_ISLNK(lst.st_mode))
        return switch_link(p, &lst, want_hidden);
    if (S_ISREG(lst.st_mode))
        return switch_file(p, &lst, want_hidden, wait);
    return fail_read(p, EINVAL);
}

/* Switches the entry found, trying again while others change it. */
zu_switch_status switch_entry(const entry_place *place, int want_hidden)
{
    int changed = 0, replaced = 0;
    zu_lock_wait wait;
    for (;;) {
        const step s = switch_once(place, want_hidden, &wait);
        switch (s.kind) {
        case step::end:
            return s.status;
        case step::again_changed:
            if (++changed < changed_tries)
                continue;
            return zu_switch_fail(zu_switch_changed, place->path);
        case step::again_replaced:
            if (++replaced < replaced_tries)
                continue;
            return zu_switch_fail(zu_switch_changed, place->path);
        }
    }
}

}

zu_switch_status zu_provider_set_enabled(const char *id, int enabled)
{
    if (!id)
        return zu_switch_fail(zu_switch_null_id, nullptr);
    if (!zu_id_check_src(id, zu::xdg_source))
        return zu_switch_fail(zu_switch_unknown_source, nullptr);
    uint64_t wanted;
    if (!zu_id_parse(id, zu::xdg_source, &wanted))
        return zu_switch_fail(zu_switch_bad_id, nullptr);
    entry_place place;
    if (const zu_switch_status found = find_entry(wanted, &place); found != zu_switch_done)
        return found;

    /* In the user directory, as its owner; where that identity can't be
     * had, nothing there is read or written. */
    zu_identity_scope as_owner;
    if (place.in_user_dir &&
        (place.user_refused || zu_user_dir_enter(&as_owner.id) == zu_identity_refused)) {
        const int err = place.user_refused ? place.refused_error : errno;
        if (!as_owner.leave())
            return zu_switch_fail(zu_switch_identity_lost, nullptr);
        return fail_write(&place, err).status;
    }

    const zu_switch_status status = switch_entry(&place, !enabled);
    /* What the call did stands only with the caller's identity back. */
    if (!as_owner.leave())
        return zu_switch_fail(zu_switch_identity_lost, nullptr);
    return status;
}
