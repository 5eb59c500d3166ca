/* SPDX-License-Identifier: MIT */
/* bolvi is-enabled: each entry's state, and an exit status that says
 * whether every one is enabled. */
#include "cli/commands.h"
#include "model/entries.h"

#include <cstdio>

namespace {

/* True when the entry is enabled. */
bool tell_state(const invocation *inv, cli_entries *, const cli_entry *e, const char *, void *)
{
    const bool overridden = e->overridden_by != cli_none;
    const char *state = overridden ? "overridden" : e->enabled ? "enabled" : "disabled";
    if (!(inv->flags & opt_quiet))
        printf("%s\n", state);
    return !overridden && e->enabled;
}

int cmd_is_enabled(const invocation *inv)
{
    cli_load_options o = {};
    return for_each_named_entry(inv, &o, tell_state, nullptr);
}

}

const command_def is_enabled_command = {
    "is-enabled", "ENTRY...", 1, -1, "tell whether entries are on (exit status 0)",
    "Prints \"enabled\", \"disabled\" or \"overridden\" for each ENTRY, and exits with\n"
    "status 0 when every one is enabled, 1 when not.\n",
    {{opt_quiet, "print nothing, only set the exit status"}, {opt_help, help_option_text}},
    cmd_is_enabled, false, false,
};
