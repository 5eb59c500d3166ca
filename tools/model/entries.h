/* SPDX-License-Identifier: MIT */
/*
 * The entries as the tool shows them: one record per entry file, each file
 * read once.
 *
 * One walk of the library's catalogue (catalogue/catalogue.h) meets
 * every file the library lists, in the same directories, by the same rules
 * and with the same rights: the user directory with its owner's. Each file
 * is opened in its directory and read once, and the record keeps what the
 * commands need of it: its place (the directory, whose descriptor is kept
 * for the run, and the file's name), its scope and the hash of its path
 * (the id), the library's own reading of its name, command and state
 * (zu_desktop_scan, the texts mended for JSON as the listing mends them),
 * and, when the command asks, the whole first Exec value that the command
 * is the cut of, whether it starts at login and why not
 * (starts.h), whether every desktop reads its state as it is listed, or its
 * text; for which desktops alone it is switched (desktop_switch.h); and
 * who wrote it, when its file says that an app's sandbox did
 * (written_by.h). The texts are in one arena; a record holds their offsets.
 *
 * A path is joined only to be shown: every file is reached again through
 * its directory's descriptor and its name.
 */
#pragma once

#include "model/starts.h"
#include "model/written_by.h"

#include "catalogue/dirs.h"
#include "util/buf.h"
#include "util/entry_id.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

enum cli_scope : unsigned char { cli_scope_user, cli_scope_system };

/* An offset or index that is none. */
constexpr uint32_t cli_none = UINT32_MAX;

/* A text of the arena. */
struct cli_text {
    uint32_t at;
    uint32_t len;
};

struct cli_entry {
    uint64_t hash;           /* the path hash: the id's */
    cli_text file;           /* the file's name in its directory */
    cli_text name;           /* as the listing gives them */
    cli_text command;
    cli_text exec;           /* the whole first Exec value, when kept; else the command */
    cli_text sort_key;       /* the name case-folded, for the order */
    cli_text text;           /* the file's text, when kept (at cli_none when not) */
    uint32_t reasons;        /* the packed decisions (entries.cpp), one per starter asked; cli_none when not decided */
    uint32_t overridden_by;  /* the user entry of the same file name, an index of items; cli_none */
    uint32_t seq;            /* where the walk met it */
    uint8_t dir;             /* its directory, an index of dirs */
    cli_scope scope;
    bool enabled;
    bool overrides;          /* a user entry that a system entry's file name is overridden by */
    bool settled;            /* every desktop reads its state as listed (when asked for) */
    cli_starts starts;       /* when decided: the answer of the starter whose answer is the entry's own */
    uint8_t kept;            /* the cli_decide_mode its reasons were kept in */
    cli_writer writer;       /* who wrote it, as its file says (written_by.h) */
    cli_installed installed; /* a Flatpak app's: whether it is still installed */
    cli_text app;            /* the writer's app, when there is one */
    uint8_t takes;           /* a user entry: the starters (bits of cli_starter_id) that read it in place of a
                              * system file of its name */
    /* When decided: the values of the delay and phase keys (at cli_none
     * when the file has no such key). */
    cli_text gnome_delay, mate_delay, gnome_phase, kde_phase;
    /* For which desktops its file switches it (model/desktop_switch.h):
     * the names it is off for, and those named as the only ones on, each
     * followed by ';'; both at cli_none when it is switched for none. */
    cli_text switched_off, switched_on;
};

/* A directory of the walk that holds entries, open for the run. */
struct cli_dir {
    int fd;
    cli_scope scope;
    uint64_t prefix;   /* the path hash of its path and "/" */
    cli_text path;
};

struct cli_entries {
    cli_entry *items;  /* sorted: the user's first, then by name */
    size_t count;
    size_t cap;
    zu_buf arena;
    cli_dir dirs[zu::dir_slots];
    int n_dirs;
    int user_index;    /* the user directory's index of dirs; -1 when it holds none of the entries */
    char user_dir[zu::dir_path_size]; /* the user directory's path, "" when there is none */
    /* The names in the user directory that may be entries but could not
     * be read: no entry of the listing, yet their paths have ids. */
    cli_text *unread;
    size_t n_unread;
    size_t unread_cap;
    size_t n_starters; /* the decisions each decided entry keeps */
};

/* How much of the start decision each entry keeps. */
enum cli_decide_mode : unsigned char {
    cli_decide_none,  /* nothing */
    cli_decide_cell,  /* the answer and the deciding reason's brief: a table's */
    cli_decide_all,   /* the answer and every reason */
};

struct cli_load_options {
    cli_decide_mode decide;      /* for every entry */
    const cli_question *question; /* the desktop and the starters decided for (when deciding) */
    /* The arguments of a command that names entries: each entry one of
     * them may name (resolve.h) is decided in full when decide_named, and
     * its text kept when keep_named_text. */
    char *const *named;
    int n_named;
    bool decide_named;
    bool keep_named_text;
    bool settled;                /* whether each entry's state is read alike by every desktop */
    bool keep_exec;              /* each entry's whole first Exec value, where the command is its cut */
};

/* The listing, each file read once, as the options ask. On failure says
 * why on standard error and returns 0 with *l empty (still to be freed). */
int cli_entries_load(cli_entries *l, const cli_load_options *o);

void cli_entries_free(cli_entries *l);

/* The arena's text. */
inline std::string_view cli_text_of(const cli_entries *l, cli_text t)
{
    return std::string_view(l->arena.data + t.at, t.len);
}

/* NUL-terminated. */
inline const char *cli_str(const cli_entries *l, cli_text t)
{
    return l->arena.data + t.at;
}

/* The entry's file's text as the listing read it, when it was kept (the
 * entries a command names, when it asks); empty when not. */
inline std::string_view cli_entry_text(const cli_entries *l, const cli_entry *e)
{
    return e->text.at == cli_none ? std::string_view() : cli_text_of(l, e->text);
}

/* The entry's whole first Exec value, mended as the command is, when it
 * was kept (keep_exec); else the command, the library's cut of it. */
inline std::string_view cli_entry_exec(const cli_entries *l, const cli_entry *e)
{
    return cli_text_of(l, e->exec);
}

/* The entry's id, "xdg:" and its hash, into out; its text. */
std::string_view cli_entry_id(const cli_entry *e, char (&out)[zu::id_size]);

/* The path of the entry's file, to be shown, into out. */
void cli_entry_path(const cli_entries *l, const cli_entry *e, char (&out)[zu::entry_path_size]);

/* The descriptor of the entry's directory. */
int cli_entry_dir_fd(const cli_entries *l, const cli_entry *e);

/* The user entry read in e's place, or nullptr. */
const cli_entry *cli_overrider(const cli_entries *l, const cli_entry *e);

/* The system entry that the user entry u overrides, or nullptr. */
const cli_entry *cli_overridden(const cli_entries *l, const cli_entry *u);

/* "on", "off" or "overridden". */
const char *cli_entry_state(const cli_entry *e);

const char *cli_scope_name(cli_scope s);

/* The decision kept in full for e under the starter asked for at index k
 * of the set (every reason, their briefs left empty); false when none was. */
bool cli_entry_decision(const cli_entries *l, const cli_entry *e, size_t k, cli_decision *out);

/* e's cell for a table under the starter at index k of the set, into out,
 * from a decision kept for one. */
void cli_entry_cell(const cli_entries *l, const cli_entry *e, size_t k, char *out, size_t size);

/* The entry's delay or phase key (key_gnome_delay and key_mate_delay, or
 * key_gnome_phase and key_kde_phase) for the starter: the one it reads
 * when the file has both; key_count when the file has neither (or e was
 * not decided). *value is the key's value. */
cli_key cli_entry_timing(const cli_entries *l, const cli_entry *e, cli_timing_kind kind, cli_starter_id starter,
                         std::string_view *value);

/* Adds a directory of the user's own to dirs (one the walk met no entry
 * in, or made since): fd is then the table's. Its index, or -1 when the
 * table is full (fd is then closed). */
int cli_entries_add_user_dir(cli_entries *l, int fd);
