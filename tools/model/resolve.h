/* SPDX-License-Identifier: MIT */
/*
 * What a person types to name an entry: an id, a name, or a file name with
 * or without ".desktop", in any case when only one entry has it; and the
 * closest names when none does.
 */
#pragma once

#include "model/entries.h"

/* What an ENTRY argument names. Returns the entry, or nullptr after saying
 * why on standard error: several candidates (one line each, with scope and
 * path) or none (with the closest names). *as_id is set instead when arg has
 * the form of an id that the listing lacks: the library is then asked. */
const cli_entry *cli_resolve(const cli_entries *l, const char *arg, bool *as_id);

/* Says on standard error why an argument of the form of an id names no
 * entry of the listing: its id is malformed, in the library's words, or
 * no entry has it. */
void cli_say_not_listed(const char *arg);

/* Whether arg could name e in one of the ways above, overrides aside: the
 * entries a command may act on, known before the whole listing is. */
bool cli_may_name(const cli_entries *l, const cli_entry *e, const char *arg);
