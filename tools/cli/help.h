/* SPDX-License-Identifier: MIT */
/* The help and the usage errors, written from the command table. */
#pragma once

#include <cstdio>

struct command_def;

void put_command_help(FILE *out, const command_def *c);

void put_main_help(FILE *out);

/* Says the usage error on standard error, one line and the usage lines;
 * returns exit_usage. */
__attribute__((format(printf, 1, 2))) int usage_error(const char *fmt, ...);
