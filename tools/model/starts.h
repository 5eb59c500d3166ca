/* SPDX-License-Identifier: MIT */
/*
 * Whether an entry starts at login, and why not: the rules that the
 * desktops' autostart starters apply to an entry, read from its file in one
 * pass of the library's reader (zu_desktop_keys), against a desktop
 * (XDG_CURRENT_DESKTOP, or the one asked for).
 *
 * Every rule that holds the entry back gives a reason. A rule the tool
 * can't settle on its own (a GSettings or KDE condition, a desktop when
 * none is set) makes the answer "depends", with the condition as written;
 * any rule that stops the entry makes it "no".
 */
#pragma once

#include "model/programs.h"

#include "catalogue/dirs.h"

#include <cstddef>

enum cli_starts : unsigned char { cli_starts_no, cli_starts_yes, cli_starts_depends };

/* The desktop asked about: a colon list, as XDG_CURRENT_DESKTOP holds it;
 * "" when none is set. */
constexpr size_t cli_desktop_size = 512;
struct cli_desktop {
    char names[cli_desktop_size];
};

/* The desktop named by --desktop (given, even empty), else the one of the
 * environment. */
void cli_desktop_init(cli_desktop *d, const char *given);

constexpr size_t cli_reasons_max = 10;
constexpr size_t cli_reason_size = 1024;
constexpr size_t cli_brief_size = 96;

struct cli_reason {
    cli_starts verdict;          /* no, or depends */
    char text[cli_reason_size];  /* in full */
    char brief[cli_brief_size];  /* a few words, for a table cell */
};

struct cli_decision {
    cli_starts starts;
    size_t count;
    cli_reason reasons[cli_reasons_max];
};

/* What the rules look at beside the entry's own text: the desktop, the
 * user's configuration directory (where file conditions look), and the
 * programs looked for so far. Every decision of a run is made with the
 * same identity, the user directory's owner's (programs.h). */
struct cli_rules {
    const cli_desktop *desktop;
    char config_path[zu::dir_path_size]; /* "" when there is none */
    const char *config_dir;              /* config_path, or "" while its owner's rights can't be had */
    cli_programs programs;
};

void cli_rules_init(cli_rules *r, const cli_desktop *d);
void cli_rules_free(cli_rules *r);

/* Decides for an entry whose file's text is text (len bytes), listed as
 * enabled or not. overridden_by, when given, is the path of the user's
 * entry that is read in its place: the text is then not looked at. */
void cli_decide(cli_rules *r, const char *text, size_t len, bool enabled, const char *overridden_by,
                cli_decision *out);

/* The endings that the rules' reason texts share, longest first: a reason
 * kept for later is its own part and the number of its ending (entries.h),
 * so that many entries' reasons take little room. A text that ends in none
 * of them is kept whole. */
extern const char *const cli_reason_endings[];
extern const size_t cli_reason_ending_count;

/* "yes", "no" or "depends". */
const char *cli_starts_word(cli_starts s);

/* The reason a table cell gives: the first of the kind that decided;
 * nullptr for a decision with none. */
const cli_reason *cli_deciding_reason(const cli_decision *dec);

/* The table's cell: "yes", or the word and the deciding reason's brief
 * ("no: off", "depends: GSettings ..."; "?" when there is none). */
void cli_starts_cell(cli_starts starts, const char *brief, char *out, size_t size);

/* " under NAMES", or " (no desktop set)": where the answer holds. */
void cli_desktop_phrase(const cli_desktop *d, char *out, size_t size);
