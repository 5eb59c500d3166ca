/* SPDX-License-Identifier: MIT */
#include "catalogue/switch_status.h"

#include "util/error.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct message {
    zu_switch_status status;
    /* At most two "%s": the file's path, then, in the write message, the
     * cause (write_causes). */
    const char *format;
};

constexpr message messages[] = {
    {zu_switch_null_id, "null id"},
    {zu_switch_unknown_source, "unknown entry source (linux provider handles 'xdg' only)"},
    {zu_switch_bad_id, "bad id format"},
    {zu_switch_not_found, "xdg: entry no longer exists"},
    {zu_switch_ambiguous, "xdg: id matches more than one entry"},
    {zu_switch_unreadable, "xdg: read '%s' failed"},
    {zu_switch_not_allowed, "xdg: write '%s' failed (%s)"},
    {zu_switch_busy, "xdg: another program holds the file '%s'; try again later"},
    {zu_switch_changed, "xdg: another program keeps changing the file '%s'; try again later"},
    {zu_switch_no_memory, "OOM"},
    {zu_switch_identity_lost, zu::identity_lost_message},
};

/* The entries a cause is said of: permission refused is said in one way
 * of a file in a system directory, in another of one in the user's own;
 * every other cause of every file alike. */
enum cause_of_files { any_file, system_file, user_file };

struct write_cause {
    int err;
    const char *text;
    cause_of_files of = any_file;
};

/* Why a write failed, as the write message says it: by the errno of the
 * call that failed, in our own words, lower case. Permission refused keeps
 * the words the message has always had for a system entry, which only an
 * administrator may write; of the user's own file it says what it is. Any
 * other errno is "error N". */
constexpr write_cause write_causes[] = {
    {EACCES, "needs admin for system dirs", system_file},
    {EPERM, "needs admin for system dirs", system_file},
    {EACCES, "permission denied", user_file},
    {EPERM, "permission denied", user_file},
    {ENOSPC, "no space left on the device"},
    {EDQUOT, "disk quota exceeded"},
    {EROFS, "read-only file system"},
    {EFBIG, "file too large"},
    {EIO, "input/output error"},
    {ENOMEM, "out of memory"},
    {EMFILE, "too many open files"},
    {ENFILE, "too many open files in the system"},
    {ETXTBSY, "text file busy"},
    {EBUSY, "device or resource busy"},
    {EMLINK, "too many links"},
    {ENAMETOOLONG, "file name too long"},
    {ENOENT, "no such file or directory"},
    {ENOTDIR, "not a directory"},
    {ELOOP, "too many levels of symbolic links"},
    {EINVAL, "invalid argument"},
    {EOPNOTSUPP, "operation not supported"},
    {ENOSYS, "function not implemented"},
    {ESTALE, "stale file handle"},
    {EAGAIN, "resource temporarily unavailable"},
    {EOVERFLOW, "value too large"},
    {EUCLEAN, "structure needs cleaning"},
    {ENOTCONN, "transport endpoint is not connected"},
    {ETIMEDOUT, "connection timed out"},
};

/* "error " and an int's digits. */
constexpr size_t cause_size = 32;

const message *find(zu_switch_status s)
{
    for (const message &m : messages) {
        if (m.status == s)
            return &m;
    }
    return nullptr;
}

const char *cause_of(int err, bool in_user_dir, char (&other)[cause_size])
{
    const cause_of_files files = in_user_dir ? user_file : system_file;
    for (const write_cause &c : write_causes) {
        if (c.err == err && (c.of == any_file || c.of == files))
            return c.text;
    }
    (void)snprintf(other, sizeof other, "error %d", err);
    return other;
}

/* text is what format gives for some path (and cause): each "%s" stands
 * for any text. */
bool matches(const char *text, const char *format)
{
    const char *hole = strstr(format, "%s");
    if (!hole)
        return strcmp(text, format) == 0;
    const size_t head = static_cast<size_t>(hole - format);
    if (strncmp(text, format, head) != 0)
        return false;
    const char *from = text + head;
    for (const char *rest = from + strlen(from);; rest--) {
        if (matches(rest, hole + 2))
            return true;
        if (rest == from)
            return false;
    }
}

zu_switch_status fail_with(zu_switch_status s, const char *path, const char *cause)
{
    const message *m = find(s);
    assert(m);
    if (!m)
        return s;
    /* A format with one hole leaves the cause unread. */
    zu_err_set(m->format, path ? path : "", cause);
    return s;
}

}

zu_switch_status zu_switch_fail(zu_switch_status s, const char *path)
{
    char other[cause_size];
    return fail_with(s, path, cause_of(EACCES, false, other));
}

zu_switch_status zu_switch_fail_write(const char *path, int err, bool in_user_dir)
{
    char other[cause_size];
    return fail_with(zu_switch_not_allowed, path, cause_of(err, in_user_dir, other));
}

const char *zu_switch_message(zu_switch_status s)
{
    const message *m = find(s);
    return m ? m->format : "";
}

zu_switch_status zu_switch_status_of(const char *message_text)
{
    if (!message_text)
        return zu_switch_done;
    for (const message &m : messages) {
        if (matches(message_text, m.format))
            return m.status;
    }
    return zu_switch_done;
}
