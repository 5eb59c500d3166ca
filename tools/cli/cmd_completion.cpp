/* SPDX-License-Identifier: MIT */
/* bolvi __complete: the words the shell completion scripts offer, one a
 * line: the commands, a command's options, the entries a command takes,
 * the starters --starter takes, the desktops --desktop names. */
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/term_text.h"
#include "model/desktop_switch.h"
#include "model/entries.h"

#include "catalogue/catalogue.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

void put_line(std::string_view s)
{
    if (s.empty())
        return;
    cli_put_text(stdout, s);
    fputc('\n', stdout);
}

void put_commands()
{
    for (size_t i = 0; i < command_count; i++) {
        if (!commands[i]->hidden)
            puts(commands[i]->name);
    }
}

void put_options(const command_def *c)
{
    if (!c) {
        puts("--help\n-h\n--version\n-V");
        return;
    }
    for (const auto &u : c->opts) {
        if (!u.id)
            break;
        const option_def *o = find_option(u.id);
        if (o->value != required_value)
            printf("--%s\n", o->long_name);
        for (int k = 0; o->choices && o->choices[k]; k++)
            printf("--%s=%s\n", o->long_name, o->choices[k]);
        if (o->short_name)
            printf("-%c\n", o->short_name);
    }
}

/* Whether e is one the command can act on: enable what is off, disable
 * what is on, remove the user's own, revert the user's copies; anything
 * for the others. */
bool fits(const cli_entry *e, const char *cmd)
{
    const bool overridden = e->overridden_by != cli_none;
    if (!strcmp(cmd, "enable"))
        return !overridden && !e->enabled;
    if (!strcmp(cmd, "disable"))
        return !overridden && e->enabled;
    if (!strcmp(cmd, "remove"))
        return e->scope == cli_scope_user && !e->overrides;
    if (!strcmp(cmd, "revert"))
        return e->overrides;
    return true;
}

std::string_view stem_of(const cli_entries *l, const cli_entry *e)
{
    std::string_view file = cli_text_of(l, e->file);
    if (file.size() > zu::entry_suffix.size())
        file.remove_suffix(zu::entry_suffix.size());
    return file;
}

/* How many entries, an overridden one aside, a word names as its name, or
 * as its file name stem. */
size_t named(const cli_entries *l, std::string_view word, bool by_stem)
{
    size_t n = 0;
    for (size_t i = 0; i < l->count; i++) {
        const cli_entry *e = &l->items[i];
        if (e->overridden_by == cli_none && (by_stem ? stem_of(l, e) : cli_text_of(l, e->name)) == word)
            n++;
    }
    return n;
}

/* Each entry once: by its name when no other entry has that name, else by
 * its file name stem when that is its own, else by its id (an overridden
 * system entry always by its id). With a command, only the entries it can
 * act on. */
bool put_entries(const char *cmd)
{
    cli_load_options o = {};
    cli_entries l;
    if (!cli_entries_load(&l, &o)) {
        cli_entries_free(&l);
        return false;
    }
    for (size_t i = 0; i < l.count; i++) {
        const cli_entry *e = &l.items[i];
        if (cmd && !fits(e, cmd))
            continue;
        const std::string_view name = cli_text_of(&l, e->name), stem = stem_of(&l, e);
        char id[zu::id_size];
        if (e->overridden_by != cli_none)
            put_line(cli_entry_id(e, id));
        else if (!name.empty() && named(&l, name, false) == 1)
            put_line(name);
        else if (named(&l, stem, true) == 1)
            put_line(stem);
        else
            put_line(cli_entry_id(e, id));
    }
    cli_entries_free(&l);
    return true;
}

int cmd_complete(const invocation *inv)
{
    const char *what = inv->args[0];
    if (!strcmp(what, "commands")) {
        put_commands();
        return exit_ok;
    }
    if (!strcmp(what, "options")) {
        put_options(inv->nargs > 1 ? find_command(inv->args[1]) : nullptr);
        return exit_ok;
    }
    if (!strcmp(what, "entries"))
        return put_entries(inv->nargs > 1 ? inv->args[1] : nullptr) ? exit_ok : exit_failed;
    if (!strcmp(what, "starters")) {
        for (const cli_starter &s : cli_starters)
            puts(s.name);
        puts("all");
        return exit_ok;
    }
    if (!strcmp(what, "desktops")) {
        for (size_t i = 0; i < cli_known_desktop_count; i++)
            puts(cli_known_desktops[i]);
        return exit_ok;
    }
    return usage_error(inv->cmd, "__complete: commands, options [COMMAND], entries, starters or desktops, not '%s'",
                       what);
}

}

/* For the shell completion scripts: commands, options COMMAND, entries
 * [COMMAND], starters, desktops. */
const command_def complete_command = {"__complete", "WHAT [COMMAND]", 1, 2, "", "", {}, cmd_complete, true, false};
