/* SPDX-License-Identifier: MIT */
/*
 * bolvi - list the programs that start at graphical login, and switch them
 * on and off, from a terminal.
 *
 * The tool switches through the shared library's public functions, and
 * lists by walking the library's own catalogue (its directories, rules and
 * reader, linked in from its internals), each entry file read once into a
 * record of the entry model (tools/model/). The command line (tools/cli/)
 * is read by parse() (options.cpp) against the table of commands
 * (commands.cpp); each command has its own file (cmd_*.cpp).
 *
 * A result left unused on purpose is cast to (void). The writes to
 * standard output are the exception: the stream is checked once, here, when
 * everything is written.
 */
#include <bolvi.h>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/term_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int run(int argc, char **argv)
{
    invocation inv;
    switch (parse(argc, argv, &inv)) {
    case parse_version:
        fputs("bolvi " BOLVI_VERSION "\n", stdout);
        return exit_ok;
    case parse_main_help:
        put_main_help(stdout);
        return exit_ok;
    case parse_command_help:
        put_command_help(stdout, inv.cmd);
        return exit_ok;
    case parse_usage:
        return usage_error(inv.cmd, "%s", inv.usage);
    case parse_run:
        break;
    }
    return inv.cmd->run(&inv);
}

}

int main(int argc, char **argv)
{
    int status = run(argc, argv);
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        cli_say(stderr, "cannot write to standard output: %s", errno ? strerror(errno) : "write error");
        return exit_failed;
    }
    return status;
}
