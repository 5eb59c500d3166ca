/* SPDX-License-Identifier: MIT */
/* bolvi status: whether each entry's unit runs, and how it ended, as the
 * session's systemd user manager says; or why it has none. */
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/term_text.h"
#include "cli/unit_lines.h"
#include "model/entries.h"
#include "model/entry_units.h"
#include "model/records.h"

#include <cstdio>

namespace {

// Prints, for each entry named or for the whole listing, the state of its unit, as text or as JSON
// records. cmd_status fills one status_state on its stack: the question first, then the manager,
// then either the records or a header of text. It hands that state to tell_status through the void
// pointer, once per entry, by for_each_named_entry or by its own loop. The records are ended
// before the manager they were given is closed.
struct status_state {
    cli_question question;
    cli_manager manager;
    cli_records records; /* with --json */
    bool json;
    bool first;
    bool all_told; /* every entry's unit was asked about */
};

bool tell_status(const invocation *, cli_entries *l, const cli_entry *e, const char *, void *data)
{
    status_state *s = static_cast<status_state *>(data);
    // A record needs no lookup here: the records got the manager from cli_records_state before the
    // first entry came.
    if (s->json) {
        if (cli_records_add(&s->records, l, e))
            return true;
        cli_say(stderr, "the records could not be written as JSON");
        return false;
    }
    cli_entry_unit u;
    cli_entry_unit_find(&s->manager, l, e, &s->question, &u);
    // The blank line goes before each entry but the first, so none trails after the last; the
    // header has already put one above the first.
    if (!s->first)
        fputc('\n', stdout);
    s->first = false;
    fputc('"', stdout);
    cli_put_text(stdout, cli_text_of(l, e->name));
    fputs("\": ", stdout);
    cli_put_text(stdout, u.unit[0] ? u.unit : "no unit");
    fputc('\n', stdout);
    put_unit_lines(stdout, &u, "  ");
    // A unit's name alone is not enough for a log: the manager must have been asked about it, and
    // its answer must show that the unit exists.
    if (u.asked && u.unit[0] && cli_unit_exists(&u.state))
        put_unit_log(stdout, u.unit, "  ");
    return true;
}

int cmd_status(const invocation *inv)
{
    status_state s;
    s.first = true;
    s.json = inv->flags & opt_json;
    if (inv->json == json_library)
        return usage_error(inv->cmd, "status: --json=library is the library's whole listing: see 'bolvi list --json=library'");
    /* The units are systemd's generator's, whichever starter the session
     * has: their state is what its manager says. */
    if (!cli_question_init(&s.question, nullptr, "systemd"))
        return exit_failed;
    (void)cli_manager_open(&s.manager);
    if (s.json) {
        // From here on each way out has to close the manager, which was opened just above; the
        // returns before that had nothing to close.
        if (!cli_records_begin(&s.records, stdout, inv->json == json_pretty, &s.question)) {
            cli_say(stderr, "out of memory");
            cli_manager_close(&s.manager);
            return exit_failed;
        }
        cli_records_state(&s.records, &s.manager);
    } else {
        fputs("Manager: ", stdout);
        // A null bus means that no manager answers. The entries are still told after this line,
        // and the exit status becomes a failure at the end.
        if (s.manager.bus) {
            fputs("the systemd user manager, on ", stdout);
            cli_put_text(stdout, s.manager.address);
        } else if (s.manager.no_library) {
            fputs("none can be asked: ", stdout);
            cli_put_text(stdout, s.manager.why);
        } else {
            fputs("none: this session is not run by systemd's user manager (", stdout);
            cli_put_text(stdout, s.manager.why);
            fputc(')', stdout);
        }
        fputc('\n', stdout);
        const cli_session *session = &s.question.session;
        // The question was set up for "systemd", but session->starter can still be another one.
        // The units shown may then exist without being what starts the entries, so the header says
        // so.
        if (s.manager.bus && session->starter != cli_systemd) {
            fputs("Starter: ", stdout);
            cli_put_text(stdout, cli_starters[session->starter].program);
            fputs(" starts this session's entries, not through these units (", stdout);
            cli_put_text(stdout, session->why);
            fputs(")\n", stdout);
        }
        fputc('\n', stdout);
    }
    cli_load_options o = {};
    o.question = &s.question;
    o.decide_named = true;
    o.keep_exec = true;
    int status;
    if (inv->nargs) {
        status = for_each_named_entry(inv, &o, tell_status, &s);
    } else {
        // With no arguments there are no named entries for decide_named to cover, so a decision is
        // asked for on every entry.
        o.decide = cli_decide_all;
        cli_entries l;
        status = cli_entries_load(&l, &o) ? exit_ok : exit_failed;
        // A failed load skips the loop, and the first entry that fails ends it. Only a JSON record
        // can fail, as the text branch of tell_status returns true.
        for (size_t i = 0; status == exit_ok && i < l.count; i++) {
            const cli_entry *e = &l.items[i];
            /* A system entry a user's file overrides has that file's unit. */
            if (e->overridden_by != cli_none)
                continue;
            if (!tell_status(inv, &l, e, nullptr, &s))
                status = exit_failed;
        }
        cli_entries_free(&l);
    }
    if (s.json)
        cli_records_end(&s.records);
    // This overrides even a run in which every entry was printed: without a manager, no unit's
    // state was learnt.
    if (!s.manager.bus)
        status = exit_failed;
    cli_manager_close(&s.manager);
    return status;
}

}

const command_def status_command = {
    "status", "[ENTRY...]", 0, -1, "tell whether entries' units run, and how they ended",
    "Asks the session's systemd user manager about the unit that systemd's XDG\n"
    "autostart generator made of each ENTRY (of every entry when none is named):\n"
    "its active and sub state and since when, its main process and how it\n"
    "ended (the exit status or the signal), the result of a failed unit with\n"
    "what it means in plain words, and the last lines of its log where the\n"
    "user's journal can be read. For an entry without a unit it says why: the\n"
    "rule of the generator that skips it, or that no systemd user manager runs\n"
    "this session. The exit status is 0 when the manager was asked about every\n"
    "entry, 1 when no manager answers or an ENTRY names none.\n",
    {{opt_json, "each entry's record in JSON, with its unit's state;\n"
                "FORM pretty: indented"},
     {opt_help, help_option_text}},
    cmd_status, false, false,
};
