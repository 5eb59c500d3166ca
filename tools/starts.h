/* SPDX-License-Identifier: MIT */
/*
 * Whether an entry starts at login, and why not: the rules that the
 * desktops' autostart starters apply to an entry, read from its file
 * through the library's line reader (zu_desktop_get), against a desktop
 * (XDG_CURRENT_DESKTOP, or the one asked for).
 *
 * Every rule that holds the entry back gives a reason. A rule the tool
 * can't settle on its own (a GSettings or KDE condition, a desktop when
 * none is set) makes the answer "depends", with the condition as written;
 * any rule that stops the entry makes it "no".
 */
#pragma once

#include "entries.h"

#include <cstddef>

enum cli_starts { cli_starts_no, cli_starts_yes, cli_starts_depends };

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

/* Decides for e, in l: reads its file (a user's file with its owner's
 * rights) and applies every rule. */
void cli_decide(const cli_entries *l, const cli_entry *e, const cli_desktop *d, cli_decision *out);

/* The same with e's file already read by the caller into text (read as
 * cli_entry_text reads it); text NULL when it could not be, error saying
 * why. */
void cli_decide_read(const cli_entries *l, const cli_entry *e, const cli_desktop *d, const struct zu_buf *text,
                     const char *error, cli_decision *out);

/* The same for a file's text in hand; config_dir is the user's
 * configuration directory ("" when there is none), where file conditions
 * look. */
void cli_decide_text(const cli_entry *e, const char *text, size_t len, const cli_desktop *d, const char *config_dir,
                     cli_decision *out);

/* "yes", "no" or "depends". */
const char *cli_starts_word(cli_starts s);

/* The table's cell: "yes", or the word and the first reason's brief
 * ("no: off", "depends: GSettings ..."). */
void cli_decision_cell(const cli_decision *dec, char *out, size_t size);

/* " under NAMES", or " (no desktop set)": where the answer holds. */
void cli_desktop_phrase(const cli_desktop *d, char *out, size_t size);
