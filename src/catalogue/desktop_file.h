/* SPDX-License-Identifier: MIT */
/* Reading desktop-entry files: name, command and hidden state, the
 * rewrite that switches an entry, and the one that sets keys. */
#pragma once

#include <cstddef>
#include <string_view>

#include "util/buf.h"

namespace zu {
constexpr std::size_t name_max = 63;      /* bytes of a Name= value */
constexpr std::size_t command_max = 63;   /* bytes of an Exec= value */
constexpr std::size_t name_size = 512;    /* name buffer, base-name fallback */
constexpr std::size_t command_size = 64;
}

/*
 * The line format, shared by everything below: a leading byte-order mark is
 * skipped, the text ends at its first NUL (or after len bytes), runs of CR
 * and LF are one break, and leading blanks (spaces and tabs) are skipped, on
 * every line and for every key, as most desktops skip them. A line
 * beginning with "[" opens a group; the main group is "[Desktop Entry]"
 * (trailing blanks aside), and the lines before any group count as the main
 * group's. A key line is the key, any spaces or tabs, "=", any spaces or
 * tabs, and the value.
 */

struct zu_desktop_info {
    char name[zu::name_size];
    char command[zu::command_size];
    size_t name_len;    /* bytes of name before its NUL */
    size_t command_len; /* bytes of command before its NUL */
    int hidden;
    /* The whole value that command is the cut of, in the text scanned;
     * NULL and 0 when there is none. */
    const char *exec;
    size_t exec_len;
};

/* Name, command and hidden state of the text, in one pass, taken from the
 * main group: the last "Name" line and the first "Exec" line with a value,
 * each cut at 63 bytes on a character boundary, and the last "Hidden" line
 * whose value is a decimal number in scanf form (non-zero is hidden) or the
 * word true or false. When there is no name, the base name of path is used
 * if it is shorter than 512 bytes. The lengths are the fields' own. The
 * first Exec value is also given whole, where it stands in the text. */
void zu_desktop_scan(const char *text, size_t len, const char *path, zu_desktop_info *info);

/* The ways the scan can find line breaks: the same reading from each.
 * zu_desktop_scan takes the fastest this build and processor have; the
 * others stay reachable, so that tests hold every one to the same results
 * on any machine. */
enum zu_line_finder { zu_finder_portable, zu_finder_sse2, zu_finder_avx2 };

/* 1 when this build and this processor have the finder. */
int zu_desktop_scan_has(zu_line_finder finder);

/* zu_desktop_scan with the given finder, which must be there. */
void zu_desktop_scan_with(zu_line_finder finder, const char *text, size_t len, const char *path,
                          zu_desktop_info *info);

/* 1 when every desktop already reads the state `hidden` from the text, so a
 * switch to it may leave the file alone: the main group's lines hold
 * exactly one "Hidden" key line, standing after an exact "[Desktop Entry]"
 * line and reading exactly "Hidden=true" (hidden) or "Hidden=false"; or,
 * for the shown state, no "Hidden" key line at all; and the text does not
 * begin with a byte-order mark. */
int zu_desktop_in_state(const char *text, size_t len, int hidden);

/* Rewrites text in normal form with exactly one "Hidden=true" (hidden) or
 * "Hidden=false" line directly after the first main-group header, putting a
 * header in front when there is none; every "Hidden" key line of the input,
 * in any group, indented or not, is dropped. 1 and out
 * filled on success; 0 when memory can't be had, out left empty. */
int zu_desktop_rewrite(const char *text, size_t len, int hidden, zu_buf *out);

/* A key that zu_desktop_set_keys sets, or removes. */
struct zu_desktop_change {
    std::string_view key;   /* not empty, no blank, "=", line break or NUL in it, not begun by "#" or "[" */
    std::string_view value; /* as the file is to hold it (string escapes applied): no line break or NUL */
    bool remove;            /* every line of the key goes instead */
};

/*
 * Sets or removes keys of the main group (as the reading above takes it),
 * keeping every other byte of the text as it was: other keys, localized
 * keys such as Name[de] (a key of its own), comments, blank lines, other
 * groups, the line breaks, a byte-order mark, and whatever follows a NUL.
 * A key that the main group has is written as "KEY=VALUE" in place of its
 * first line (indented or not, blanks around its "=" or not), that line's
 * break kept, and its other lines there go, each with one break; a key it
 * lacks is added after the last line of the first [Desktop Entry] group
 * that is neither empty nor a comment (when there is no such header, one
 * is put first, after any byte-order mark, and the key goes after the last
 * such line before any group), in the order of the changes, each ended by
 * the text's own first line break ("\n" when it has none). A key to be
 * removed loses every line of it in the main group; when that leaves at the
 * start of a text that had no byte-order mark a line that begins with one,
 * an empty line goes first, so that no reader skips it there. The text is
 * out as it was when nothing is to change. 1 and out filled on success; 0 when
 * memory can't be had, out left empty.
 */
int zu_desktop_set_keys(const char *text, size_t len, const zu_desktop_change *changes, size_t n, zu_buf *out);

/* Calls each(ctx, line, n) for every line of the main group, in order, as
 * the reading above takes them: the lines before any group, and each
 * "[Desktop Entry]" header with the lines under it, leading blanks skipped,
 * empty lines left out, up to the break (trailing blanks kept). Comment
 * lines before the first header belong to no group and are left out. For
 * a reader that shows what the library reads. */
void zu_desktop_main_lines(const char *text, size_t len, void (*each)(void *ctx, const char *line, size_t n),
                           void *ctx);

/* A key asked of zu_desktop_keys (or zu_desktop_read), and what the text
 * gives for it. */
struct zu_desktop_key {
    std::string_view key; /* asked for: no blank or "=" in it */
    const char *value;    /* the value of the last line of the key, NULL when no line has it */
    size_t value_len;
    const char *first;    /* the value of the first line of the key, NULL when none */
    size_t first_len;
    unsigned lines;       /* how many lines have the key */
    unsigned before;      /* zu_desktop_read: how many lines before any header have it (in no group) */
};

/* The values of the main group's lines of the keys asked for, in one pass
 * over its lines as the reading above takes them (zu_desktop_main_lines):
 * a key line is the key, any spaces or tabs, "=", any spaces or tabs, and
 * the rest of the line, its value (trailing blanks kept); header and
 * comment lines are no key lines. The last line of a key wins; the first
 * and the count are kept too. Each keys[i].value points into text, or is
 * NULL when no line has keys[i].key. The keys asked for are best few: each
 * line is held to each of them. */
void zu_desktop_keys(const char *text, size_t len, zu_desktop_key *keys, size_t n);

/* What zu_desktop_read learns of a text's lines besides the keys: what the
 * readers of the desktops differ on when a file is odd. */
struct zu_desktop_shape {
    bool bom;                 /* the text begins with a byte-order mark */
    unsigned headers;         /* the group's header lines */
    bool header_first_line;   /* the group's first header is the text's first line */
    bool group_first;         /* the text's first header is the group's */
    bool lines_before;        /* key lines before any header */
    bool stray_lines;         /* lines, in any group or before one, that are no key line, header or comment */
    bool ill_formed_keys;     /* key lines, in any group or before one, that are not valid UTF-8 */
};

/* The keys of one group, `group` (a name, as "Desktop Entry"), in one pass
 * over every line of the text: the reading of a starter, which takes a
 * group only under its header. Lines as the format above reads them, but
 * the lines before any header belong to no group, and a group is only the
 * lines under a header of exactly its name (blanks around the line aside).
 * Key lines as zu_desktop_keys reads them; a comment line begins with "#".
 * *shape, when given, is filled in the same pass. */
void zu_desktop_read(const char *text, size_t len, std::string_view group, zu_desktop_key *keys, size_t n,
                     zu_desktop_shape *shape);

/* The value of the main group's last line of `key`, as zu_desktop_keys
 * gives it. As much of it as fits is copied into out (size bytes,
 * NUL-terminated; nothing when size is 0). Returns the value's whole
 * length in bytes, or -1 when no line of the main group has the key. */
long zu_desktop_get(const char *text, size_t len, const char *key, char *out, size_t size);

/* 1 when a Hidden line's value (n bytes) is one the scan takes, with the
 * state it says in *hidden: a decimal number in scanf form (non-zero is
 * hidden) or the word true or false, spaces or tabs after it; 0 when the
 * scan passes the line over. */
int zu_desktop_hidden_value(const char *value, size_t n, int *hidden);
