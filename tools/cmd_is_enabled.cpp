/* SPDX-License-Identifier: MIT */
/* bolvi is-enabled: each entry's state, and an exit status that says
 * whether every one is enabled. */
#include "commands.h"
#include "entries.h"

#include <cstdio>

namespace {

/* True when the entry is enabled. */
bool tell_state(const invocation *inv, const cli_entries *, const cli_entry *e, const char *, void *)
{
    const char *state = e->overridden_by ? "overridden" : e->enabled ? "enabled" : "disabled";
    if (!(inv->flags & opt_quiet))
        printf("%s\n", state);
    return !e->overridden_by && e->enabled;
}

}

int cmd_is_enabled(const invocation *inv)
{
    return for_each_named_entry(inv, tell_state, nullptr);
}
