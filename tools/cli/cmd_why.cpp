/* SPDX-License-Identifier: MIT */
/* bolvi why: whether each entry starts at login, and why not, in one line. */
#include "cli/commands.h"
#include "cli/term_text.h"
#include "model/entries.h"

#include <cstdio>

namespace {

void put_reasons(const cli_decision *d)
{
    for (size_t i = 0; i < d->count; i++) {
        fputs(i ? "; " : ": ", stdout);
        cli_put_text(stdout, d->reasons[i].text);
    }
}

/* "NAME" starts / does not start / may start, where, and why. */
bool tell_why(const invocation *, cli_entries *l, const cli_entry *e, const char *, void *data)
{
    const cli_desktop *desktop = static_cast<const cli_desktop *>(data);
    cli_decision d;
    (void)cli_entry_decision(l, e, &d);
    char where[cli_desktop_size + 32];
    cli_desktop_phrase(desktop, where, sizeof where);
    fputc('"', stdout);
    cli_put_text(stdout, cli_text_of(l, e->name));
    fputs(d.starts == cli_starts_yes ? "\" starts at login"
          : d.starts == cli_starts_no ? "\" does not start at login"
                                      : "\" may start at login",
          stdout);
    cli_put_text(stdout, where);
    put_reasons(&d);
    fputc('\n', stdout);
    return true;
}

int cmd_why(const invocation *inv)
{
    cli_desktop desktop;
    cli_desktop_init(&desktop, inv->desktop);
    cli_load_options o = {};
    o.desktop = &desktop;
    o.decide_named = true;
    return for_each_named_entry(inv, &o, tell_why, &desktop);
}

}

const command_def why_command = {
    "why", "ENTRY...", 1, -1, "tell whether entries start at login, and why not",
    "Says in one line for each ENTRY whether it starts at login in this desktop\n"
    "and, when it does not or may not, every reason.\n",
    {{opt_desktop, desktop_help}, {opt_help, help_option_text}},
    cmd_why, false, false,
};
