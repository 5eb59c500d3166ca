/* SPDX-License-Identifier: MIT */
/* The lines that tell a unit's state, as status and show give them. */
#pragma once

#include "model/entry_units.h"

#include <cstdio>

/* The most lines of a unit's log that status shows. */
constexpr int unit_log_lines = 10;

/* "active:", "process:", "hint:" (and "why:" when there is no state), each
 * after indent, labels of nine columns. */
void put_unit_lines(FILE *out, const cli_entry_unit *u, const char *indent);

/* "log:" and the last lines of the unit's log, or why there are none. */
void put_unit_log(FILE *out, const char *unit, const char *indent);
