/* SPDX-License-Identifier: MIT */
/*
 * The commands: one table of them drives the parsing, the dispatch, the
 * help and the shell completion. Each command has its file (cmd_*.cpp) and
 * returns the exit status.
 */
#pragma once

#include "options.h"

#include <cstddef>

struct cli_entry;
struct cli_entries;

/* 0 when everything asked for was done, 1 when something failed (each
 * failure has its own line on standard error) or, for is-enabled, an entry
 * is not enabled; 2 for a usage error. */
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

/* The most options one command takes. */
constexpr size_t command_options_max = 12;

struct command_def {
    const char *name;
    const char *args;   /* for the usage line */
    int min_args;
    int max_args;       /* -1: any number */
    const char *summary;
    const char *description;
    option_use opts[command_options_max]; /* up to the first of id 0 */
    int (*run)(const invocation *);
    bool hidden;
    bool options_first; /* options only before the first argument, the rest its own */
};

extern const command_def commands[];
extern const size_t command_count;

/* The command of that name, hidden ones included; nullptr when none. */
const command_def *find_command(const char *name);

/* Loads the listing once and calls each() on the entry that each argument
 * of inv names, in their order; an argument that names none is said on
 * standard error (an id that the listing lacks included). exit_ok when every
 * argument named an entry and every call returned true, else exit_failed. */
int for_each_named_entry(const invocation *inv,
                         bool (*each)(const invocation *inv, const cli_entries *l, const cli_entry *e,
                                      const char *arg, void *data),
                         void *data);

int cmd_list(const invocation *inv);
int cmd_show(const invocation *inv);
int cmd_enable(const invocation *inv);
int cmd_disable(const invocation *inv);
int cmd_is_enabled(const invocation *inv);
int cmd_why(const invocation *inv);
int cmd_add(const invocation *inv);
int cmd_remove(const invocation *inv);
int cmd_revert(const invocation *inv);
int cmd_help(const invocation *inv);
int cmd_complete(const invocation *inv);
