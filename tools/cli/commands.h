/* SPDX-License-Identifier: MIT */
/*
 * The commands: one table of them drives the parsing, the dispatch, the
 * help and the shell completion. Each command has its file (cmd_*.cpp),
 * which holds its definition (the options it takes, with their help, and
 * its help) and returns the exit status; a command is added there and in
 * the table (commands.cpp).
 */
#pragma once

#include "cli/options.h"
#include "model/starts.h"

#include <cstddef>

struct cli_entry;
struct cli_entries;
struct cli_load_options;
struct cli_question;
struct cli_decision;

/* 0 when everything asked for was done, 1 when something failed (each
 * failure has its own line on standard error) or, for is-enabled, an entry
 * is not enabled; 2 for a usage error. */
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

/* The most options one command takes. */
constexpr size_t command_options_max = 16;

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

/* The most commands the table holds. */
constexpr size_t command_count_max = 32;

/* The commands in the order the help lists them. */
extern const command_def *const commands[];
extern const size_t command_count;

/* The command of that name, hidden ones included; nullptr when none. */
const command_def *find_command(const char *name);

/* The command, of those the help lists, that `typed` may be a slip for
 * (cli/nearest.h); nullptr when none is near. */
const char *cli_nearest_command(const char *typed);

/* Loads the listing once, as o asks (its entries named by the arguments
 * of inv), and calls each() on the entry that each argument of inv names,
 * in their order; an argument that names none is said on standard error
 * (an id that the listing lacks included). exit_ok when every argument
 * named an entry and every call returned true, else exit_failed. */
int for_each_named_entry(const invocation *inv, cli_load_options *o,
                         bool (*each)(const invocation *inv, cli_entries *l, const cli_entry *e, const char *arg,
                                      void *data),
                         void *data);

/* Help texts more than one command gives. */
inline constexpr char help_option_text[] = "show this help";
inline constexpr char desktop_help[] = "the desktop to ask about, as XDG_CURRENT_DESKTOP\n"
                                       "names it (a colon list), in place of this session's";
inline constexpr char starter_help[] = "answer for the starter NAME (generic, systemd, gnome,\n"
                                       "plasma, xfce, lxqt), or for each of them (all), in\n"
                                       "place of the one that starts this session's entries";

/* The desktop and the starters the command asks about, from --desktop and
 * --starter. exit_ok, or, when --starter names no starter, the usage
 * error's status after saying it. */
int ask_question(const invocation *inv, cli_question *q);

/* The answer under the starter at index k of q's set, after an entry's
 * name: "starts at login under GNOME: by gnome-session (phase
 * Application)", "does not start at login ...: REASON; REASON". */
void put_answer(const cli_question *q, size_t k, const cli_decision *d);

/* Before a change of a system entry's own file: for root, that it changes
 * the entry for every user; and, when the caller's own entry of the same
 * file name is read in its place, that the change does not show for them. */
void say_system_entry_change(const cli_entries *l, const cli_entry *e, bool root);

/* The entry's delay or phase under the starter, after lead: with whole,
 * its value and key and what the starter does with it ("5 s
 * (X-GNOME-Autostart-Delay; gnome-session 43 does not read it)"), else
 * only what the starter does; then the line's end. Nothing when the file
 * has no such key. */
void put_timing(const cli_entries *l, const cli_entry *e, cli_timing_kind kind, cli_starter_id starter,
                const char *lead, bool whole);

/* Each command's definition, in its own file. */
extern const command_def list_command;
extern const command_def show_command;
extern const command_def why_command;
extern const command_def enable_command;
extern const command_def disable_command;
extern const command_def is_enabled_command;
extern const command_def add_command;
extern const command_def set_command;
extern const command_def remove_command;
extern const command_def revert_command;
extern const command_def status_command;
extern const command_def start_command;
extern const command_def stop_command;
extern const command_def help_command;
extern const command_def complete_command;
