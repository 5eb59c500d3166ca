/* SPDX-License-Identifier: MIT */
#include "cli/help.h"

#include "cli/commands.h"
#include "cli/term_text.h"

#include <cstdarg>
#include <cstring>

namespace {

/* "-q, --quiet" and "    --color=WHEN" fit in this, with room to spare. */
constexpr size_t spelling_size = 64;

// Shown in the main help, and in the help of a command whose arguments mention ENTRY.
constexpr char entry_text[] =
    "ENTRY is an id (xdg:...), a name, or a file name with or without \".desktop\".\n"
    "A name is matched exactly, else in any case when only one entry has it.\n";

constexpr char status_text[] =
    "Exit status: 0 when all went well, 1 when anything failed (is-enabled: an\n"
    "entry is not enabled), 2 for a usage error.\n";

/* "-q, --quiet" or "    --color=WHEN" */
void option_spelling(const option_def *o, char *out, size_t size)
{
    // Four blanks take the place of "-q, " when there is no short name, so the long names line up.
    char shortp[sizeof "-q, "] = "    ";
    if (o->short_name)
        (void)snprintf(shortp, sizeof shortp, "-%c, ", o->short_name);
    // The three forms come out as "--json[=FORM]", "--color=WHEN" and "--desktop NAME"; an option
    // without a value gets nothing after its name.
    const char *open = o->value == optional_value   ? "[="
                       : o->value == required_value ? "="
                       : o->value == separate_value ? " "
                                                    : "";
    const char *close = o->value == optional_value ? "]" : "";
    (void)snprintf(out, size, "%s--%s%s%s%s", shortp, o->long_name, open, o->value_name ? o->value_name : "", close);
}

void put_usage_lines(FILE *out)
{
    // A flag rather than i == 0, because the first command in the table could be hidden and
    // "Usage:" must still be printed once. The blanks used later are as wide as that word.
    bool first = true;
    for (size_t i = 0; i < command_count; i++) {
        const command_def &c = *commands[i];
        if (c.hidden)
            continue;
        fprintf(out, "%s bolvi %s %s\n", first ? "Usage:" : "      ", c.name, c.args);
        first = false;
    }
    fputs("       bolvi [COMMAND] --help\n"
          "       bolvi -V | --version\n",
          out);
}

}

void put_command_help(FILE *out, const command_def *c)
{
    fprintf(out, "Usage: bolvi %s %s\n\n%s", c->name, c->args, c->description);
    if (strstr(c->args, "ENTRY"))
        fprintf(out, "\n%s", entry_text);
    fputs("\nOptions:\n", out);
    // The list ends at the first id 0, or at the end of the array when every place is used.
    for (const auto &u : c->opts) {
        if (!u.id)
            break;
        char spelling[spelling_size];
        // The result is used unchecked, so each id in a command's opts must have its row in the
        // option table.
        option_spelling(find_option(u.id), spelling, sizeof spelling);
        // Help text starts at column 23: two blanks, 19 for the spelling, two more. A longer
        // spelling, such as "    --only-in DESKTOP" with 21 characters, is not cut but pushes its
        // first line right.
        fprintf(out, "  %-19s  ", spelling);
        for (const char *p = u.help; *p; p++) {
            fputc(*p, out);
            // A newline in the help text is followed by the same 23 blanks, so the text goes on in
            // its own column.
            if (*p == '\n')
                fprintf(out, "  %-19s  ", "");
        }
        fputc('\n', out);
    }
    // A max_args of -1, any number, gets this line too; only a command that takes no arguments
    // goes without.
    if (c->max_args != 0)
        fprintf(out, "  %-19s  %s\n", "--", "treat every following argument as an argument");
}

void put_main_help(FILE *out)
{
    put_usage_lines(out);
    fputs("\nSee and switch the programs that start at graphical login (XDG autostart).\n\nCommands:\n", out);
    for (size_t i = 0; i < command_count; i++) {
        if (!commands[i]->hidden)
            fprintf(out, "  %-12s%s\n", commands[i]->name, commands[i]->summary);
    }
    fprintf(out,
            "\n%s\n"
            "Options:\n"
            "  -h, --help  show this help, or a command's help after the command\n"
            "  -V, --version\n"
            "              show the version\n"
            "Short options run together (-lq is -l -q); after \"--\" every word is an\n"
            "argument, even one that begins with a dash.\n"
            "\n%s"
            "\nSee 'bolvi help COMMAND' and bolvi(1) for more.\n",
            entry_text, status_text);
}

// The message is formatted into a fixed buffer first, and one that is too long is cut to fit. The
// finished text then goes out through "%s", so a percent sign in a user's value is not read as a
// format.
int usage_error(const command_def *c, const char *fmt, ...)
{
    char text[usage_message_size];
    va_list ap;
    va_start(ap, fmt);
    (void)vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    cli_say(stderr, "%s", text);
    // A hidden command gets the general hint, since cmd_help would answer its name as unknown.
    if (c && !c->hidden)
        fprintf(stderr, "Try 'bolvi help %s' for more information.\n", c->name);
    else
        fputs("Try 'bolvi help' for more information.\n", stderr);
    return exit_usage;
}

namespace {

int cmd_help(const invocation *inv)
{
    if (inv->nargs == 0) {
        put_main_help(stdout);
        return exit_ok;
    }
    // Reading args[0] alone is enough, as help_command allows one argument at most and parse
    // refuses a second.
    const command_def *c = find_command(inv->args[0]);
    if (!c || c->hidden) {
        const char *near = cli_nearest_command(inv->args[0]);
        if (near)
            return usage_error(nullptr, "help: unknown command '%s'; did you mean '%s'?", inv->args[0], near);
        return usage_error(nullptr, "help: unknown command '%s'", inv->args[0]);
    }
    put_command_help(stdout, c);
    return exit_ok;
}

}

const command_def help_command = {
    "help", "[COMMAND]", 0, 1, "show the help, or a command's help", "Shows the help of COMMAND, or of bolvi.\n",
    {{opt_help, help_option_text}},
    cmd_help, false, false,
};
