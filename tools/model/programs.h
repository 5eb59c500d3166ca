/* SPDX-License-Identifier: MIT */
/*
 * Whether a program is there to run, as the starters look: a name with a
 * slash is the file itself, a bare name is looked for in PATH (an empty
 * part of it being the working directory). A program is "there" when it is
 * no directory and the effective (file-system) identity may execute it:
 * the user directory's owner's, when the caller has taken it on.
 *
 * Each answer is kept for the run, by the program's name. A directory of
 * PATH is asked name by name for the first few lookups that reach it, and
 * then read once, so that a small listing asks a few names and a large one
 * pays one read of each directory, after which a name that none of them
 * holds costs no call at all; a name found is checked where it was found. A directory that can't be read (only searched) is
 * asked name by name. Every lookup of a run must be made with the same
 * identity, as the answers kept are that identity's.
 */
#pragma once

#include "util/buf.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct cli_path_dir;

struct cli_programs {
    zu_buf arena;          /* the PATH directories' paths, the names read there and the answers */
    uint32_t *slots;       /* open addressing: arena offset + 1 of a record, 0 for none */
    size_t slot_count;     /* a power of two, or 0 */
    size_t used;
    cli_path_dir *dirs;    /* PATH's directories, in its order */
    size_t n_dirs;
    bool path_split;       /* PATH read into dirs */
};

void cli_programs_init(cli_programs *p);
void cli_programs_free(cli_programs *p);

/* Whether the program `name` is there to run. */
bool cli_program_found(cli_programs *p, std::string_view name);

/* Whether the effective (file-system) identity, the user directory's
 * owner's when the caller has taken it on, may reach path (F_OK) or run it
 * (X_OK): the kernel's own answer (faccessat2 with AT_EACCESS). Where the
 * kernel has no faccessat2 the C library would ask with the real ids (a
 * root caller's), so the answer is worked out from the file's mode and the
 * thread's file-system ids and groups; the path is still looked up by the
 * kernel, with those. */
bool cli_owner_may(const char *path, int mode);
