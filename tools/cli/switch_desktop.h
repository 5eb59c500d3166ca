/* SPDX-License-Identifier: MIT */
/*
 * enable --desktop NAME and disable --desktop NAME: each entry switched
 * for that desktop alone (model/desktop_switch.h), in its file as set
 * changes one (model/entry_write.h), a system entry in the user's own copy
 * with --user.
 */
#pragma once

struct invocation;

/* The exit status. */
int cli_switch_for_desktop(const invocation *inv, bool on);
