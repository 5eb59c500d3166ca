/* SPDX-License-Identifier: MIT */
/* The help and the usage errors, written from the command table. */
#pragma once

#include <cstdio>

struct command_def;

void put_command_help(FILE *out, const command_def *c);

void put_main_help(FILE *out);

/* Says the usage error on standard error: one line of what is wrong, and
 * one that points at the help of c (of bolvi when c is nullptr or hidden);
 * returns exit_usage. */
__attribute__((format(printf, 2, 3))) int usage_error(const command_def *c, const char *fmt, ...);
