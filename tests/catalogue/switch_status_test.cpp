/* SPDX-License-Identifier: MIT */
/*
 * The switch's messages read back into their statuses, as the bolvi tool
 * reads them: the write message in every form, whatever cause it gives, is
 * the write status.
 */
#include "catalogue/switch_status.h"
#include "util/error.h"

#include "support/fixture.h"

#include <cerrno>
#include <string>

// Sends statuses through zu_switch_fail and zu_switch_fail_write, takes the text they leave in
// zu_err_get and checks that zu_switch_status_of turns it back into the same status. The message
// is thus the link between the two sides, and changing its wording on one side alone breaks the
// round trip. A second test fixes the exact wording of the causes. Text that is no known message
// reads back as zu_switch_done.
TEST(SwitchStatus, EveryMessageReadsBackAsItsStatus)
{
    const zu_switch_status statuses[] = {
        zu_switch_null_id,   zu_switch_unknown_source, zu_switch_bad_id, zu_switch_not_found,
        zu_switch_ambiguous, zu_switch_unreadable,     zu_switch_busy,   zu_switch_changed,
        zu_switch_no_memory,
    };
    // The second path holds a quote and " failed (", the very marks that frame a path in the write
    // message, so reading back must not be misled by them. The last path is empty.
    const char *paths[] = {"/etc/xdg/autostart/a.desktop", "/home/u/.config/autostart/it's' failed (x).desktop", ""};
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        for (zu_switch_status s : statuses) {
            EXPECT_EQ(zu_switch_fail(s, path), s);
            EXPECT_EQ(zu_switch_status_of(zu_err_get()), s) << zu_err_get();
        }
        EXPECT_EQ(zu_switch_fail(zu_switch_not_allowed, path), zu_switch_not_allowed);
        EXPECT_EQ(zu_err_get(), "xdg: write '" + std::string(path) + "' failed (needs admin for system dirs)");
        // One counter covers two arguments: half of it is the error number, its lowest bit the
        // user directory flag. 57 gives error 28 with flag 1, and 400 gives error 200 with flag 0.
        for (int err = 0; err <= 200 * 2; err++) {
            EXPECT_EQ(zu_switch_fail_write(path, err / 2, err % 2), zu_switch_not_allowed);
            const std::string message = zu_err_get();
            // Just the start and the closing bracket are compared, as the cause between them
            // varies with the number.
            const std::string head = "xdg: write '" + std::string(path) + "' failed (";
            EXPECT_EQ(message.compare(0, head.size(), head), 0) << message;
            EXPECT_EQ(message.back(), ')') << message;
            EXPECT_EQ(zu_switch_status_of(message.c_str()), zu_switch_not_allowed) << message;
        }
    }
    // The right beginning is not enough: without a cause in brackets it is not the write message.
    EXPECT_EQ(zu_switch_status_of("xdg: write '/a.desktop' failed"), zu_switch_done);
    EXPECT_EQ(zu_switch_status_of("something else"), zu_switch_done);
    EXPECT_EQ(zu_switch_status_of(nullptr), zu_switch_done);
}

/* The causes a host may meet, each in the words of the table: permission
 * refused as the scope of the file says it, every other cause alike. */
TEST(SwitchStatus, TheWriteMessageSaysItsCause)
{
    const struct {
        int err;
        // A null user_cause means the wording is the same in both scopes.
        const char *system_cause, *user_cause;
    } cases[] = {
        {EACCES, "needs admin for system dirs", "permission denied"},
        {EPERM, "needs admin for system dirs", "permission denied"},
        {ENOSPC, "no space left on the device", nullptr},
        {EDQUOT, "disk quota exceeded", nullptr},
        {EROFS, "read-only file system", nullptr},
        {EFBIG, "file too large", nullptr},
        {EIO, "input/output error", nullptr},
        {4095, "error 4095", nullptr},
    };
    for (const auto &c : cases) {
        for (bool in_user_dir : {false, true}) {
            // EACCES gives "needs admin for system dirs" with false and "permission denied" with
            // true; ENOSPC has no user wording and falls back to the system one both times.
            const char *cause = in_user_dir && c.user_cause ? c.user_cause : c.system_cause;
            (void)zu_switch_fail_write("/p.desktop", c.err, in_user_dir);
            EXPECT_EQ(zu_err_get(), "xdg: write '/p.desktop' failed (" + std::string(cause) + ")");
        }
    }
    EXPECT_STREQ(zu_switch_message(zu_switch_bad_id), "bad id format");
    EXPECT_STREQ(zu_switch_message(zu_switch_not_found), "xdg: entry no longer exists");
    EXPECT_STREQ(zu_switch_message(zu_switch_done), "");
}
