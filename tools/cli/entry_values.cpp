/* SPDX-License-Identifier: MIT */
#include "cli/entry_values.h"
#include "cli/commands.h"

#include "cli/help.h"
#include "cli/term_text.h"
#include "model/exec_line.h"

#include "util/buf.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Checks the values a command is about to write into an entry, and builds the desktop list and the
// absolute program path. The cli_refuse_ functions return true when they refuse, after a usage
// error, while cli_put_desktop_list and cli_absolute_command return true on success. The checks
// for commands and desktops make their own tests, then pass each word to cli_refuse_value.
bool cli_refuse_value(const char *cmd, const char *what, std::string_view v)
{
    unsigned code = 0;
    const int n = static_cast<int>(v.size());
    switch (cli_value_check(v, &code)) {
    case cli_value_ok:
        return false;
    case cli_value_not_utf8:
        (void)usage_error(find_command(cmd), "%s: %s is not valid UTF-8, and a desktop would read no value: '%.*s'", cmd, what, n,
                          v.data());
        return true;
    case cli_value_control:
        (void)usage_error(find_command(cmd), "%s: %s holds the control character U+%04X, which no entry can hold: '%.*s'", cmd, what,
                          code, n, v.data());
        return true;
    }
    return false;
}

bool cli_refuse_command(const char *cmd, char *const *words, int n)
{
    const char *program = words[0];
    if (!*program) {
        (void)usage_error(find_command(cmd), "%s: the COMMAND is empty", cmd);
        return true;
    }
    // Only the program is tested for '='; the arguments after it may hold one.
    if (strchr(program, '=')) {
        (void)usage_error(find_command(cmd), "%s: the program's name may not hold '=' in an entry: '%s'", cmd, program);
        return true;
    }
    // The index is also the number in the message, as words[0] is the program: in "sh -c x", x is
    // argument 2.
    for (int i = 0; i < n; i++) {
        char what[64];
        if (i)
            (void)snprintf(what, sizeof what, "the command's argument %d", i);
        else
            (void)snprintf(what, sizeof what, "the program");
        if (cli_refuse_value(cmd, what, words[i]))
            return true;
    }
    return false;
}

bool cli_refuse_desktops(const char *cmd, const char *option, const char *const *names, int n, bool empty_clears)
{
    // n is tested before names[0] is read, so an empty list is never read from.
    if (empty_clears && n == 1 && !*names[0])
        return false;
    for (int i = 0; i < n; i++) {
        const char *s = names[i];
        // The list is written with ';' after each name, so "A;B" would be read back as two
        // desktops.
        if (!*s || strchr(s, ';')) {
            (void)usage_error(find_command(cmd), "%s: %s takes a desktop's name, without ';'%s, not '%s'", cmd, option,
                              empty_clears ? " (or, alone, '' to remove the list)" : "", s);
            return true;
        }
        if (cli_refuse_value(cmd, option, s))
            return true;
    }
    return false;
}

bool cli_put_desktop_list(const char *const *names, int n, zu_buf *b)
{
    // "GNOME" and "XFCE" become "GNOME;XFCE;", and no names append nothing. After a failure b may
    // already hold the earlier names.
    for (int i = 0; i < n; i++) {
        if (!cli_string_escape(names[i], b) || !zu_buf_append(b, ";", 1))
            return false;
    }
    return true;
}

bool cli_absolute_command(const char *cmd, char **words, char (&buf)[cli_program_size])
{
    const char *program = words[0];
    // "/usr/bin/x" is absolute already and a bare "x" names no folder, so both stay as they are;
    // "bin/x" goes on.
    if (program[0] == '/' || !strchr(program, '/'))
        return true;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        cli_say(stderr, "%s: the program '%s' is a relative path, and the current directory it would be taken from "
                        "can't be had: %s",
                cmd, program, strerror(errno));
        return false;
    }
    if (!cli_absolute_program(program, cwd, buf, sizeof buf)) {
        cli_say(stderr, "%s: the program '%s' taken from '%s' is too long a path", cmd, program, cwd);
        return false;
    }
    cli_say(stderr, "%s: the program '%s' is written as '%s': at login a relative path would be looked for from "
                    "the session's own folder",
            cmd, program, buf);
    // words[0] now points into the caller's buf, which must live as long as words is used.
    words[0] = buf;
    return true;
}
