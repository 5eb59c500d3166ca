/* SPDX-License-Identifier: MIT */
/*
 * The user's own copy of a system entry: the system file's text under the
 * same file name in the user's autostart directory, which then counts for
 * that user in place of the system file.
 *
 * The copy, and any directory it needs, are made with the rights of the
 * user directory's owner (util/identity.h): root working for a user makes
 * exactly what that user could make, and what it makes is that user's.
 * The system file is read as the caller.
 */
#pragma once

#include "entries.h"

#include <sys/types.h>

struct cli_user_copy {
    char path[cli_path_size];
    dev_t dev; /* the file made, to know it again */
    ino_t ino;
};

/* Room for what cli_as_whom writes. */
constexpr size_t cli_whom_size = cli_owner_name_size + 16;

/* " as user NAME" while the owner's identity is on (how is what
 * zu_user_dir_enter returned), else "": what a message about a refused
 * access adds. */
void cli_as_whom(const struct zu_identity *id, int how, char *out, size_t size);

/* Opens the user directory `dir` (with the rights in force), made with its
 * missing parents (0700) first when it is not there. The descriptor, or
 * -1 after saying why on standard error; whom as cli_as_whom gives it. */
int cli_open_user_dir(const char *dir, const char *whom);

/* An entry name in the directory that differs from `file` only in case:
 * ids hash the path with A-Z read as a-z, so its id would be file's.
 * 1 and its name in twin (twin_size bytes); 0 when there is none; -1 with
 * errno when the directory can't be read. */
int cli_find_twin(int dir_fd, const char *file, char *twin, size_t twin_size);

/* Copies the file at `from` to `file` in `dir` (made when missing, 0700),
 * as a new file (util/safe_write.h) of the system file's permission bits
 * without the execute ones, read and write for its owner, less the umask,
 * never replacing anything already there. Refused,
 * with nothing written, when dir holds a file whose name differs from
 * `file` only in case (its path would have the copy's id). Fills *copy.
 * Returns 1 on success; 0 after saying why on standard error, with nothing
 * left behind. */
int cli_make_user_copy(const char *from, const char *dir, const char *file, cli_user_copy *copy);

/* Removes the copy again, with the rights it was made with, as long as its
 * name still holds the file made. */
void cli_remove_user_copy(const cli_user_copy *copy);
