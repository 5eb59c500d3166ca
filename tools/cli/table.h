/* SPDX-License-Identifier: MIT */
/* The listing as a table: STATE, NAME, SCOPE, COMMAND, ID, STARTS, or in
 * place of STARTS a column for each starter asked for; and, after SCOPE,
 * WRITTEN BY when any row was written by an app's sandbox; after STATE,
 * ACTIVE when the rows' units' states are given. */
#pragma once

#include "model/entries.h"

#include <cstddef>
#include <cstdio>

struct cli_table_style {
    bool legend;   /* the header line */
    bool fit;      /* NAME, COMMAND and STARTS give way so that no row is wider than columns */
    size_t columns;
    bool color;    /* the state coloured, off dimmed */
    const cli_starter_set *starters; /* one STARTS column, or one for each starter of the set */
    const char *const *active;       /* each row's unit's state, for ACTIVE; nullptr: no such column */
};

/* Writes a row for each of the entries of l given, in their order; the
 * STARTS cells are each entry's decisions as kept. */
void cli_print_table(FILE *out, const cli_entries *l, const cli_entry *const *rows, size_t count,
                     const cli_table_style *style);

/* Width of the terminal on standard output: its own idea, else COLUMNS,
 * else 80. */
size_t cli_terminal_columns(void);
