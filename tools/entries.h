/* SPDX-License-Identifier: MIT */
/*
 * The entries as the tool shows them: the library's listing, each entry
 * placed in its directory (path, scope, the user entry that overrides a
 * system one), sorted so that rows stay put, and found again from what a
 * person types.
 *
 * The listing comes from bolvi_list() as it is. Where each entry lives is
 * worked out with the library's own directory rules and id hash (linked in
 * from its internals), by hashing the paths of the directories' files until
 * each id of the listing is met.
 */
#pragma once

#include "util/users.h"

#include <cstddef>
#include <string_view>

struct stat;
struct yyjson_doc;
struct zu_buf;

enum cli_scope { cli_scope_user, cli_scope_system, cli_scope_unknown };

constexpr size_t cli_path_size = 4096;
/* A case-folded name: names are at most 63 bytes, and folding changes a
 * character by a few bytes at most. */
constexpr size_t cli_sort_key_size = 512;

struct cli_entry {
    std::string_view id;      /* the listing's texts, in its document */
    std::string_view source;
    std::string_view name;
    std::string_view command;
    bool enabled;
    cli_scope scope;
    const char *path;         /* "" when the file was not found again */
    const char *file;         /* the file name within path */
    const cli_entry *overridden_by; /* the user entry of the same file name */
    const char *sort_key;     /* the name case-folded, for the order */
};

struct cli_entries {
    yyjson_doc *doc;
    cli_entry *items;         /* malloc'ed, count of them, sorted */
    size_t count;
    char *paths;              /* malloc'ed, cli_path_size per entry */
    char *sort_keys;          /* malloc'ed, cli_sort_key_size per entry */
    char user_dir[cli_path_size]; /* "" when there is none */
};

/* Asks the library for the listing and places each entry. On failure says
 * why on standard error and returns 0 with *l empty. */
int cli_entries_load(cli_entries *l);

/* The same from a listing text already in hand (bolvi_list's). */
int cli_entries_from_text(cli_entries *l, const char *text);

void cli_entries_free(cli_entries *l);

/* "on", "off" or "overridden". */
const char *cli_entry_state(const cli_entry *e);

const char *cli_scope_name(cli_scope s);

/* What an ENTRY argument names. Returns the entry, or nullptr after saying
 * why on standard error: several candidates (one line each, with scope and
 * path) or none (with the closest names). *as_id is set instead when arg has
 * the form of an id that the listing lacks: the library is then asked. */
const cli_entry *cli_resolve(const cli_entries *l, const char *arg, bool *as_id);

/* Reads the entry file at path whole into buf, as the library reads an
 * entry: a regular file, or one that a link leads to, nothing else ever
 * opened, at most zu::entry_file_max bytes; its status into *st when st is
 * given. A file of the user directory is
 * read by a caller that has taken on that directory's owner's identity
 * (util/identity.h). 1 on success; 0 with errno set. */
int cli_read_entry_file(const char *path, zu_buf *buf, struct stat *st);

/* Reads e's file whole into buf, a file of the user directory with its
 * owner's rights. 1 on success; 0 with what went wrong in error (size
 * bytes): "its file was not found again", "cannot read 'PATH': ...". */
int cli_entry_text(const cli_entry *e, zu_buf *buf, char *error, size_t size);

/* Room for the name of the user directory's owner in a message: any name
 * the password database can give. */
constexpr size_t cli_owner_name_size = zu::user_name_size;

/* A user's name for messages, else the number. */
void cli_user_name(uid_t uid, char *out, size_t size);

/* The name of the user directory's owner, for messages: the user's name,
 * else the number, else "?". Asked while no identity is taken on. */
void cli_user_dir_owner_name(char *out, size_t size);

/* Room for why the user directory's owner's rights can't be had. */
constexpr size_t cli_refusal_size = 2 * cli_owner_name_size + 96;

/* Why a privileged caller may not work under the user directory, for a
 * message that says what could not be done and then this: "the rights of
 * its owner, user NAME, can't be taken on", or why no one owner can be
 * named. */
void cli_user_dir_refusal(char *out, size_t size);
