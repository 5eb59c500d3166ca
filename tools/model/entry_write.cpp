/* SPDX-License-Identifier: MIT */
#include "model/entry_write.h"

#include "cli/term_text.h"

#include "catalogue/catalogue.h"
#include "util/buf.h"
#include "util/file_lock.h"
#include "util/fileio.h"
#include "util/owned.h"
#include "util/safe_write.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* How often a file that someone else changed or replaced meanwhile is read
 * again. */
constexpr int tries_max = 5;

enum class step { done, unchanged, failed, again };

struct place {
    int dir_fd;
    const char *name;
    const char *path;
    const char *whom;
};

/* Says what failed; errno is err after. */
step fail(const place *p, const char *what, int err)
{
    cli_say(stderr, "cannot %s '%s'%s: %s", what, p->path, p->whom, strerror(err));
    errno = err;
    return step::failed;
}

/* Reads the file through fd and makes its new text: true when there is
 * one to write. */
bool read_and_edit(const place *p, int fd, cli_edit_fn edit, void *ctx, zu_buf *text, zu_buf *out, step *end)
{
    if (!zu_entry_read(fd, text)) {
        *end = fail(p, "read", errno ? errno : EIO);
        return false;
    }
    if (!edit(text->data, text->length, ctx, out)) {
        cli_say(stderr, "out of memory");
        errno = ENOMEM;
        *end = step::failed;
        return false;
    }
    if (out->length == text->length && (!out->length || !memcmp(out->data, text->data, out->length))) {
        *end = step::unchanged;
        return false;
    }
    return true;
}

step after_replace(const place *p, int rc)
{
    const int err = errno;
    switch (rc) {
    case zu_replace_done:
        return step::done;
    case zu_replace_changed:
        return step::again;
    case zu_replace_in_place:
        cli_say(stderr, "another program holds the file '%s'; try again later", p->path);
        errno = EBUSY;
        return step::failed;
    default:
        return fail(p, "write", err);
    }
}

step edit_file(const place *p, const struct stat *lst, cli_edit_fn edit, void *ctx, zu_lock_wait *wait)
{
    struct stat st;
    zu_fd path(zu_path_regular_at(p->dir_fd, p->name, 0, &st));
    if (path.fd < 0)
        return errno == ELOOP || errno == EINVAL || errno == ENOENT ? step::again : fail(p, "read", errno);
    if (st.st_dev != lst->st_dev || st.st_ino != lst->st_ino)
        return step::again;
    /* A file that may not be written is still read: there may be nothing
     * to write. */
    int write_err = 0;
    zu_fd f(zu_reopen(path.fd, p->dir_fd, p->name, 0, &st, O_RDWR));
    if (f.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        write_err = errno;
        f.reset(zu_reopen(path.fd, p->dir_fd, p->name, 0, &st, O_RDONLY));
    }
    if (f.fd < 0)
        return errno == ENOENT ? step::again : fail(p, "read", errno);
    zu_file_lock lock;
    bool unlocked = false;
    switch (lock.take(f.fd, !write_err, wait)) {
    case zu_locked::yes:
        break;
    case zu_locked::busy:
        /* Held by another for as long as a writer waits: on, by rename
         * alone, where the checks of what was read guard the holder's save. */
        unlocked = true;
        break;
    case zu_locked::failed:
        return fail(p, "lock", errno);
    }
    if (!zu_name_is(p->dir_fd, p->name, st.st_dev, st.st_ino) || fstat(f.fd, &st) != 0)
        return step::again;
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);
    zu_buf_owner text, out;
    step end = step::failed;
    const bool write = read_and_edit(p, f.fd, edit, ctx, &text.b, &out.b, &end);
    if (unlocked && !zu_fd_unchanged(f.fd, &seen))
        return step::again;
    if (!write)
        return end;
    if (write_err)
        return fail(p, "write", write_err);
    return after_replace(p, zu_replace_at(p->dir_fd, p->name, f.fd, &seen, text.b.data, text.b.length, out.b.data,
                                          out.b.length, unlocked ? zu_replace_rename_only : zu_replace_any_way));
}

/* A link is replaced by a file of the new text, with its target's
 * permission bits less the execute ones; the target is never written. */
step edit_link(const place *p, const struct stat *lst, cli_edit_fn edit, void *ctx)
{
    struct stat st;
    zu_fd path(zu_path_regular_at(p->dir_fd, p->name, 1, &st));
    zu_fd t(path.fd < 0 ? -1 : zu_reopen(path.fd, p->dir_fd, p->name, 1, &st, O_RDONLY));
    if (t.fd < 0)
        return errno == ENOENT ? step::again : fail(p, "read", errno);
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);
    zu_buf_owner text, out;
    step end = step::failed;
    if (!read_and_edit(p, t.fd, edit, ctx, &text.b, &out.b, &end))
        return end;
    return after_replace(p, zu_replace_link_at(p->dir_fd, p->name, lst, st.st_mode & 0666, t.fd, &seen, out.b.data,
                                               out.b.length));
}

}

cli_edit_result cli_edit_entry(int dir_fd, const char *name, const char *path, const char *whom, cli_edit_fn edit,
                               void *ctx)
{
    const place p = {dir_fd, name, path, whom};
    zu_lock_wait wait;
    for (int i = 0; i < tries_max; i++) {
        struct stat lst;
        if (fstatat(dir_fd, name, &lst, AT_SYMLINK_NOFOLLOW) != 0) {
            (void)fail(&p, "reach", errno);
            return cli_edit_failed;
        }
        step s;
        if (S_ISLNK(lst.st_mode))
            s = edit_link(&p, &lst, edit, ctx);
        else if (S_ISREG(lst.st_mode))
            s = edit_file(&p, &lst, edit, ctx, &wait);
        else
            s = fail(&p, "write", EINVAL);
        switch (s) {
        case step::done:
            return cli_edit_done;
        case step::unchanged:
            return cli_edit_unchanged;
        case step::failed:
            return cli_edit_failed;
        case step::again:
            break;
        }
    }
    cli_say(stderr, "'%s' kept changing while it was written; nothing is changed", path);
    errno = EAGAIN;
    return cli_edit_failed;
}
