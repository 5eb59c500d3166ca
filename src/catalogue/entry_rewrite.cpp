/* SPDX-License-Identifier: MIT */
#include "catalogue/entry_rewrite.h"

#include "catalogue/catalogue.h"
#include "util/buf.h"
#include "util/file_lock.h"
#include "util/fileio.h"
#include "util/owned.h"
#include "util/safe_write.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* What one attempt came to: its end, or a reason to look at the file again
 * from the start. */
enum class step { end, again_changed, again_replaced };

struct attempt {
    int dir_fd;
    const char *name;
    zu_rewrite_fn fn;
    void *ctx;
    zu_rewrite_end end;
    int err;
};

step finish(attempt *a, zu_rewrite_end end, int err = 0)
{
    a->end = end;
    a->err = err;
    return step::end;
}

/* The end of a replace, rc its result, errno as it left it. */
step from_replace(attempt *a, int rc)
{
    const int err = errno;
    if (rc == zu_replace_done)
        return finish(a, zu_rewrite_done);
    if (rc == zu_replace_changed)
        return step::again_changed;
    if (rc == zu_replace_in_place)
        return finish(a, zu_rewrite_busy);
    return finish(a, zu_rewrite_unwritable, err);
}

/* Reads the text through fd into *text and has the function make the new
 * one: true when there is one to write, else *end is how it ends. */
bool read_and_make(attempt *a, int fd, zu_buf *text, zu_buf *out, step *end)
{
    if (!zu_entry_read(fd, text)) {
        *end = finish(a, zu_rewrite_read_failed, errno ? errno : EIO);
        return false;
    }
    switch (a->fn(text->data, text->length, a->ctx, out)) {
    case zu_rewrite_write:
        return true;
    case zu_rewrite_keep:
        *end = finish(a, zu_rewrite_kept);
        return false;
    case zu_rewrite_stop:
        break;
    }
    *end = finish(a, zu_rewrite_stopped);
    return false;
}

step rewrite_file(attempt *a, const struct stat *lst, zu_lock_wait *wait)
{
    struct stat st;
    zu_fd path(zu_path_regular_at(a->dir_fd, a->name, 0, &st));
    if (path.fd < 0) {
        /* Now a link, or something else, or gone: look again. */
        if (errno == ELOOP || errno == EINVAL || errno == ENOENT)
            return step::again_replaced;
        return finish(a, zu_rewrite_unreadable, errno);
    }
    /* Another file put at the name since the look that chose it. */
    if (st.st_dev != lst->st_dev || st.st_ino != lst->st_ino)
        return step::again_replaced;
    /* A file that may not be written is still read: there may be nothing
     * to write. */
    int write_err = 0;
    zu_fd f(zu_reopen(path.fd, a->dir_fd, a->name, 0, &st, O_RDWR));
    if (f.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        write_err = errno;
        f.reset(zu_reopen(path.fd, a->dir_fd, a->name, 0, &st, O_RDONLY));
    }
    /* Opened again by its name (no /proc), and another file found there. */
    if (f.fd < 0 && errno == ENOENT)
        return step::again_replaced;
    if (f.fd < 0)
        return finish(a, zu_rewrite_unreadable, errno);
    zu_file_lock lock;
    bool unlocked = false;
    switch (lock.take(f.fd, !write_err, wait)) {
    case zu_locked::yes:
        break;
    case zu_locked::busy:
        /* Held by another for as long as a writer waits: on by rename
         * alone, where the checks of what was read guard the holder's
         * save. */
        unlocked = true;
        break;
    case zu_locked::failed:
        return finish(a, zu_rewrite_lock_failed, errno);
    }
    /* Another writer may have put a new file at the name while this one
     * waited for the lock. */
    if (!zu_name_is(a->dir_fd, a->name, st.st_dev, st.st_ino) || fstat(f.fd, &st) != 0)
        return step::again_replaced;
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);
    zu_buf_owner text, out;
    step end = step::end;
    const bool write = read_and_make(a, f.fd, &text.b, &out.b, &end);
    /* Unlocked, the read may have met another's write in place: what it
     * found counts only when nobody wrote the file meanwhile. */
    if (unlocked && !zu_fd_unchanged(f.fd, &seen))
        return step::again_changed;
    if (!write)
        return end;
    if (write_err)
        return finish(a, zu_rewrite_unwritable, write_err);
    return from_replace(a, zu_replace_at(a->dir_fd, a->name, f.fd, &seen, text.b.data, text.b.length, out.b.data,
                                         out.b.length, unlocked ? zu_replace_rename_only : zu_replace_any_way));
}

/* A link is replaced by a file of the new text; its target is read with
 * the rights in force, and is never written. */
step rewrite_link(attempt *a, const struct stat *lst)
{
    struct stat st;
    zu_fd path(zu_path_regular_at(a->dir_fd, a->name, 1, &st));
    zu_fd t(path.fd < 0 ? -1 : zu_reopen(path.fd, a->dir_fd, a->name, 1, &st, O_RDONLY));
    if (t.fd < 0) {
        if (errno == ENOENT)
            return step::again_replaced;
        return finish(a, zu_rewrite_link_unreadable, errno);
    }
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);
    zu_buf_owner text, out;
    step end = step::end;
    if (!read_and_make(a, t.fd, &text.b, &out.b, &end))
        return end;
    /* The target's permission bits, less the execute bits: a private
     * target stays private. */
    return from_replace(a, zu_replace_link_at(a->dir_fd, a->name, lst, st.st_mode & 0666, t.fd, &seen, out.b.data,
                                              out.b.length));
}

step rewrite_once(attempt *a, zu_lock_wait *wait)
{
    struct stat lst;
    if (fstatat(a->dir_fd, a->name, &lst, AT_SYMLINK_NOFOLLOW) != 0)
        return finish(a, zu_rewrite_unreachable, errno);
    if (S_ISLNK(lst.st_mode))
        return rewrite_link(a, &lst);
    if (S_ISREG(lst.st_mode))
        return rewrite_file(a, &lst, wait);
    return finish(a, zu_rewrite_not_regular, EINVAL);
}

}

zu_rewrite_end zu_rewrite_entry_at(int dir_fd, const char *name, zu_rewrite_fn fn, void *ctx,
                                   const zu_rewrite_limits *limits, int *err)
{
    attempt a = {dir_fd, name, fn, ctx, zu_rewrite_kept, 0};
    zu_lock_wait wait;
    int changed = 0, replaced = 0;
    for (;;) {
        const step s = rewrite_once(&a, &wait);
        if (s == step::end) {
            *err = a.err;
            return a.end;
        }
        const bool as_change = limits->shared || s == step::again_changed;
        if (as_change ? ++changed < limits->changed_tries : ++replaced < limits->replaced_tries)
            continue;
        *err = EAGAIN;
        return zu_rewrite_kept_changing;
    }
}
