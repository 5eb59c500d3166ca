/* SPDX-License-Identifier: MIT */
/* bolvi why: whether each entry starts at login, and why not, in one line. */
#include "commands.h"
#include "entries.h"
#include "starts.h"
#include "term_text.h"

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
bool tell_why(const invocation *, const cli_entries *l, const cli_entry *e, const char *, void *data)
{
    const cli_desktop *desktop = static_cast<const cli_desktop *>(data);
    cli_decision d;
    cli_decide(l, e, desktop, &d);
    char where[cli_desktop_size + 32];
    cli_desktop_phrase(desktop, where, sizeof where);
    fputc('"', stdout);
    cli_put_text(stdout, e->name);
    fputs(d.starts == cli_starts_yes ? "\" starts at login"
          : d.starts == cli_starts_no ? "\" does not start at login"
                                      : "\" may start at login",
          stdout);
    cli_put_text(stdout, where);
    put_reasons(&d);
    fputc('\n', stdout);
    return true;
}

}

int cmd_why(const invocation *inv)
{
    cli_desktop desktop;
    cli_desktop_init(&desktop, inv->desktop);
    return for_each_named_entry(inv, tell_why, &desktop);
}
