/* SPDX-License-Identifier: MIT */
/* bolvi why: whether each entry starts at login, and why not, in one line;
 * with --starter all, a line more for each starter. */
#include "cli/commands.h"
#include "cli/term_text.h"
#include "model/entries.h"

#include <cstdio>

namespace {

/* "NAME" starts / does not start / may start, where, who starts it and
 * why; then, for every starter asked, the same in its own line. The start
 * delay, where the file has one, in a line after each answer; the phase is
 * in the answer already (who starts it, in which phase, or why not). */
bool tell_why(const invocation *, cli_entries *l, const cli_entry *e, const char *, void *data)
{
    const cli_question *q = static_cast<const cli_question *>(data);
    const cli_starter_set *set = &q->starters;
    cli_decision d;
    (void)cli_entry_decision(l, e, set->main, &d);
    fputc('"', stdout);
    cli_put_text(stdout, cli_text_of(l, e->name));
    fputs("\" ", stdout);
    put_answer(q, set->main, &d);
    fputc('\n', stdout);
    put_timing(l, e, cli_timing_delay, set->ids[set->main], "  delay: ", true);
    for (size_t k = 0; set->all && k < set->n; k++) {
        (void)cli_entry_decision(l, e, k, &d);
        printf("  %s: ", cli_starters[set->ids[k]].name);
        put_answer(q, k, &d);
        fputc('\n', stdout);
        put_timing(l, e, cli_timing_delay, set->ids[k], "    delay: ", false);
    }
    return true;
}

int cmd_why(const invocation *inv)
{
    cli_question q;
    if (int status = ask_question(inv, &q))
        return status;
    cli_load_options o = {};
    o.question = &q;
    o.decide_named = true;
    /* Which starter answers, and why that one, once. */
    fputs("Starter: ", stdout);
    cli_put_text(stdout, cli_starters[q.starters.ids[q.starters.main]].name);
    fputs(" (", stdout);
    cli_put_text(stdout, cli_question_why(&q));
    fputs(")\n", stdout);
    return for_each_named_entry(inv, &o, tell_why, &q);
}

}

const command_def why_command = {
    "why", "ENTRY...", 1, -1, "tell whether entries start at login, and why not",
    "Says which starter answers (the one that starts this session's entries,\n"
    "unless --starter names another) and why that one; then, in one line for\n"
    "each ENTRY, whether it starts at login in this desktop, who starts it,\n"
    "and every reason when it does not or may not; and the start delay, where\n"
    "the file has one, with whether the starter honours it.\n",
    {{opt_desktop, desktop_help}, {opt_starter, starter_help}, {opt_help, help_option_text}},
    cmd_why, false, false,
};
