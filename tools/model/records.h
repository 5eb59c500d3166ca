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
 * written_by.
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

struct cli_records {
    FILE *out;
    bool pretty;
    const cli_question *question;
    size_t count;
    zu_json_mut_doc_ptr doc;  /* for the one string value written at a time */
    yyjson_mut_val *string;
};

/* An array of records to be written to out. False when memory can't be
 * had. */
bool cli_records_begin(cli_records *r, FILE *out, bool pretty, const cli_question *q);

/* Writes e's record, its decision as kept (every reason). False when a
 * value can't be written. */
bool cli_records_add(cli_records *r, const cli_entries *l, const cli_entry *e);

/* Ends the array and the line. */
void cli_records_end(cli_records *r);
