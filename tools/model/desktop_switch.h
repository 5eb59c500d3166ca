/* SPDX-License-Identifier: MIT */
/*
 * An entry switched on or off for one desktop alone: the keys every
 * starter reads, changed so that the named desktop's starter starts it (or
 * no longer does) and every other desktop's starter answers as before.
 * And the other way round: for which desktops an entry's file is switched
 * off, or named as the only ones on.
 *
 * The desktops are named as OnlyShowIn and NotShowIn name them (GNOME,
 * KDE, XFCE, LXQt, MATE, X-Cinnamon, ...).
 */
#pragma once

#include "catalogue/desktop_file.h"
#include "util/buf.h"

#include <cstddef>
#include <string_view>

/* The registered desktop names, for a hint and for completion. */
extern const char *const cli_known_desktops[];
extern const size_t cli_known_desktop_count;

enum cli_desktop_name_check : unsigned char {
    cli_desktop_name_ok,      /* a registered name, or a vendor's X- name */
    cli_desktop_name_bad,     /* empty, or holds ';', a blank, '=' or a control character */
    cli_desktop_name_unknown, /* none of the registered names; *near is the nearest, or nullptr */
};

cli_desktop_name_check cli_check_desktop_name(std::string_view name, const char **near);

/* The most keys one switch changes. */
constexpr size_t cli_switch_keys_max = 9;

enum cli_switch_result : unsigned char {
    cli_switch_changed,  /* the changes below make the new text */
    cli_switch_already,  /* the desktop's starter already answers so: nothing to change */
    cli_switch_refused,  /* the entry can't be switched for one desktop soundly; why says so */
};

/* What a switch changes in a text, and why when it can't. The values of
 * the changes are in `values`. */
struct cli_switch_plan {
    cli_switch_result result;
    zu_desktop_change changes[cli_switch_keys_max];
    size_t n;
    zu_buf values;
    const char *why; /* cli_switch_refused: what stands in the way */
    const char *note; /* a change: what it does beside, when it does more than asked; nullptr */
    bool hidden_for_all; /* a disable that leaves no desktop to start it: Hidden=true is written */
};

void cli_switch_plan_free(cli_switch_plan *p);

/* Plans switching the entry of text[0..len) on (on) or off for the desktop
 * `name` alone (a name cli_check_desktop_name takes). False when memory
 * can't be had. */
bool cli_plan_desktop_switch(const char *text, size_t len, std::string_view name, bool on, cli_switch_plan *p);

/* For which desktops the entry's text is switched: the names of its
 * NotShowIn and those whose own key switches it off (off), and the names
 * of its OnlyShowIn (on), each put in its buffer followed by ';' (each
 * once). False when it is switched for no desktop, with both left empty,
 * or when memory can't be had (*oom then true). */
bool cli_switched_for(const char *text, size_t len, zu_buf *off, zu_buf *on, bool *oom);
