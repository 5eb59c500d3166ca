/* SPDX-License-Identifier: MIT */
/* bolvi show: what the listing knows of each entry, and the [Desktop Entry]
 * group of its file. */
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/term_text.h"
#include "model/entries.h"
#include "model/entry_units.h"
#include "model/records.h"

#include "cli/unit_lines.h"

#include "catalogue/desktop_file.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

void put_field(const char *label, std::string_view value)
{
    fprintf(stdout, "%-9s", label);
    cli_put_text(stdout, value);
    fputc('\n', stdout);
}

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

void put_line(void *, const char *line, size_t n)
{
    cli_put_text(stdout, trim_right(std::string_view(line, n)));
    fputc('\n', stdout);
}

/* Who wrote the entry, when an app's sandbox did: a line of its own. */
void put_written_by(const cli_entries *l, const cli_entry *e)
{
    if (e->writer == cli_writer_none)
        return;
    fputs("written: ", stdout);
    switch (e->writer) {
    case cli_writer_flatpak:
        fputs("by Flatpak's background portal, for the app ", stdout);
        break;
    case cli_writer_portal:
        fputs("by the background portal, for the app ", stdout);
        break;
    default:
        fputs("for the snap ", stdout);
        break;
    }
    cli_put_text(stdout, cli_text_of(l, e->app));
    if (e->installed == cli_installed_no)
        fputs(", which is not installed", stdout);
    fputc('\n', stdout);
}

/* A ';' list of desktops as "XFCE, KDE". */
void put_desktops(std::string_view names)
{
    if (!names.empty() && names.back() == ';')
        names.remove_suffix(1);
    bool first = true;
    while (true) {
        const size_t end = names.find(';');
        if (!first)
            fputs(", ", stdout);
        first = false;
        cli_put_text(stdout, std::string_view(names.data(), end == std::string_view::npos ? names.size() : end));
        if (end == std::string_view::npos)
            break;
        names.remove_prefix(end + 1);
    }
}

/* For which desktops alone its file switches it, when it does: a line of
 * its own. */
void put_switched_for(const cli_entries *l, const cli_entry *e)
{
    if (e->switched_off.at == cli_none)
        return;
    const std::string_view off = cli_text_of(l, e->switched_off), on = cli_text_of(l, e->switched_on);
    fputs("desktop: ", stdout);
    if (!off.empty()) {
        fputs("off for ", stdout);
        put_desktops(off);
    }
    if (!on.empty()) {
        fputs(off.empty() ? "on only for " : "; on only for ", stdout);
        put_desktops(on);
    }
    fputc('\n', stdout);
}

/* What show keeps from one entry to the next. */
struct show_state {
    bool first;
    cli_question question;
    cli_records records; /* with --json */
    bool json;
    cli_manager manager; /* the unit's state, where a user manager answers */
};

/* The unit, for the shell: quoted when it holds more than letters,
 * digits and "-_.:@". */
void put_unit_hint(const char *unit)
{
    bool plain = true;
    for (const char *p = unit; *p; p++) {
        const char c = *p;
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          strchr("-_.:@", c));
    }
    fputs(" (see systemctl --user status ", stdout);
    if (!plain)
        fputc('\'', stdout);
    cli_put_text(stdout, unit);
    if (!plain)
        fputc('\'', stdout);
    fputc(')', stdout);
}

/* Everything the listing knows of e, whether it starts, then its file's
 * main group as the library reads it (the lines before any group, each
 * [Desktop Entry] group with its header, the blanks around each line left
 * out); with --json, its record. The text is the one the listing read. */
bool show_entry(const invocation *, cli_entries *l, const cli_entry *e, const char *, void *data)
{
    show_state *s = static_cast<show_state *>(data);
    if (s->json) {
        if (cli_records_add(&s->records, l, e))
            return true;
        cli_say(stderr, "the records could not be written as JSON");
        return false;
    }
    if (!s->first)
        fputc('\n', stdout);
    s->first = false;
    const cli_question *q = &s->question;
    const cli_starter_set *set = &q->starters;
    cli_decision d;
    (void)cli_entry_decision(l, e, set->main, &d);
    char id[zu::id_size], path[zu::entry_path_size];
    cli_entry_path(l, e, path);
    put_field("id:", cli_entry_id(e, id));
    put_field("name:", cli_text_of(l, e->name));
    put_field("scope:", cli_scope_name(e->scope));
    put_field("path:", path);
    fputs("state:   ", stdout);
    fputs(e->enabled ? "on" : "off", stdout);
    if (const cli_entry *u = cli_overrider(l, e)) {
        cli_entry_path(l, u, path);
        fputs(", overridden by ", stdout);
        cli_put_text(stdout, path);
    }
    fputc('\n', stdout);
    put_field("command:", cli_entry_exec(l, e));
    put_switched_for(l, e);
    put_written_by(l, e);
    fputs("starts:  ", stdout);
    fputs(cli_starts_word(d.starts), stdout);
    char where[cli_desktop_size + 64];
    cli_desktop_phrase(&q->desktop, set->ids[set->main], where, sizeof where);
    if (where[0] == ' ' && where[1] == 'u')
        fputc(',', stdout);
    cli_put_text(stdout, where);
    fputc('\n', stdout);
    fputs("starter: ", stdout);
    cli_put_text(stdout, cli_starters[set->ids[set->main]].name);
    fputs(" (", stdout);
    cli_put_text(stdout, cli_question_why(q));
    fputs(")\n", stdout);
    if (d.how[0])
        put_field("how:", d.how);
    if (d.unit[0]) {
        fputs("unit:    ", stdout);
        cli_put_text(stdout, d.unit);
        if (q->session.user_manager)
            put_unit_hint(d.unit);
        fputc('\n', stdout);
    }
    if (s->manager.bus) {
        cli_entry_unit u;
        cli_entry_unit_find(&s->manager, l, e, q, &u);
        if (u.unit[0])
            put_unit_lines(stdout, &u, "");
    }
    for (size_t i = 0; i < d.count; i++)
        put_field(i ? "" : "why:", d.reasons[i].text);
    put_timing(l, e, cli_timing_delay, set->ids[set->main], "delay:   ", true);
    put_timing(l, e, cli_timing_phase, set->ids[set->main], "phase:   ", true);
    for (size_t k = 0; set->all && k < set->n; k++) {
        if (!k)
            fputs("starters:\n", stdout);
        cli_decision one;
        (void)cli_entry_decision(l, e, k, &one);
        printf("  %s: ", cli_starters[set->ids[k]].name);
        put_answer(q, k, &one);
        fputc('\n', stdout);
        put_timing(l, e, cli_timing_delay, set->ids[k], "    delay: ", false);
        put_timing(l, e, cli_timing_phase, set->ids[k], "    phase: ", false);
    }
    fputc('\n', stdout);
    /* Every entry an argument names had its text kept (resolve.h). */
    assert(e->text.at != cli_none);
    const std::string_view text = cli_entry_text(l, e);
    zu_desktop_main_lines(text.data(), text.size(), put_line, nullptr);
    return true;
}

int cmd_show(const invocation *inv)
{
    if (inv->json == json_library)
        return usage_error(inv->cmd, "show: --json=library is the library's whole listing: see 'bolvi list --json=library'");
    show_state s;
    s.first = true;
    s.json = inv->flags & opt_json;
    if (int status = ask_question(inv, &s.question))
        return status;
    if (s.json && !cli_records_begin(&s.records, stdout, inv->json == json_pretty, &s.question)) {
        cli_say(stderr, "out of memory");
        return exit_failed;
    }
    /* The manager is asked only where one runs. */
    s.manager.bus = nullptr;
    if (s.question.session.user_manager)
        (void)cli_manager_open(&s.manager);
    if (s.json)
        cli_records_state(&s.records, &s.manager);
    /* The entries named are decided, and their texts kept, as the listing
     * reads them. */
    cli_load_options o = {};
    o.question = &s.question;
    o.decide_named = true;
    o.keep_named_text = !s.json;
    o.keep_exec = true;
    int status = for_each_named_entry(inv, &o, show_entry, &s);
    if (s.json)
        cli_records_end(&s.records);
    cli_manager_close(&s.manager);
    return status;
}

}

const command_def show_command = {
    "show", "ENTRY...", 1, -1, "show an entry's id, name, scope, path, state, file",
    "Shows each ENTRY: its id, name, scope, path, state (and the user's file\n"
    "that overrides it), command, who wrote it when an app's sandbox did\n"
    "(Flatpak's background portal, and whether the app is still installed, or\n"
    "a snap), whether it starts at login, the starter that answers and why\n"
    "that one, who starts it (and systemd's unit), every reason why not, its\n"
    "start delay and phase where the file has them (and whether the starter\n"
    "honours them), and the [Desktop Entry] group of its file.\n",
    {{opt_desktop, desktop_help},
     {opt_starter, starter_help},
     {opt_json, "each entry's record in JSON; FORM pretty: indented"},
     {opt_help, help_option_text}},
    cmd_show, false, false,
};
