/* SPDX-License-Identifier: MIT */
/* bolvi is-enabled: each entry's state, and an exit status that says
 * whether every one is enabled. */
#include "commands.h"
#include "entries.h"

#include <cstdio>

int cmd_is_enabled(const invocation *inv)
{
    cli_entries l;
    if (!cli_entries_load(&l))
        return exit_failed;
    int status = exit_ok;
    for (int i = 0; i < inv->nargs; i++) {
        const cli_entry *e = resolve_listed(&l, inv->args[i]);
        if (!e) {
            status = exit_failed;
            continue;
        }
        const char *state = e->overridden_by ? "overridden" : e->enabled ? "enabled" : "disabled";
        if (!(inv->flags & opt_quiet))
            printf("%s\n", state);
        if (e->overridden_by || !e->enabled)
            status = exit_failed;
    }
    cli_entries_free(&l);
    return status;
}
