/* SPDX-License-Identifier: MIT */
/*
 * What the session's systemd user manager has of an entry: the unit that
 * systemd's XDG autostart generator makes of it (as the start decision
 * names it), and that unit's state (units.h); or, when there is none, why:
 * no manager runs, the session's entries are started by another starter,
 * the generator makes no unit of it (the rule that skips it), or the
 * manager has not seen the entry yet.
 */
#pragma once

#include "model/entries.h"
#include "model/units.h"

struct cli_entry_unit {
    char unit[cli_unit_size];       /* the generator's unit; "" when it makes none */
    bool asked;                     /* the manager was asked about it, and answered: state */
    cli_unit_state state;
    char why[2 * cli_reason_size];  /* when there is no state: why; "" else */
};

/* The unit of e and its state. m is the manager (m->bus nullptr when none
 * answers; m itself nullptr when none was looked for). The entry's
 * decision must be kept in full (cli_decide_all) for the starters of q. */
void cli_entry_unit_find(cli_manager *m, const cli_entries *l, const cli_entry *e, const cli_question *q,
                         cli_entry_unit *out);

/* The words a person reads for the state: "active (running)",
 * "failed (exit-code)", "inactive (dead)"; "no unit" when there is none. */
void cli_entry_unit_words(const cli_entry_unit *u, char *out, size_t size);
