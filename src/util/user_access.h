/* SPDX-License-Identifier: MIT */
/* What another user may do with a file, judged from its permission bits. */
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

/* 1 when the user uid (with the groups the group database gives it) may
 * read (want R_OK) or write (W_OK) the file that st describes, by its owner,
 * group and mode bits; 0 when not, or when it can't be told. The superuser
 * may do both. Access control lists are not consulted. */
int zu_user_may(const struct stat *st, uid_t uid, int want);
