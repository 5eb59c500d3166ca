/* SPDX-License-Identifier: MIT */
/*
 * bolvi.h - see and switch the programs that start at graphical login.
 *
 * libbolvi reads the XDG autostart directories (the user's own:
 * "$XDG_CONFIG_HOME/autostart" when that is an absolute path, else
 * "$HOME/.config/autostart"; then "/etc/xdg/autostart" and "/etc/autostart"), lists every entry as one JSON
 * array, and switches an entry on or off by rewriting the "Hidden=" key of
 * its ".desktop" file.
 *
 * Threads: every function may be called from any number of threads at once.
 * The library keeps no state between calls apart from the calling thread's
 * last error text; each call reads the directories afresh. Switches of one
 * entry, from threads or processes, take turns under a lock on its file.
 *
 * Cancellation: each function runs with the calling thread's cancellation
 * turned off (pthread_setcancelstate), and turns it back to the caller's
 * state as it returns, so a pthread_cancel() never leaves a descriptor, a
 * lock or a temporary file of the call behind; a cancel asked for during a
 * call acts at the thread's next cancellation point after it.
 *
 * Privileged callers: in a user's directory owned by someone else, a caller
 * that could get past file permissions (root) works with that user's rights
 * on the calling thread alone, and puts its own back before returning; a
 * credential that the host changed meanwhile (from another thread) is left
 * as the host set it. A call that can't put the caller's back fails with
 * "xdg: could not give the calling thread its own identity back" (the
 * listing then returns "[]").
 *
 * Errors: a failing call records a message that the same thread reads with
 * bolvi_last_error(). A successful call leaves the previous message as it
 * was, so the text is meaningful only right after a call reported failure.
 */
#ifndef BOLVI_H
#define BOLVI_H

/* The library's version; the build takes it from here. */
#define BOLVI_VERSION_MAJOR 0
#define BOLVI_VERSION_MINOR 1
#define BOLVI_VERSION_PATCH 0
#define BOLVI_VERSION "0.1.0"

#if defined(__GNUC__)
#define BOLVI_API __attribute__((visibility("default")))
#else
#define BOLVI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Lists every autostart entry.
 *
 * Returns a compact JSON array, one object per entry file, each with the
 * members, in this order:
 *   "id"      text to hand to bolvi_set_enabled(), such as
 *             "xdg:0123456789abcdef" (a hash of the entry file's path);
 *   "source"  always "xdg";
 *   "name"    the entry's "Name=" value, or its file name when it has none;
 *   "command" the entry's "Exec=" value, or "" when it has none;
 *   "enabled" false when the entry is hidden (its last "Hidden" line with a
 *             value reads "true" or a non-zero number), else true.
 * The user's directory comes first, then "/etc/xdg/autostart", then
 * "/etc/autostart"; within a directory, entries come in the order the
 * directory yields them. No autostart entry at all gives "[]".
 *
 * Files and directories that cannot be read, and files over 16 MiB, are left
 * out without a message. A file's text ends at its first NUL byte.
 * The result is "[]" with a message when the listing could not be built at
 * all; it is NULL only when memory is so short that even "[]" could not be
 * allocated.
 *
 * The returned text is owned by the caller and should be freed with
 * bolvi_free_string().
 */
BOLVI_API char *bolvi_list(void);

/*
 * Switches the entry named by `id` on (`enabled` non-zero) or off (`enabled`
 * zero), by rewriting the "Hidden=" line of its file.
 *
 * `id` is an "id" text from bolvi_list(); NULL is refused with a message. It
 * stays valid as long as the entry's path, and the environment the path was
 * derived from, stay the same.
 *
 * Returns 1 when the entry is now in the requested state and 0 on failure,
 * with a message for bolvi_last_error(). A file that every desktop already
 * reads in the requested state (one "Hidden=true" or "Hidden=false" line in
 * the "[Desktop Entry]" group, or none to enable) is left byte for byte as
 * it was; otherwise it is rewritten with exactly one such line. A failed
 * write leaves the file as it was, and so does a refusal: an id that two
 * files share, a file over 16 MiB, a file with a NUL byte to rewrite.
 *
 * A symbolic link is never written through: it is replaced by a regular file
 * of the link's owner holding the switched text, which needs write access to
 * its directory. Entries in the system directories need write access to
 * their files. A save by another program between the read and the write is
 * never overwritten: the switch reads the file again.
 */
BOLVI_API int bolvi_set_enabled(const char *id, int enabled);

/*
 * Returns the text of the last failure recorded on the calling thread; the
 * empty string when none was. Never NULL.
 *
 * The text is owned by the library: do not free or modify it. It stays
 * valid and unchanged until the next failure on the same thread.
 */
BOLVI_API const char *bolvi_last_error(void);

/*
 * Frees a text returned by bolvi_list(). NULL is allowed and does nothing.
 */
BOLVI_API void bolvi_free_string(char *s);

#ifdef __cplusplus
}
#endif

#endif /* BOLVI_H */
