/* SPDX-License-Identifier: MIT */
/*
 * The user's own copy of a system entry: the system file's text under the
 * same file name in the user's autostart directory, which then counts for
 * that user in place of the system file.
 *
 * The copy, and any directory it needs, are made with the rights of the
 * user directory's owner (owner.h), the reading of the system file
 * included: root working for a user makes exactly what that user could
 * make, and what it makes is that user's.
 */
#pragma once

#include "model/entries.h"
#include "model/entry_write.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

struct cli_user_copy {
    int dir;                  /* the user directory, an index of the listing's dirs */
    char file[NAME_MAX + 1];  /* its name there */
    uint64_t hash;            /* its path's hash: the id */
    dev_t dev;                /* the file made, to know it again */
    ino_t ino;
};

/* Opens the user directory `dir` (with the rights in force), made with its
 * missing parents (0700) first when it is not there. The descriptor, or
 * -1 after saying why on standard error; whom as cli_owner gives it. */
int cli_open_user_dir(const char *dir, const char *whom);

/* An entry name in the directory that differs from `file` only in case:
 * ids hash the path with A-Z read as a-z, so its id would be file's.
 * 1 and its name in twin (twin_size bytes); 0 when there is none; -1 with
 * errno when the directory can't be read. */
int cli_find_twin(int dir_fd, const char *file, char *twin, size_t twin_size);

/* Copies the system entry e's file to its file name in the user directory
 * (made when missing, 0700), as a new file (util/safe_write.h) of the
 * system file's permission bits without the execute ones, read and write
 * for its owner, less the umask, never replacing anything already there.
 * Refused, with nothing written, when the user directory holds a name
 * that differs from it only in case (its path would have the copy's id),
 * as the listing's walk found the directory. Fills *copy, its place in
 * l. Returns 1 on success; 0 after saying why on standard error, with
 * nothing left behind. */
int cli_make_user_copy(cli_entries *l, const cli_entry *e, cli_user_copy *copy);

/* The copy's path, to be shown. */
void cli_user_copy_path(const cli_entries *l, const cli_user_copy *copy, char (&out)[zu::entry_path_size]);

/* Removes the copy again, with the rights it was made with, as long as its
 * name still holds the file made. */
void cli_remove_user_copy(const cli_entries *l, const cli_user_copy *copy);

/* Whether the listing has a user autostart directory to make a copy in;
 * when not, says so for the entry of that name on standard error. */
bool cli_user_dir_known(const cli_entries *l, std::string_view name);

/* Makes the user's copy of the system entry e (cli_make_user_copy) and
 * rewrites it with the text edit makes (cli_edit_entry), with the user
 * directory's owner's rights; *copy and path say where. Unless the
 * rewrite was done, the copy is removed again: cli_edit_failed (said on
 * standard error) also when no copy could be made. */
cli_edit_result cli_edit_user_copy(cli_entries *l, const cli_entry *e, cli_edit_fn edit, void *ctx, cli_user_copy *copy,
                                   char (&path)[zu::entry_path_size]);
