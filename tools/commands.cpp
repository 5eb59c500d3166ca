/* SPDX-License-Identifier: MIT */
#include "commands.h"

#include "entries.h"
#include "term_text.h"

#include <cstring>

namespace {

// Holds the table of commands and two helpers: one looks a command up by name, the other runs a
// callback on the entries named as arguments. A table row ties a name to its usage text, argument
// limits, options and the function that runs it; shell completion reads names and options from the
// same rows. The callback helper loads the listing once, resolves each argument in it and folds
// the results into one exit status. The commands is-enabled, show, why, remove and revert go
// through it, while list, enable and disable load the listing themselves.
constexpr char help_option_text[] = "show this help";

}

/* enable and disable: one command each, one help, the state put in. */
#define SWITCH_COMMAND(name, state, run)                                                                     \
    {name, "[--user] ENTRY...", 1, -1, "switch entries " state,                                              \
     "Switches each ENTRY " state ", and says so on its own line. Every ENTRY is tried.\n"                   \
     "A system entry needs write access to its file and changes for every user;\n"                           \
     "with --user it changes for you alone, in your own copy of its file.\n",                                \
     {{opt_user, "for yourself alone: switch your copy of a system\n"                                        \
                 "entry, made in your autostart directory if missing"},                                      \
      {opt_quiet, "print nothing on success"},                                                               \
      {opt_help, help_option_text}},                                                                         \
     run, false, false}

// Shared by list, show and why, so that the option reads the same in their help.
constexpr char desktop_help[] = "the desktop to ask about, as XDG_CURRENT_DESKTOP\n"
                               "names it (a colon list), in place of this session's";
// Used by show alone: list has its own text because it also takes the library form, which cmd_show
// refuses.
constexpr char json_help[] = "each entry's record in JSON; FORM pretty: indented";

// Rows are filled by position, so a value moved or left out shifts the ones after it. The two
// numbers after the synopsis are the fewest and the most arguments, -1 meaning no upper limit:
// "help" takes 0 to 1, "show" 1 or more. cmd_complete reads its first argument unchecked and so
// relies on its minimum of 1. Completion stops at the first option whose id is zero, and offers
// names in row order, leaving out rows marked hidden.
const command_def commands[] = {
    {"list", "[PATTERN...]", 0, -1, "show the entries: state, name, scope, command, id, starts",
     "Shows one row per entry, the user's first, then by name. STATE is \"on\", \"off\"\n"
     "or \"overridden\" (a system entry that a user's file of the same name\n"
     "replaces). STARTS says whether the entry starts at login in this desktop\n"
     "(\"yes\", \"no\" or \"depends\") and, when not, why. A PATTERN is a shell\n"
     "wildcard pattern on the name, of any case. On a terminal, long names,\n"
     "commands and reasons are shortened to fit its width.\n",
     {{opt_enabled, "only the entries that are on"},
      {opt_disabled, "only the entries that are off"},
      {opt_starts, "only the entries that start at login"},
      {opt_user, "only the user's entries"},
      {opt_system, "only the system's entries"},
      {opt_desktop, desktop_help},
      {opt_full, "never shorten a name, a command or a reason"},
      {opt_no_legend, "leave the header line out"},
      {opt_json, "each entry's record in JSON; FORM pretty: indented,\n"
                 "library: the library's own listing as it is"},
      {opt_color, "colour the state: auto (on a terminal), always or never"},
      {opt_help, help_option_text}},
     cmd_list, false, false},
    {"show", "ENTRY...", 1, -1, "show an entry's id, name, scope, path, state, file",
     "Shows each ENTRY: its id, name, scope, path, state (and the user's file\n"
     "that overrides it), command, whether it starts at login and every reason\n"
     "why not, and the [Desktop Entry] group of its file.\n",
     {{opt_desktop, desktop_help}, {opt_json, json_help}, {opt_help, help_option_text}},
     cmd_show, false, false},
    {"why", "ENTRY...", 1, -1, "tell whether entries start at login, and why not",
     "Says in one line for each ENTRY whether it starts at login in this desktop\n"
     "and, when it does not or may not, every reason.\n",
     {{opt_desktop, desktop_help}, {opt_help, help_option_text}},
     cmd_why, false, false},
    SWITCH_COMMAND("enable", "on", cmd_enable),
    SWITCH_COMMAND("disable", "off", cmd_disable),
    {"is-enabled", "ENTRY...", 1, -1, "tell whether entries are on (exit status 0)",
     "Prints \"enabled\", \"disabled\" or \"overridden\" for each ENTRY, and exits with\n"
     "status 0 when every one is enabled, 1 when not.\n",
     {{opt_quiet, "print nothing, only set the exit status"}, {opt_help, help_option_text}},
     cmd_is_enabled, false, false},
    {"add", "[OPTION...] [--] COMMAND [ARG...]", 1, -1,
     "add an entry of your own that runs a command",
     "Writes a new entry into your autostart directory that runs COMMAND with its\n"
     "ARGs, each quoted as desktop entries require, and prints its id. Its file\n"
     "is named for the command, with a number added when that name is taken;\n"
     "nothing is replaced. Options come before COMMAND; every word from COMMAND\n"
     "on is the command's.\n",
     {{opt_name, "the entry's name (else the command's file name)"},
      {opt_comment, "a line that says what it is"},
      {opt_only_in, "start it only in this desktop (again for more)"},
      {opt_help, help_option_text}},
     cmd_add, false, true},
    {"remove", "ENTRY...", 1, -1, "delete entries of your own",
     "Deletes each ENTRY that is your own (in your autostart directory, and no\n"
     "copy of a system entry: see revert). System entries are never touched;\n"
     "to keep one from starting for you, use 'disable --user'.\n",
     {{opt_quiet, "print nothing on success"}, {opt_help, help_option_text}},
     cmd_remove, false, false},
    {"revert", "ENTRY...", 1, -1, "delete your copies of system entries",
     "Deletes your own copy of each ENTRY, a system entry, so that the system's\n"
     "entry is in force for you again. The system's file is never touched.\n",
     {{opt_quiet, "print nothing on success"}, {opt_help, help_option_text}},
     cmd_revert, false, false},
    {"help", "[COMMAND]", 0, 1, "show the help, or a command's help", "Shows the help of COMMAND, or of bolvi.\n",
     {{opt_help, help_option_text}},
     cmd_help, false, false},
    /* For the shell completion scripts: commands, options COMMAND, entries
     * [COMMAND]. */
    {"__complete", "WHAT [COMMAND]", 1, 2, "", "", {}, cmd_complete, true, false},
};

#undef SWITCH_COMMAND

// Counts hidden rows too, so a loop that shows commands to the user has to skip them itself, as
// completion does.
const size_t command_count = sizeof commands / sizeof commands[0];

// Compares whole names with case, so "List" or "li" finds nothing, while a hidden command is found
// like the others. The result points into the static table and is not to be freed. On nullptr,
// put_options falls back to the general options.
const command_def *find_command(const char *name)
{
    for (const auto &c : commands) {
        if (!strcmp(c.name, name))
            return &c;
    }
    return nullptr;
}

// Calls each once per argument that resolves to an entry, in command line order, and passes data
// through untouched. A false result makes the final status exit_failed but does not end the loop:
// for "is-enabled a b" with a off and b on, both states are printed and the status is still a
// failure. The entry pointers given to the callback belong to the listing loaded here and must not
// be kept after the return.
int for_each_named_entry(const invocation *inv,
                         bool (*each)(const invocation *inv, const cli_entries *l, const cli_entry *e,
                                      const char *arg, void *data),
                         void *data)
{
    // One listing serves the whole run and is not reloaded after a callback changes a file. With
    // "remove x x" the second x still resolves, then fails when its file is looked up.
    cli_entries l;
    if (!cli_entries_load(&l))
        return exit_failed;
    int status = exit_ok;
    for (int i = 0; i < inv->nargs; i++) {
        const char *arg = inv->args[i];
        bool as_id = false;
        const cli_entry *e = cli_resolve(&l, arg, &as_id);
        // Only a word taken as an id gets a message here; for another word that resolves to
        // nothing, just the status changes.
        if (!e && as_id)
            cli_say(stderr, "%s: no entry has this id (see 'bolvi list')", arg);
        // The test of e comes first, so a callback can use its entry without a null check. Nothing
        // sets status back to exit_ok, so an early failure outlasts later successes.
        if (!e || !each(inv, &l, e, arg, data))
            status = exit_failed;
    }
    cli_entries_free(&l);
    return status;
}
