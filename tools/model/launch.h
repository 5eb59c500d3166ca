/* SPDX-License-Identifier: MIT */
/*
 * Starting an entry's program now, as a session's starter would with no
 * unit: its Exec line read as the Desktop Entry Specification says (the
 * string escapes undone, then the words unquoted, the field codes given
 * what a start with no files or URLs gives them), run from its Path when
 * it has one, detached (a session of its own, standard streams on
 * /dev/null), with the caller's environment. Nothing tracks it afterwards.
 */
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

/* The most words a command line gives. */
constexpr size_t cli_launch_words_max = 256;
/* The most bytes its words take, with their NULs. */
constexpr size_t cli_launch_text_size = 16384;

struct cli_launch {
    char text[cli_launch_text_size];   /* the words, one after another */
    char *argv[cli_launch_words_max + 1];
    size_t argc;
    char dir[4096];                    /* Path, "" when none */
};

/* The words of the Exec value exec (as the file holds it), with name,
 * icon and the file's path for %c, %i and %k; dir from Path. False, with
 * why, when the line can't be read or holds no program. */
bool cli_launch_prepare(cli_launch *c, std::string_view exec, std::string_view path_key, std::string_view name,
                        std::string_view icon, const char *file, char *why, size_t why_size);

/* Runs it, detached. The process id, or -1, with why, when it could not
 * be run (the program not found, the folder missing). */
pid_t cli_launch_run(const cli_launch *c, char *why, size_t why_size);
