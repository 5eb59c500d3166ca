/* SPDX-License-Identifier: MIT */
/*
 * Whether an entry starts at login, and why not, for a starter
 * (starters.h): its file read once by the library's reader
 * (zu_desktop_read, the [Desktop Entry] group under its header), then
 * held to each starter's row of rules, against a desktop (XDG_CURRENT_DESKTOP,
 * or the one asked for).
 *
 * Every rule that holds the entry back gives a reason. A rule the tool
 * can't settle on its own (a GSettings condition, a desktop when none is
 * set) makes the answer "depends", with the condition as written; any rule
 * that stops the entry makes it "no", whatever else depends. A note says
 * what the tool's listing and the starter read differently, and changes
 * nothing. When it starts, the answer says who starts it and how (the
 * unit, the phase).
 */
#pragma once

#include "model/programs.h"
#include "model/starters.h"

#include "catalogue/desktop_file.h"
#include "catalogue/dirs.h"

#include <cstddef>
#include <string_view>

/* A reason's verdict, or a decision's: a note is a reason of yes. */
enum cli_starts : unsigned char { cli_starts_no, cli_starts_yes, cli_starts_depends };

/* The desktop asked about: a colon list, as XDG_CURRENT_DESKTOP holds it;
 * "" when none is set. */
constexpr size_t cli_desktop_size = 512;
struct cli_desktop {
    char names[cli_desktop_size];
    bool given; /* by --desktop */
};

/* The desktop named by --desktop (given, even empty), else the one of the
 * environment. */
void cli_desktop_init(cli_desktop *d, const char *given);

constexpr size_t cli_reasons_max = 12;
constexpr size_t cli_reason_size = 1024;
constexpr size_t cli_brief_size = 96;
constexpr size_t cli_how_size = 512;
constexpr size_t cli_unit_size = 512;

struct cli_reason {
    cli_starts verdict;          /* no, depends, or yes for a note */
    char text[cli_reason_size];  /* in full */
    char brief[cli_brief_size];  /* a few words, for a table cell */
};

struct cli_decision {
    cli_starts starts;
    size_t count;
    char how[cli_how_size];      /* who starts it, and when, unless it does not start; "" when no one is named */
    char unit[cli_unit_size];    /* systemd's unit for it, when the generator makes one; "" */
    bool takes_place;            /* a user's file: the starter reads it in place of a system file of its name */
    cli_reason reasons[cli_reasons_max];
};

/* The keys the rules read, in one pass over an entry's text. */
enum cli_key : unsigned char {
    key_hidden,
    key_hidden_region, /* Hidden[ll_CC] */
    key_hidden_language, /* Hidden[ll] */
    key_type,
    key_exec,
    key_try_exec,
    key_only_show_in,
    key_not_show_in,
    key_x_only_show_in,
    key_x_not_show_in,
    key_gnome_enabled,
    key_gnome_hidden_under_systemd,
    key_gnome_phase,
    key_condition,
    key_kde_condition,
    key_kde_phase,
    key_systemd_skip,
    key_xfce_override,
    key_run_hook,
    key_lxqt_need_tray,
    key_lxqt_module,
    key_url,
    key_name,
    key_path,
    key_gnome_delay,
    key_mate_delay,
    key_count,
};

/* An entry's text as the rules read it: the keys and its shape. */
struct cli_reading {
    zu_desktop_key keys[key_count];
    zu_desktop_shape shape;
    bool utf8;  /* the whole text (to its first NUL) is valid UTF-8 */
};

/* What the rules look at beside the entry's own text: the desktop, the
 * session, the starters asked for, the user's configuration directory
 * (where file conditions look), the locale, and the programs looked for so
 * far. Every decision of a run is made with the same identity, the user
 * directory's owner's (programs.h). */
struct cli_rules {
    const cli_desktop *desktop;
    const cli_session *session;
    const cli_starter_set *starters;
    char config_path[zu::dir_path_size]; /* "" when there is none */
    const char *config_dir;              /* config_path, or "" while its owner's rights can't be had */
    char locale_region[32];              /* "de_DE" of LC_ALL, LC_MESSAGES or LANG; "" */
    char locale_language[16];            /* "de"; "" */
    bool locale_installed;               /* the C library has that locale */
    char hidden_region[48];              /* "Hidden[de_DE]", the keys asked for */
    char hidden_language[32];
    int xfce_a11y;                       /* StartAssistiveTechnologies: -1 not read yet */
    cli_programs programs;
};

void cli_rules_init(cli_rules *r, const cli_desktop *d, const cli_session *s, const cli_starter_set *set);
void cli_rules_free(cli_rules *r);

/* Reads an entry's text for the rules, in one pass. */
void cli_read_entry(const cli_rules *r, const char *text, size_t len, cli_reading *out);

/* An entry as it is decided: its text read, its place, its state as listed,
 * the user's file of its name if there is one, and, for a user's file,
 * the system file beneath it. */
struct cli_entry_input {
    const cli_reading *reading;
    bool enabled;
    const char *file;              /* its name in its directory */
    const char *dir;               /* the directory's path */
    bool system;
    const char *overridden_by;     /* the user's file of the same name, or nullptr */
    unsigned overrider_takes;      /* the starters (bits of cli_starter_id) that read that file in this one's place */
    const cli_reading *beneath;    /* a user's file: the system file of its name, or nullptr */
};

/* What a command that decides asks about: the desktop, the session as it
 * was found, and the starters to answer for. */
struct cli_question {
    cli_desktop desktop;
    cli_session session;
    cli_starter_set starters;
    bool starter_given; /* one starter, named by --starter */
};

/* Why the starter whose answer is the entry's own is that one. */
const char *cli_question_why(const cli_question *q);

/* From --desktop and --starter (nullptr when not given); false when
 * --starter names no starter. */
bool cli_question_init(cli_question *q, const char *desktop, const char *starter);

/* Decides for the entry under the starter `starter`. */
void cli_decide(cli_rules *r, const cli_entry_input *in, cli_starter_id starter, cli_decision *out);

/* The endings that the rules' reason texts share, longest first: a reason
 * kept for later is its own part and the number of its ending (entries.h),
 * so that many entries' reasons take little room. A text that ends in none
 * of them is kept whole. */
extern const char *const cli_reason_endings[];
extern const size_t cli_reason_ending_count;

/* An entry's start delay or phase, and whether a starter honours it. */
enum cli_timing_kind : unsigned char { cli_timing_delay, cli_timing_phase };
constexpr size_t cli_honour_size = 192;
struct cli_honour {
    cli_starts honoured;             /* yes, no, or depends when it is the desktop's to say */
    char text[cli_honour_size];      /* what the starter does with it */
};

/* What the starter does with the delay key (key_gnome_delay or
 * key_mate_delay) or the phase key (key_gnome_phase or key_kde_phase) of
 * the value given. */
void cli_honours(cli_starter_id starter, cli_key key, std::string_view value, cli_honour *out);

/* The key's name, as the rules read it. */
std::string_view cli_key_name(cli_key key);

/* "yes", "no" or "depends". */
const char *cli_starts_word(cli_starts s);

/* The reason a table cell gives: the first of the kind that decided;
 * nullptr for a decision with none. */
const cli_reason *cli_deciding_reason(const cli_decision *dec);

/* The table's cell: "yes", or the word and the deciding reason's brief
 * ("no: off", "depends: GSettings ..."; "?" when there is none). */
void cli_starts_cell(cli_starts starts, const char *brief, char *out, size_t size);

/* " under NAMES", or " (no desktop set)": where the answer holds for the
 * starter (a starter of a fixed name holds to its own). */
void cli_desktop_phrase(const cli_desktop *d, cli_starter_id starter, char *out, size_t size);
