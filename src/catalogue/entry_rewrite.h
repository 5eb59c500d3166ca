/* SPDX-License-Identifier: MIT */
/*
 * An entry file rewritten in place, the new text made from the text read
 * by a function the caller gives: the one loop that a switch and the
 * tool's changes of an entry share.
 *
 * A regular file is read through the descriptor that an in-place write
 * uses, under the lock by which writes of the file take turns
 * (util/file_lock.h). What the read saw is kept; a file that changed
 * (another program saved it) or was replaced (another write renamed a new
 * file over it) by the time the new text is ready is read again, and the
 * text made anew. The new text is put in place whole or not at all
 * (zu_replace_at: the owner, mode and extended attributes kept). A link is
 * never written through: it is replaced by a regular file of the new
 * text, with its target's permission bits less the execute ones. Nothing
 * but a regular file is opened.
 *
 * Once a writer has waited for a holder of the lock as long as it waits,
 * it goes on without it where the new text is renamed over the file: the
 * checks of what was read guard the holder's save. A file that can only be
 * rewritten in place is busy then.
 *
 * Nothing is said: the caller says what the end means.
 */
#pragma once

#include <cstddef>

struct zu_buf;

/* What the caller's function makes of a text it was given. */
enum zu_rewrite_verdict : unsigned char {
    zu_rewrite_write, /* *out holds the new text, to be put in place */
    zu_rewrite_keep,  /* nothing is to be written */
    zu_rewrite_stop,  /* the caller's own failure (kept in its context): nothing is written */
};

/* Makes the new text of the file into *out (empty on entry) from its text
 * as read, text[0..len). Called once each time the file is read. */
using zu_rewrite_fn = zu_rewrite_verdict (*)(const char *text, size_t len, void *ctx, zu_buf *out);

/* How a rewrite ended; *err, where it says, the errno of the cause. */
enum zu_rewrite_end : unsigned char {
    zu_rewrite_done,          /* the new text is in place */
    zu_rewrite_kept,          /* the function said keep */
    zu_rewrite_stopped,       /* the function said stop */
    zu_rewrite_unreachable,   /* the name can't be looked at (err; ENOENT: it is gone) */
    zu_rewrite_unreadable,    /* a regular file that can't be opened (err) */
    zu_rewrite_link_unreadable, /* a link whose target can't be opened (err) */
    zu_rewrite_read_failed,   /* the file, or a link's target, opened, and its read failed (err) */
    zu_rewrite_lock_failed,   /* err */
    zu_rewrite_unwritable,    /* the file may not be opened for writing, or the write failed (err) */
    zu_rewrite_busy,          /* only an in-place write would do, and another holds the lock */
    zu_rewrite_not_regular,   /* neither a regular file nor a link */
    zu_rewrite_kept_changing, /* changed or replaced more often than the limits allow */
};

/* How often a file is read again. With `shared`, every reading again
 * counts against changed_tries; else a change (another's save) against
 * changed_tries and a replacement (another's rename) against
 * replaced_tries. */
struct zu_rewrite_limits {
    int changed_tries;
    int replaced_tries;
    bool shared;
};

/* Rewrites the entry file `name` in dir_fd with the text fn makes, with
 * the rights in force. */
zu_rewrite_end zu_rewrite_entry_at(int dir_fd, const char *name, zu_rewrite_fn fn, void *ctx,
                                   const zu_rewrite_limits *limits, int *err);
