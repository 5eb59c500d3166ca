/* SPDX-License-Identifier: MIT */
/*
 * The command line: the options the commands take, and parse(), which
 * reads argv into an invocation and says what is to be done with it. Parsing
 * prints nothing: run() (main.cpp) is the one place that acts on its status,
 * showing the help, the version or the usage error, or running the command.
 */
#pragma once

#include <cstddef>

struct command_def;

enum option_id : unsigned {
    opt_help = 1u << 0,
    opt_quiet = 1u << 1,
    opt_json = 1u << 2,
    opt_full = 1u << 3,
    opt_no_legend = 1u << 4,
    opt_enabled = 1u << 5,
    opt_disabled = 1u << 6,
    opt_user = 1u << 7,
    opt_system = 1u << 8,
    opt_color = 1u << 9,
    opt_starts = 1u << 10,
    opt_desktop = 1u << 11,
    opt_name = 1u << 12,
    opt_comment = 1u << 13,
    opt_only_in = 1u << 14,
    opt_starter = 1u << 15,
    opt_watch = 1u << 20,
    opt_delay = 1u << 24,
    opt_not_in = 1u << 25,
    opt_override = 1u << 26,
    opt_units = 1u << 27,
    opt_running = 1u << 28,
};

/* optional_value: the option alone, or with "=" and one of its choices;
 * required_value: with "=" and one of its choices; separate_value: with a
 * value of any text, after "=" or as the next argument. */
enum value_kind { no_value, optional_value, required_value, separate_value };

struct option_def {
    option_id id;
    char short_name;    /* 0 when none */
    const char *long_name;
    value_kind value;
    const char *value_name;       /* for the help */
    const char *const *choices;   /* optional_value, required_value: nullptr-terminated */
};

/* An option as a command takes it, with the help that the command gives. */
struct option_use {
    option_id id;
    const char *help;
};

/* The choices of --color, indexed by color_when. */
enum color_when { color_auto, color_always, color_never, color_when_count };

/* What --json gives: the tool's records, indented, or the library's own
 * listing text. */
enum json_form { json_records, json_pretty, json_library };

/* The most --only-in (and --not-in) options one command line gives. */
constexpr int only_in_max = 16;

/* The most a usage error says, in bytes. */
constexpr size_t usage_message_size = 1024;

struct invocation {
    const command_def *cmd;
    unsigned flags;     /* the option_ids given */
    json_form json;
    color_when color;
    const char *desktop;  /* --desktop, nullptr when not given */
    const char *starter;  /* --starter, nullptr when not given */
    const char *name;     /* --name */
    const char *comment;  /* --comment */
    const char *only_in[only_in_max];
    int n_only_in;
    const char *delay;    /* --delay */
    const char *not_in[only_in_max];
    int n_not_in;
    int dashdash;         /* how many arguments came before "--"; -1 when there was none */
    char **args;        /* the arguments, options taken out (argv's own slots) */
    int nargs;
    char usage[usage_message_size]; /* with parse_usage: what is wrong */
};

enum parse_status {
    parse_run,          /* inv->cmd is to run */
    parse_version,
    parse_main_help,
    parse_command_help, /* of inv->cmd */
    parse_usage,        /* a usage error, said in inv->usage */
};

/* Reads the whole command line into *inv. The arguments that are no
 * options are gathered at the front of argv (after the command), as getopt
 * does when it permutes. */
parse_status parse(int argc, char **argv, invocation *inv);

/* The option of that id; every option a command takes is in the table. */
const option_def *find_option(option_id id);
