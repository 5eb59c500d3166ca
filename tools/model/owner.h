/* SPDX-License-Identifier: MIT */
/*
 * Work under the user directory with its owner's rights (util/identity.h),
 * for every command that reads, makes or deletes there: one way of taking
 * them on, and of saying why they can't be had.
 */
#pragma once

#include "util/identity.h"
#include "util/users.h"

#include <cstddef>

/* Room for the name of the user directory's owner in a message: any name
 * the password database can give. */
constexpr size_t cli_owner_name_size = zu::user_name_size;

/* Room for " as user NAME". */
constexpr size_t cli_whom_size = cli_owner_name_size + 16;

/* The user directory's owner's rights, for as long as it lives. */
struct cli_owner {
    zu_identity_scope scope;
    int how;                   /* what zu_user_dir_enter returned */
    char whom[cli_whom_size];  /* " as user NAME" while the owner's identity is on, else "" */
};

/* Takes on the user directory's owner's rights (or works as itself, when
 * they are the caller's). When a privileged caller can't have them, says
 * on standard error what could not be done (fmt, formatted) and why, as
 * "WHAT: WHY" (nothing when fmt is NULL), and returns false. WHY is "the
 * rights of its owner, user NAME, can't be taken on", or why no one owner
 * can be named. */
__attribute__((format(printf, 2, 3))) bool cli_owner_enter(cli_owner *o, const char *fmt, ...);
