/* SPDX-License-Identifier: MIT */
#include "cli/commands.h"

#include "model/entries.h"
#include "model/resolve.h"

#include "cli/nearest.h"
#include "cli/help.h"
#include "cli/term_text.h"

#include <cstdio>
#include <cstring>

// Keeps the table of commands and the work that several commands share: looking up a name, loading
// the listing once for all arguments, and wording the answers. A command that asks about starts
// first fills its question through ask_question, then hands it to for_each_named_entry, whose
// callback prints from it with put_answer and put_timing. Answers go to standard output, errors
// and warnings to standard error.
const command_def *const commands[] = {
    &list_command,   &show_command,   &why_command,   &enable_command, &disable_command,  &is_enabled_command,
    &add_command,    &set_command,
    &remove_command, &revert_command, &status_command, &start_command, &stop_command,
    &help_command,   &complete_command,
};

const size_t command_count = sizeof commands / sizeof commands[0];
// cli_nearest_command fills an array of command_count_max names without checking the bound, so a
// larger table must fail to build.
static_assert(sizeof commands / sizeof commands[0] <= command_count_max, "room for every command");

const command_def *find_command(const char *name)
{
    for (const command_def *c : commands) {
        if (!strcmp(c->name, name))
            return c;
    }
    return nullptr;
}

const char *cli_nearest_command(const char *typed)
{
    const char *names[command_count_max];
    size_t n = 0;
    for (const command_def *c : commands) {
        if (!c->hidden)
            names[n++] = c->name;
    }
    return cli_nearest(typed, names, n);
}

int for_each_named_entry(const invocation *inv, cli_load_options *o,
                         bool (*each)(const invocation *inv, cli_entries *l, const cli_entry *e, const char *arg,
                                      void *data),
                         void *data)
{
    o->named = inv->args;
    o->n_named = inv->nargs;
    cli_entries l;
    // The listing is freed on both ways out, after a failed load too.
    if (!cli_entries_load(&l, o)) {
        cli_entries_free(&l);
        return exit_failed;
    }
    int status = exit_ok;
    for (int i = 0; i < inv->nargs; i++) {
        const char *arg = inv->args[i];
        bool as_id = false;
        const cli_entry *e = cli_resolve(&l, arg, &as_id);
        if (!e && as_id)
            cli_say_not_listed(arg);
        // The test of e comes first, so each() is never called with nullptr. A failure is only
        // remembered: when the second of three arguments fails, the third is still handled and the
        // result is exit_failed.
        if (!e || !each(inv, &l, e, arg, data))
            status = exit_failed;
    }
    cli_entries_free(&l);
    return status;
}

int ask_question(const invocation *inv, cli_question *q)
{
    // The message below prints inv->starter, which is nullptr without --starter, so this relies on
    // the question failing only for a name that was given.
    if (cli_question_init(q, inv->desktop, inv->starter))
        return exit_ok;
    return usage_error(inv->cmd, "%s: --starter is %s, not '%s'", inv->cmd->name, cli_starter_names, inv->starter);
}

void put_answer(const cli_question *q, size_t k, const cli_decision *d)
{
    char where[cli_desktop_size + 64];
    cli_desktop_phrase(&q->desktop, q->starters.ids[k], where, sizeof where);
    fputs(d->starts == cli_starts_yes  ? "starts at login"
          : d->starts == cli_starts_no ? "does not start at login"
                                       : "may start at login",
          stdout);
    // No space is put before the phrase, so it has to bring its own.
    cli_put_text(stdout, where);
    // The first part printed follows ": " and later ones "; ". With d->how set and two reasons
    // that gives ": HOW; R1; R2", without it ": R1; R2", and with neither nothing at all.
    const char *sep = ": ";
    if (d->how[0]) {
        fputs(sep, stdout);
        cli_put_text(stdout, d->how);
        sep = "; ";
    }
    for (size_t i = 0; i < d->count; i++) {
        fputs(sep, stdout);
        cli_put_text(stdout, d->reasons[i].text);
        sep = "; ";
    }
}

void put_timing(const cli_entries *l, const cli_entry *e, cli_timing_kind kind, cli_starter_id starter,
                const char *lead, bool whole)
{
    std::string_view value;
    const cli_key key = cli_entry_timing(l, e, kind, starter, &value);
    // key_count stands for no such key in the file; leaving here keeps lead from being printed
    // alone.
    if (key == key_count)
        return;
    cli_honour h;
    cli_honours(starter, key, value, &h);
    fputs(lead, stdout);
    if (whole) {
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        // Only digits count as a number of seconds: "5" is shown as "5 s (", while "1.5", "-5" or
        // an empty value gets no unit.
        bool number = !value.empty();
        for (char c : value)
            number = number && c >= '0' && c <= '9';
        cli_put_text(stdout, value);
        fputs(kind == cli_timing_delay && number ? " s (" : " (", stdout);
        cli_put_text(stdout, cli_key_name(key));
        fputs("; ", stdout);
    }
    cli_put_text(stdout, h.text);
    fputs(whole ? ")\n" : "\n", stdout);
}

void say_system_entry_change(const cli_entries *l, const cli_entry *e, bool root)
{
    const std::string_view name = cli_text_of(l, e->name);
    // The name is a view with no promised end byte, so it is printed by length, and "%.*s" takes
    // that length as an int.
    const int nl = static_cast<int>(name.size());
    if (root)
        cli_say(stderr, "\"%.*s\" is a system entry: this changes it for every user", nl, name.data());
    if (const cli_entry *u = cli_overrider(l, e)) {
        char over[zu::entry_path_size];
        cli_entry_path(l, u, over);
        cli_say(stderr, "\"%.*s\": your own '%s' is read in its place, so this does not show for you", nl,
                name.data(), over);
    }
}
