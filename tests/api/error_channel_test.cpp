/* SPDX-License-Identifier: MIT */
#include <bolvi.h>

#include "support/fixture.h"

#include <cstring>
#include <string>
#include <thread>

// The last error belongs to the thread whose call failed: two threads fail with different
// messages, so a shared message would show up in either one's checks.
TEST(ErrorChannel, FreshThreadIsEmptyAndFailuresStayOnTheirThread)
{
    ASSERT_EQ(bolvi_set_enabled(nullptr, 1), 0);
    EXPECT_STREQ(bolvi_last_error(), "null id");

    // Copied to strings inside the thread, so its message is not read through a pointer after it
    // ends.
    std::string other_before, other_after;
    std::thread t([&] {
        other_before = bolvi_last_error();
        bolvi_set_enabled("abc:0000000000000000", 1);
        other_after = bolvi_last_error();
    });
    // The join must come before the strings are read, since the thread writes them by reference.
    t.join();
    EXPECT_EQ(other_before, "");
    EXPECT_EQ(other_after, "unknown entry source (linux provider handles 'xdg' only)");
    EXPECT_STREQ(bolvi_last_error(), "null id");
}

TEST(ErrorChannel, SuccessLeavesTheLastMessage)
{
    bt::in_private_etc([] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        char *json = bolvi_list();
        ASSERT_NE(json, nullptr);
        EXPECT_STREQ(json, "[]");
        bolvi_free_string(json);
        ASSERT_EQ(bolvi_set_enabled("xdg:zz", 1), 0);
        EXPECT_STREQ(bolvi_last_error(), "bad id format");
        // Listing again after the failure would expose a successful call that clears the message.
        json = bolvi_list();
        bolvi_free_string(json);
        EXPECT_STREQ(bolvi_last_error(), "bad id format");
    });
}

TEST(ErrorChannel, FreeStringAcceptsNull)
{
    bolvi_free_string(nullptr);
}
