/* SPDX-License-Identifier: MIT */
/* Replacing an entry file's content without ever losing it. */
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

/* What a file looked like when it was read. Any difference later means that
 * someone else wrote it (or put another file in its place) meanwhile. */
struct zu_file_seen {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    struct timespec ctime;
};

void zu_file_seen_of(const struct stat *st, zu_file_seen *seen);

/*
 * "Is this still the file I read?", asked in its two halves at the moment
 * before a decision is acted on; each caller says which window it closes.
 */
/* 1 when fd's file still looks as *seen: nobody wrote it meanwhile. */
int zu_fd_unchanged(int fd, const zu_file_seen *seen);
/* 1 when `name` in dir_fd (a link not followed) is still the file dev/ino:
 * nobody renamed another file over it or took it away. */
int zu_name_is(int dir_fd, const char *name, dev_t dev, ino_t ino);

enum {
    zu_replace_failed = 0,   /* nothing changed; errno says why */
    zu_replace_done = 1,     /* the new text is in place */
    zu_replace_changed = 2,  /* the file changed since it was read: nothing done */
    zu_replace_in_place = 3, /* (rename only) the file can only be rewritten in place: nothing done */
};

/* How zu_replace_at may write. */
enum {
    zu_replace_any_way = 0,     /* by rename where it can, else in place */
    zu_replace_rename_only = 1, /* by rename alone: for a writer without the file's lock, whom the
                                 * checks of what was read and of the name protect only across a
                                 * rename */
};

/*
 * Replaces the content of the regular file `name` in the directory dir_fd.
 * fd is open on that file (for reading and writing) and was read whole into
 * old[0..old_len) when it looked like *seen. When the directory allows it,
 * the new text goes into a temporary file beside it, with the original's
 * owner, mode and extended attributes (access control lists and security
 * labels among them), which is flushed and renamed over the name, and the
 * directory flushed after. Otherwise (a directory that can't be written, an
 * owner or attribute that can't be given, several hard links) the file is
 * rewritten in place, its space reserved first and the old text put back if
 * the write fails; with `how` zu_replace_rename_only it is not, and the
 * result is zu_replace_in_place. Just before the rename or the first write,
 * the file and the name are checked against *seen. Returns one of the
 * values above; on zu_replace_failed, errno is what the failing call left,
 * whatever the cleanup after it did.
 */
int zu_replace_at(int dir_fd, const char *name, int fd, const zu_file_seen *seen, const void *old, size_t old_len,
                  const void *data, size_t len, int how);

/*
 * Replaces the symbolic link `name` in dir_fd (as *link_st describes it) by
 * a regular file holding data, owned by the caller (its file-system
 * identity, which read the target), with the
 * permission bits `mode` and no access control list. The link's target is
 * never written; target_fd is open on it and *target_seen is what it looked
 * like when it was read. Needs write access to the directory. Returns one of
 * the values above, errno set on zu_replace_failed as for zu_replace_at.
 */
int zu_replace_link_at(int dir_fd, const char *name, const struct stat *link_st, mode_t mode, int target_fd,
                       const zu_file_seen *target_seen, const void *data, size_t len);

/* As for a replace, 0 is a failure that left nothing behind and 1 is done. */
enum {
    zu_create_no_file = 0, /* no file could be made in the directory */
    zu_create_done = 1,    /* the file is at its name */
    zu_create_no_write = 2,/* it could not be written or flushed */
    zu_create_no_name = 3, /* it could not be named; EEXIST: the name is taken */
};

/*
 * Creates the new file `name` in dir_fd holding data, never replacing a
 * file there: the text goes into a temporary file of the mode given (less
 * the umask, as for any new file), which is flushed and then given the
 * name only if nothing has it, and the directory flushed. *made is the new
 * file's status. Returns one of the values above, errno set on failure,
 * with nothing left behind.
 */
int zu_create_new_at(int dir_fd, const char *name, mode_t mode, const void *data, size_t len, struct stat *made);
