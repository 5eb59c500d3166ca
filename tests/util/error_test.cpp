/* SPDX-License-Identifier: MIT */
#include "util/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

// The second text is much shorter than the first, so any part of the first that survived would
// show after "OOM".
TEST(ErrorText, EachCallReplacesTheWholeText)
{
    zu_err_set("xdg: read '%s' failed", "/home/user/.config/autostart/some-long-name.desktop");
    zu_err_set("OOM");
    EXPECT_STREQ(zu_err_get(), "OOM");
}

TEST(ErrorText, LongTextIsCutToItsFirst511Bytes)
{
    const std::string head = "xdg: read '", tail = "' failed";
    struct Case {
        // The fixed parts take 11 + 8 = 19 bytes, so a path of 492 gives 511 in all and one of 493
        // gives 512, which loses its last byte. The path of 600 makes 619 and is cut inside the
        // path.
        size_t path_len;
    } cases[] = {
        {600},
        {511 - head.size() - tail.size()}, /* exactly 511: kept whole */
        {512 - head.size() - tail.size()}, /* one byte over */
    };
    for (const Case &c : cases) {
        std::string path(c.path_len, 'p');
        path[0] = '/';
        std::string full = head + path + tail;
        SCOPED_TRACE(full.size());
        zu_err_set("xdg: read '%s' failed", path.c_str());
        // substr returns the whole string when it has no more than 511 bytes, so the uncut case
        // needs no separate check.
        EXPECT_EQ(std::string(zu_err_get()), full.substr(0, 511));
    }
    /* A short text after a cut one leaves nothing of the old tail. */
    zu_err_set("bad id format");
    EXPECT_STREQ(zu_err_get(), "bad id format");
}

TEST(ErrorText, ThreadsSettingAtOnceEachSeeTheirOwn)
{
    zu_err_set("main thread");
    std::atomic<int> have_set{0};
    std::string seen[2];
    auto work = [&](int i) {
        zu_err_set("thread %d", i);
        have_set.fetch_add(1);
        // Neither thread reads until both have set their text. Without this wait one could set and
        // read before the other began, and a text shared between threads could still pass.
        while (have_set.load() < 2)
            std::this_thread::yield();
        // Each thread writes its own element, and the main thread reads them only after both
        // joins.
        seen[i] = zu_err_get();
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(seen[0], "thread 0");
    EXPECT_EQ(seen[1], "thread 1");
    EXPECT_STREQ(zu_err_get(), "main thread");
}
