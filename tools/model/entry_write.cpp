/* SPDX-License-Identifier: MIT */
#include "model/entry_write.h"

#include "cli/term_text.h"

#include "catalogue/entry_rewrite.h"
#include "util/buf.h"

#include <cerrno>
#include <cstring>

namespace {

struct edit_call {
    cli_edit_fn edit;
    void *ctx;
    bool out_of_memory;
};

/* The caller's edit; a new text that is the old one is nothing to write. */
zu_rewrite_verdict edited(const char *text, size_t len, void *ctx, zu_buf *out)
{
    edit_call *c = static_cast<edit_call *>(ctx);
    if (!c->edit(text, len, c->ctx, out)) {
        c->out_of_memory = true;
        return zu_rewrite_stop;
    }
    if (out->length == len && (!len || !memcmp(out->data, text, len)))
        return zu_rewrite_keep;
    return zu_rewrite_write;
}

/* Says what failed; errno is err after. */
cli_edit_result fail(const char *path, const char *whom, const char *what, int err)
{
    cli_say(stderr, "cannot %s '%s'%s: %s", what, path, whom, strerror(err));
    errno = err;
    return cli_edit_failed;
}

}

cli_edit_result cli_edit_entry(int dir_fd, const char *name, const char *path, const char *whom, cli_edit_fn edit,
                               void *ctx)
{
    /* A file that someone else changed or replaced meanwhile is read again
     * this often in all. */
    constexpr zu_rewrite_limits limits = {5, 5, true};
    edit_call call = {edit, ctx, false};
    int err = 0;
    switch (zu_rewrite_entry_at(dir_fd, name, edited, &call, &limits, &err)) {
    case zu_rewrite_done:
        return cli_edit_done;
    case zu_rewrite_kept:
        return cli_edit_unchanged;
    case zu_rewrite_stopped:
        cli_say(stderr, "out of memory");
        errno = ENOMEM;
        return cli_edit_failed;
    case zu_rewrite_unreachable:
        return fail(path, whom, "reach", err);
    case zu_rewrite_unreadable:
    case zu_rewrite_link_unreadable:
    case zu_rewrite_read_failed:
        return fail(path, whom, "read", err);
    case zu_rewrite_lock_failed:
        return fail(path, whom, "lock", err);
    case zu_rewrite_unwritable:
    case zu_rewrite_not_regular:
        return fail(path, whom, "write", err);
    case zu_rewrite_busy:
        cli_say(stderr, "another program holds the file '%s'; try again later", path);
        errno = EBUSY;
        return cli_edit_failed;
    case zu_rewrite_kept_changing:
        break;
    }
    cli_say(stderr, "'%s' kept changing while it was written; nothing is changed", path);
    errno = EAGAIN;
    return cli_edit_failed;
}
