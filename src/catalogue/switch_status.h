/* SPDX-License-Identifier: MIT */
/*
 * How a switch ends, and the one table of the messages it leaves: the
 * switch returns a status and sets the status's message; a caller that has
 * only the message (the bolvi tool, through the exported functions) gets
 * the status back from it.
 */
#pragma once

enum zu_switch_status {
    zu_switch_done,           /* rewritten: the entry is now in the state asked for */
    zu_switch_already,        /* it was in that state: nothing written */
    zu_switch_null_id,
    zu_switch_unknown_source, /* the id is not an "xdg:" one */
    zu_switch_bad_id,         /* "xdg:" but not 16 hex digits */
    zu_switch_not_found,      /* no entry has the id (any more) */
    zu_switch_ambiguous,      /* several entries have it */
    zu_switch_unreadable,     /* the file can't be read, or holds a NUL */
    zu_switch_not_allowed,    /* the file, or its directory, may not be written, or the write failed */
    zu_switch_busy,           /* another program holds the file */
    zu_switch_changed,        /* another program kept changing it */
    zu_switch_no_memory,
    zu_switch_identity_lost,  /* the caller's own identity could not be put back */
};

namespace zu {
/* The message of a call that could not give the calling thread back what
 * it had before working as the user directory's owner: the switch's, and
 * the listing's, which then returns "[]". */
constexpr const char *identity_lost_message = "xdg: could not give the calling thread its own identity back";
}

/* 1 for the two statuses that mean success. */
inline int zu_switch_ok(zu_switch_status s)
{
    return s == zu_switch_done || s == zu_switch_already;
}

/* Sets the calling thread's last error to the message of status s, with
 * path where the message names the file, and returns s. The write message
 * (zu_switch_not_allowed) is given the cause of permission refused for a
 * file in a system directory. */
zu_switch_status zu_switch_fail(zu_switch_status s, const char *path);

/* Sets the calling thread's last error to the write message of path, the
 * cause in its parentheses told by err, the errno of the write that failed,
 * and by whether the file is in the user directory (permission refused:
 * "needs admin for system dirs" for a system entry, "permission denied"
 * for one of the user's own; a full disk: "no space left on the device";
 * ...), and returns zu_switch_not_allowed, the status of every form of
 * it. */
zu_switch_status zu_switch_fail_write(const char *path, int err, bool in_user_dir);

/* The text of the message of status s as the table words it, "%s" where
 * it names the file or the cause; "" for a status without a message. For
 * the bolvi tool, which says the library's words where it finds the same
 * fault itself. */
const char *zu_switch_message(zu_switch_status s);

/* The status whose message `message` is (as zu_switch_fail or
 * zu_switch_fail_write set it, whatever the cause it gives);
 * zu_switch_done for a text that is none of them. */
zu_switch_status zu_switch_status_of(const char *message);
