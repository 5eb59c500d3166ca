/* SPDX-License-Identifier: MIT */
#include "util/buf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/* A zu_buf released at the end of the test. */
struct Buf {
    zu_buf b;
    // Every case starts from this state with nothing appended, and the growth cases count their
    // sizes from it.
    Buf() { zu_buf_init(&b); }
    // The last test frees the buffer itself, so this then runs on a buffer already freed: a second
    // zu_buf_free has to be harmless.
    ~Buf() { zu_buf_free(&b); }
    void expect_text(const std::string &want) const
    {
        // A failed ASSERT leaves only this helper, which is enough to keep the lines below from
        // reading through a null pointer.
        ASSERT_NE(b.data, nullptr);
        EXPECT_EQ(b.length, want.size());
        EXPECT_EQ(std::string(b.data, b.length), want);
        EXPECT_EQ(b.data[b.length], '\0');
        // The terminator counts towards capacity but not towards length.
        EXPECT_LE(b.length + 1, b.capacity);
    }
};

}

TEST(Buf, GrowsFrom256ByDoubling)
{
    struct Case {
        size_t first_append; /* 0: leave the buffer fresh */
        size_t reserve;      /* then reserve this much more */
        size_t capacity;
    } cases[] = {
        {300, 0, 512},
        {10, 0, 256},
        {255, 0, 256}, /* 255 + terminator fills 256 exactly */
        {256, 0, 512},
        {250, 9, 512},
        {250, 5, 256}, /* 250 + 5 + terminator still fits */
        {0, 10, 256},
        {0, 1100, 2048},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first_append) + " then " + std::to_string(c.reserve));
        Buf buf;
        std::string text(c.first_append, 'x');
        if (c.first_append) {
            ASSERT_EQ(zu_buf_append(&buf.b, text.data(), text.size()), 1);
        }
        // The reserve counts from the current length plus the terminator: 250 + 9 + 1 = 260 passes
        // 256 and gives 512, and 1100 + 1 needs 2048.
        if (c.reserve) {
            ASSERT_EQ(zu_buf_reserve(&buf.b, c.reserve), 1);
        }
        EXPECT_EQ(buf.b.capacity, c.capacity);
        buf.expect_text(text);
    }
}

TEST(Buf, StaysTerminatedAcrossGrowthAndNeverShrinks)
{
    Buf buf;
    // Null data is accepted with length 0, and the call must still leave a terminated empty
    // string, since expect_text refuses null data.
    ASSERT_EQ(zu_buf_append(&buf.b, nullptr, 0), 1);
    buf.expect_text("");

    std::string want;
    for (int i = 0; i < 200; i++) {
        std::string piece = "line " + std::to_string(i) + "\n";
        ASSERT_EQ(zu_buf_append(&buf.b, piece.data(), piece.size()), 1);
        want += piece;
    }
    buf.expect_text(want);
    size_t cap = buf.b.capacity;
    // The lines add up to 70 + 720 + 900 = 1690 bytes, so doubling has reached 2048 and one more
    // byte needs no growth.
    ASSERT_EQ(zu_buf_reserve(&buf.b, 1), 1);
    EXPECT_EQ(buf.b.capacity, cap);
    buf.expect_text(want);

    zu_buf_free(&buf.b);
    EXPECT_EQ(buf.b.data, nullptr);
    EXPECT_EQ(buf.b.length, 0u);
    EXPECT_EQ(buf.b.capacity, 0u);
}
