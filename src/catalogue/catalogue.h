/* SPDX-License-Identifier: MIT */
/*
 * The catalogue of entries: one walk over the autostart directories that
 * yields every name that may be an entry, deciding each rule of the file
 * system once, for the listing, the switch and the tool alike:
 *
 * - the directories, their order, and which one is the user's (dirs.h);
 * - a name is a candidate when it ends in ".desktop" (case matters) and
 *   the directory says it is a regular file, a link or of a type it does
 *   not tell (its joined path always fits zu::entry_path_size);
 * - dot-named files are candidates only when the walk is asked for them
 *   (the switch finds them by id; the listing leaves them out);
 * - the user directory is walked with its owner's rights (util/identity.h);
 *   where those can't be had it is left out, unless the walk is asked for
 *   such directories (the switch, which then refuses to write there);
 * - an entry is opened only when it is a regular file, and read whole up
 *   to zu::entry_file_max bytes.
 */
#pragma once

#include "catalogue/dirs.h"
#include "util/identity.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string_view>

struct zu_buf;

namespace zu {
constexpr std::string_view entry_suffix = ".desktop";
}

/* 1 when the name, n bytes long, ends in ".desktop" (case matters). */
inline bool zu_has_entry_suffix(const char *name, size_t n)
{
    return n >= zu::entry_suffix.size() &&
           memcmp(name + n - zu::entry_suffix.size(), zu::entry_suffix.data(), zu::entry_suffix.size()) == 0;
}

enum zu_scope { zu_scope_user, zu_scope_system };

/* A directory of the walk, open while its names are yielded. */
struct zu_entry_dir {
    const char *path;  /* as the directory list has it */
    size_t path_len;
    zu_scope scope;
    int fd;            /* the directory, open until the walk moves on */
    uint64_t prefix;   /* the path hash of path and "/" */
    bool refused;      /* its owner's rights can't be had: follow nothing */
    int refused_error; /* why: EACCES, or what kept a folder from being examined */
};

/* A name that may be an entry. */
struct zu_candidate {
    const zu_entry_dir *dir;
    const char *name;
    size_t name_len;
    unsigned char type; /* the directory's d_type: DT_REG, DT_LNK or DT_UNKNOWN */
    bool dot_named;
    uint64_t hash;      /* the path hash of the joined path, the id's */
};

enum {
    zu_walk_dot_names = 1,    /* yield dot-named files too */
    zu_walk_refused_dirs = 2, /* walk a user directory whose owner's rights
                                 can't be had, as itself */
};

struct zu_walk {
    zu_dir_list dirs;
    int count;
    int has_user;
    int next;
    unsigned flags;
    DIR *d;
    zu_entry_dir dir;
    zu_identity as_owner;
    bool identity_lost; /* the caller's identity could not all be put back */
};

/* Starts a walk with the zu_walk_ flags. Pair with zu_walk_end. */
void zu_walk_begin(zu_walk *w, unsigned flags);

/* The next candidate into *c; false after the last. A candidate and its
 * directory stay valid until the next call. While a candidate of the user
 * directory is in hand, the calling thread has that directory's owner's
 * rights (or is refused them: dir->refused). */
bool zu_walk_next(zu_walk *w, zu_candidate *c);

/* The user directory's path, whether or not it exists or is walked; ""
 * when there is none. */
const char *zu_walk_user_dir(const zu_walk *w);

/* Closes what is open and gives the caller's identity back; a walk run to
 * its end has done so already. Safe to call more than once. When any
 * give-back of the walk failed, w->identity_lost is set after: the call
 * must fail with zu::identity_lost_message. */
void zu_walk_end(zu_walk *w);

/* Ends the walk when the scope ends, whatever path leaves it. */
struct zu_walk_scope {
    zu_walk w;
    explicit zu_walk_scope(unsigned flags) { zu_walk_begin(&w, flags); }
    zu_walk_scope(const zu_walk_scope &) = delete;
    zu_walk_scope &operator=(const zu_walk_scope &) = delete;
    ~zu_walk_scope() { zu_walk_end(&w); }
};

/* Joins the candidate's directory and name into out
 * (zu::entry_path_size bytes; a candidate always fits). */
void zu_candidate_path(const zu_candidate *c, char *out);

/* Opens the entry `name` in dir_fd for reading when it is a regular file.
 * `type` is the directory's word on it: a DT_REG name is opened at once,
 * without following a link; anything else is reached without being opened
 * (a link followed, but not onto a pseudo file system), its type checked,
 * and only a regular file opened. -1 with errno when it is no entry to
 * read. */
int zu_entry_open(int dir_fd, const char *name, unsigned char type);

/* Reads what is left of the entry file fd into buf (kept between calls, so
 * a caller reading many allocates once). 1 on success; 0 with errno when it
 * can't be read or holds more than zu::entry_file_max bytes (EFBIG). A
 * switch reads to the very end, since it writes back what it read. */
int zu_entry_read(int fd, zu_buf *buf);

/* The same for a listing, which shows each file as one snapshot, and
 * reads several before it reads through them: the file's text is put onto
 * the end of what buf holds (on failure buf is left as it was). A read that
 * returns fewer bytes than asked ends the file (for a regular file only a
 * signal can cut a read short before its end, and a listing may be a
 * moment out of date anyway), so a file that fits in the room buf has left
 * takes one read, not two. */
int zu_entry_read_listed(int fd, zu_buf *buf);
