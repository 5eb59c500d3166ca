/* SPDX-License-Identifier: MIT */
/*
 * Each entry's record in JSON, for machines: the five members of the
 * library's listing first, with the same names and meaning (id, source,
 * name, command, enabled), then scope, path, overridden_by (a path or
 * null), starts (true, false, or null when it depends on what the tool
 * can't settle) and why (the reasons, in full).
 */
#pragma once

#include "starts.h"

#include "util/owned.h"

#include <cstdio>

struct cli_records {
    zu_json_mut_doc_ptr doc;
    yyjson_mut_val *array;
};

/* An empty array of records. False when memory can't be had. */
bool cli_records_init(cli_records *r);

/* Adds e's record. False when memory can't be had. */
bool cli_records_add(cli_records *r, const cli_entry *e, const cli_decision *d);

/* Writes the array and a line feed, indented when pretty. False after
 * saying why on standard error. */
bool cli_records_write(const cli_records *r, FILE *out, bool pretty);
