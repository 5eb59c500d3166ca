/* SPDX-License-Identifier: MIT */
/*
 * An entry file rewritten in place by the tool, by the loop the library
 * switches one with (catalogue/entry_rewrite.h): read through the descriptor the write uses, under the lock by which
 * writes of the file take turns (util/file_lock.h), the new text made from
 * what was read and put in place whole or not at all (zu_replace_at: the
 * owner, mode and extended attributes kept). A file that another program
 * saved, or replaced, meanwhile is read again and the change made anew on
 * its text, so that program's save is kept. A link is never written
 * through: it is replaced by a regular file of the new text, as a switch
 * replaces it. Nothing but a regular file is opened.
 *
 * The caller works with the rights the file is to be written with: the
 * user directory's owner's for the user's entries (owner.h).
 */
#pragma once

#include <cstddef>

struct zu_buf;

/* Makes the new text of the file into *out (empty on entry) from its text
 * as read, text[0..len); false when memory can't be had. Called once for
 * each time the file is read. */
using cli_edit_fn = bool (*)(const char *text, size_t len, void *ctx, zu_buf *out);

enum cli_edit_result : unsigned char {
    cli_edit_done,      /* the new text is in place */
    cli_edit_unchanged, /* the new text is the old one: nothing was written */
    cli_edit_failed,    /* nothing was written; why was said on standard error, errno the cause */
};

/* Rewrites the entry file `name` in dir_fd (path, to be shown; whom as
 * cli_owner gives it, for the messages) with the text edit makes. */
cli_edit_result cli_edit_entry(int dir_fd, const char *name, const char *path, const char *whom, cli_edit_fn edit,
                               void *ctx);
