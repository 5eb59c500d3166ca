/* SPDX-License-Identifier: MIT */
/*
 * bolvi list --watch: the listing, then a line for each change, as long as
 * it runs.
 *
 * The autostart directories, and the folders above each (so that a
 * directory made later, the user's first autostart directory say, or one
 * moved away, is seen), are watched with inotify. A change is not read at
 * once: the events of a burst (an editor's save, a switch's temporary file
 * and rename, a package that writes many files) are let settle for a few
 * milliseconds, and until each file the burst made or wrote is closed,
 * within a bound from the first, and then the entries are
 * read afresh and held to the last reading: an entry that is new is
 * "added", one that is gone "removed", one whose record differs "changed",
 * with the members that changed. An entry is its id; what it is, its
 * record (model/records.h). Nothing is polled: the process sleeps until an
 * event, a signal or its output closing.
 *
 * With --json every line is one JSON object: first {"event":"listing",
 * "entries":[RECORD...]}, then {"event":"added","entry":RECORD},
 * {"event":"removed","entry":RECORD} (the record as last read) and
 * {"event":"changed","entry":RECORD,"changed":["MEMBER",...]}. Without it,
 * the table, then "added: NAME (ID)" and the like.
 *
 * SIGINT, SIGTERM and a closed output end it at once, with status 0.
 */
#pragma once

struct invocation;
struct cli_entries;
struct cli_entry;
struct cli_load_options;

/* What of the listing the watch shows, as the list command decides it. */
struct cli_watch_view {
    /* Whether the entry is shown at all (the filters of list). */
    bool (*wanted)(const invocation *inv, const cli_entries *l, const cli_entry *e);
    /* The first listing, without --json: the table, as o asks it. */
    int (*print_table)(const invocation *inv, const cli_entries *l, const cli_load_options *o);
};

/* Runs the watch; the exit status. */
int cli_watch(const invocation *inv, const cli_load_options *o, const cli_watch_view *view);
