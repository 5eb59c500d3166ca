/* SPDX-License-Identifier: MIT */
/* bolvi __complete: the words the shell completion scripts offer, one a
 * line: the commands, a command's options, the entries. */
#include "commands.h"
#include "entries.h"
#include "help.h"
#include "term_text.h"

#include "provider_posix/catalogue.h"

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
        if (!commands[i].hidden)
            puts(commands[i].name);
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
        if (o->id == opt_color) {
            for (const char *choice : color_choices)
                printf("--%s=%s\n", o->long_name, choice);
        } else {
            printf("--%s\n", o->long_name);
        }
        if (o->value == optional_value)
            printf("--%s=%s\n", o->long_name, o->value_name);
        if (o->short_name)
            printf("-%c\n", o->short_name);
    }
}

/* Each entry's id; and, unless a user's entry overrides it, its name, its
 * file name and that without ".desktop". */
bool put_entries()
{
    cli_entries l;
    if (!cli_entries_load(&l))
        return false;
    for (size_t i = 0; i < l.count; i++) {
        const cli_entry *e = &l.items[i];
        put_line(e->id);
        if (e->overridden_by)
            continue;
        put_line(e->name);
        std::string_view file(e->file);
        put_line(file);
        if (file.size() > zu::entry_suffix.size())
            put_line(file.substr(0, file.size() - zu::entry_suffix.size()));
    }
    cli_entries_free(&l);
    return true;
}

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
        return put_entries() ? exit_ok : exit_failed;
    return usage_error("__complete: commands, options [COMMAND] or entries, not '%s'", what);
}
