/* SPDX-License-Identifier: MIT */
/*
 * Switching an entry: find its file again by the hash of its path, read it,
 * decide, rewrite, replace.
 *
 * The entry's directory is opened once and everything after works relative
 * to it. The file is read, rewritten and replaced by the catalogue's
 * rewrite (catalogue/entry_rewrite.h): through the descriptor that an
 * in-place write uses, under an open-file-description lock, so switches of
 * one entry by this library's callers, in threads or processes, take
 * turns; a file that changed (another program saved it) or was replaced
 * (another switch renamed a new file over it) by the time the new text is
 * ready is read again; a symbolic link is never written through, but
 * replaced by a regular file holding the rewritten text; nothing but a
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
#include "catalogue/entry_rewrite.h"
#include "provider/provider.h"
#include "catalogue/switch_status.h"

#include "util/buf.h"
#include "util/entry_id.h"
#include "util/identity.h"
#include "util/owned.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

zu_switch_status fail_read(const entry_place *p, int err)
{
    if (err == ENOMEM)
        return zu_switch_fail(zu_switch_no_memory, nullptr);
    return zu_switch_fail(zu_switch_unreadable, p->path);
}

/* err: the errno of the write, or of the open for writing, that failed. */
zu_switch_status fail_write(const entry_place *p, int err)
{
    return zu_switch_fail_write(p->path, err, p->in_user_dir);
}

/* The switch's rewrite: the text as read, and the status it ends with
 * when it says to keep the file or to stop. */
struct switch_text {
    int want_hidden;
    zu_switch_status status;
};

/* Nothing to write when every desktop already reads the wanted state from
 * the text; a text that holds a NUL byte can't be rewritten (all that
 * follows would be lost), nor one for which memory can't be had. */
zu_rewrite_verdict switched_text(const char *text, size_t len, void *ctx, zu_buf *out)
{
    switch_text *t = static_cast<switch_text *>(ctx);
    if (zu_desktop_in_state(text, len, t->want_hidden)) {
        t->status = zu_switch_already;
        return zu_rewrite_keep;
    }
    if (memchr(text, '\0', len)) {
        t->status = zu_switch_unreadable;
        return zu_rewrite_stop;
    }
    if (zu_desktop_rewrite(text, len, t->want_hidden, out))
        return zu_rewrite_write;
    t->status = zu_switch_no_memory;
    return zu_rewrite_stop;
}

/* Switches the entry found, trying again while others change it
 * (catalogue/entry_rewrite.h): a file another program changed, a few
 * times; one that another switch replaced, each time meaning that another
 * switch of the entry was done, many more. */
zu_switch_status switch_entry(const entry_place *place, int want_hidden)
{
    constexpr zu_rewrite_limits limits = {5, 1000, false};
    switch_text t = {want_hidden, zu_switch_done};
    int err = 0;
    switch (zu_rewrite_entry_at(place->dir.fd, place->name, switched_text, &t, &limits, &err)) {
    case zu_rewrite_done:
        return zu_switch_done;
    case zu_rewrite_kept:
        return zu_switch_already;
    case zu_rewrite_stopped:
        return t.status == zu_switch_unreadable ? fail_read(place, EINVAL) : zu_switch_fail(t.status, nullptr);
    case zu_rewrite_unreachable:
        if (err == ENOENT)
            return zu_switch_fail(zu_switch_not_found, nullptr);
        return fail_read(place, err);
    case zu_rewrite_unreadable:
        /* An entry that the caller may not read counts as shown: enabling
         * it needs nothing. */
        if ((err == EACCES || err == EPERM) && !want_hidden)
            return zu_switch_already;
        return fail_read(place, err);
    case zu_rewrite_link_unreadable:
        /* A link's target that may not be read counts as shown, and is
         * not copied. */
        if (err == EACCES || err == EPERM)
            return want_hidden ? fail_write(place, err) : zu_switch_already;
        return fail_read(place, err);
    case zu_rewrite_read_failed:
    case zu_rewrite_lock_failed:
    case zu_rewrite_not_regular:
        return fail_read(place, err);
    case zu_rewrite_unwritable:
        return fail_write(place, err);
    case zu_rewrite_busy:
        return zu_switch_fail(zu_switch_busy, place->path);
    case zu_rewrite_kept_changing:
        break;
    }
    return zu_switch_fail(zu_switch_changed, place->path);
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
        return fail_write(&place, err);
    }

    const zu_switch_status status = switch_entry(&place, !enabled);
    /* What the call did stands only with the caller's identity back. */
    if (!as_owner.leave())
        return zu_switch_fail(zu_switch_identity_lost, nullptr);
    return status;
}
