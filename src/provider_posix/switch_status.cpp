/* SPDX-License-Identifier: MIT */
#include "provider_posix/switch_status.h"

#include "util/error.h"

#include <cassert>
#include <cstring>

namespace {

// One table pairs each failure status with its message format and is read both ways:
// zu_switch_fail goes from status to error text, and zu_switch_status_of goes from such text back
// to the status. The way back compares wording, so two rows must not fit the same text.
struct message {
    zu_switch_status status;
    const char *format; /* at most one "%s": the file's path */
};

constexpr message messages[] = {
    {zu_switch_null_id, "null id"},
    {zu_switch_unknown_source, "unknown entry source (linux provider handles 'xdg' only)"},
    {zu_switch_bad_id, "bad id format"},
    {zu_switch_not_found, "xdg: entry no longer exists"},
    {zu_switch_ambiguous, "xdg: id matches more than one entry"},
    {zu_switch_unreadable, "xdg: read '%s' failed"},
    {zu_switch_not_allowed, "xdg: write '%s' failed (needs admin for system dirs)"},
    {zu_switch_busy, "xdg: another program holds the file '%s'; try again later"},
    {zu_switch_changed, "xdg: another program keeps changing the file '%s'; try again later"},
    {zu_switch_no_memory, "OOM"},
    {zu_switch_identity_lost, zu::identity_lost_message},
};

const message *find(zu_switch_status s)
{
    for (const message &m : messages) {
        if (m.status == s)
            return &m;
    }
    return nullptr;
}

/* text is what format gives for some path. */
bool matches(const char *text, const char *format)
{
    const char *hole = strstr(format, "%s");
    if (!hole)
        return strcmp(text, format) == 0;
    // The length test keeps head and tail from overlapping in a short text, and memcmp inside it.
    // For "xdg: read '%s' failed" head is 11 and tail 8, so 19 bytes, an empty path, is the least
    // that fits.
    const size_t n = strlen(text), head = static_cast<size_t>(hole - format), tail = strlen(hole + 2);
    return n >= head + tail && memcmp(text, format, head) == 0 && memcmp(text + n - tail, hole + 2, tail) == 0;
}

}

zu_switch_status zu_switch_fail(zu_switch_status s, const char *path)
{
    const message *m = find(s);
    assert(m);
    // Reached where assert is compiled out: a status without a row is returned with no message
    // set.
    if (!m)
        return s;
    zu_err_set(m->format, path ? path : "");
    return s;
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
