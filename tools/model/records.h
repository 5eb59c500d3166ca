/* SPDX-License-Identifier: MIT */
/*
 * Each entry's record in JSON, for machines: the five members of the
 * library's listing first, with the same names and meaning (id, source,
 * name, command, enabled), then scope, path, overridden_by (a path or
 * null), switched_for ({"off": [desktops], "on": [desktops]}: those its
 * file switches it off for, and those it names as the only ones on; null
 * when it switches it for none), starts (true, false, or null when it depends on what the tool
 * can't settle) and why (the reasons, in full), for the starter whose
 * answer is the entry's own; then starter (its name, and why it is the
 * one), how (who starts it, or null), unit (systemd's unit, or null) and,
 * when every starter is asked for, starters: each one's name, starts, why,
 * how and unit; then exec (the whole first Exec value, of which command is
 * the library's cut, when the listing kept it: keep_exec); then delay
 * ({"seconds": N or null, "key": ..., "honoured": true, false or null})
 * and phase ({"value": ..., "key": ..., "honoured": ...}), each null when
 * the file has no such key, for the starter whose answer is the entry's
 * own (each of starters has delay_honoured and phase_honoured where the
 * file has the keys); and, for an
 * entry that an app's sandbox wrote (written_by.h), written_by: {"kind":
 * "flatpak", "portal" or "snap", "app": its id, "installed": true or false
 * for a Flatpak app, else null}. An entry no sandbox wrote has no
 * written_by. Records asked with the manager's state (cli_records_state)
 * have, before written_by, state: null when no systemd user manager
 * answers, else
 * {"unit", "load_state", "active_state", "sub_state", "result",
 * "main_pid", "exec_main_pid", "exit_status", "signal", "active_enter",
 * "inactive_enter", "exec_main_start", "exec_main_exit" (microseconds
 * since the epoch), "hint", "why"}, each null where the manager has no
 * such value; why says why there is no unit's state.
 *
 * The records are written as they are added, as one JSON array: compact,
 * or indented by two spaces as yyjson indents; each string as yyjson writes
 * it, ill-formed UTF-8 shown as U+FFFD as the library shows it.
 */
#pragma once

#include "model/entries.h"

#include "util/owned.h"

#include <cstddef>
#include <cstdio>

struct cli_manager;

struct cli_records {
    FILE *out;
    bool pretty;
    const cli_question *question;
    size_t count;
    zu_json_mut_doc_ptr doc;  /* for the one string value written at a time */
    yyjson_mut_val *string;
    bool with_state;          /* each record ends with the unit's state */
    cli_manager *manager;     /* asked for it; nullptr or one with no bus when none answers */
};

/* An array of records to be written to out. False when memory can't be
 * had. */
bool cli_records_begin(cli_records *r, FILE *out, bool pretty, const cli_question *q);

/* Each record from now on ends with the state of its unit, as the
 * manager m says it. */
void cli_records_state(cli_records *r, cli_manager *m);

/* Writes e's record, its decision as kept (every reason). False when a
 * value can't be written. */
bool cli_records_add(cli_records *r, const cli_entries *l, const cli_entry *e);

/* Ends the array and the line. */
void cli_records_end(cli_records *r);
