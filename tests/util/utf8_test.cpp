/* SPDX-License-Identifier: MIT */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A string literal, so it joins with its neighbours: "a" FFFD "b" is one text. These three bytes
// are U+FFFD in UTF-8.
#define FFFD "\xEF\xBF\xBD"

/* Hex dump for traces of byte strings. */
std::string hex(const std::string &s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    // Unsigned, so that the shift below gives an index from 0 to 15; a negative char would index
    // before the table.
    for (unsigned char c : s) {
        if (!h.empty())
            h += ' ';
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string mend(const std::string &in, size_t outsz)
{
    /* exactly outsz bytes, so a write past the end is caught by the address
     * sanitizer */
    std::unique_ptr<char[]> out(new char[outsz]);
    // The filler is not zero, so a missing terminator is not hidden by zeros already there: the
    // string built below would run off the end of the allocation.
    memset(out.get(), 'Z', outsz);
    char *r = zu_utf8_mend(in.c_str(), out.get(), outsz);
    // The result is the caller's own buffer, so there is nothing further to release.
    EXPECT_EQ(r, out.get());
    return std::string(out.get());
}

}

// The cut is the longest length within max that does not split a character. For "a" and a
// three-byte character, max 3 would split it and gives 1, while max 4 takes it whole. A max beyond
// the text gives the text's own length.
TEST(Utf8Cut, BacksOffToAWholeCharacter)
{
    std::string cyrillic;
    // Forty characters of two bytes make 80 bytes, so an odd max such as 63 falls inside a
    // character and backs off to 62.
    for (int i = 0; i < 40; i++)
        cyrillic += "\xD0\x96";
    struct Case {
        std::string text;
        size_t max;
        size_t want;
    } cases[] = {
        {"abc", 5, 3},
        {"abcdef", 3, 3},
        {"\xC3\xA9", 1, 0},
        {"ab\xC3\xA9", 3, 2},
        {"ab\xC3\xA9x", 4, 4},
        {"ab\xC3\xA9", 2, 2},
        {"a\xE2\x82\xAC", 2, 1},
        {"a\xE2\x82\xAC", 3, 1},
        {"a\xE2\x82\xACz", 4, 4},
        {"a\xF0\x9F\x98\x80", 2, 1},
        {"a\xF0\x9F\x98\x80", 3, 1},
        {"a\xF0\x9F\x98\x80", 4, 1},
        {"\xF0\x9F\x98\x80", 3, 0},
        {"a\xF0\x9F\x98\x80z", 5, 5},
        {"\xC3\xA9\xE2\x82\xAC", 2, 2},
        {"a\xC3\xA9\x80", 3, 3}, /* a stray byte after a whole character */
        {cyrillic, 63, 62},
        {cyrillic, 62, 62},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.text) + " max " + std::to_string(c.max));
        EXPECT_EQ(zu_utf8_cut(c.text.data(), c.text.size(), c.max), c.want);
    }
}

// The samples sit at the first and last code points of the UTF-8 lengths and on both sides of the
// surrogate range, where a check that is off by one would replace valid text.
TEST(Utf8Mend, ValidTextIsCopiedUnchanged)
{
    const std::string texts[] = {
        "",
        "Plain ASCII ~\x7F",
        "\xC2\x80 \xDF\xBF",                       /* U+0080, U+07FF */
        "\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80",  /* U+0800, U+D7FF, U+E000 */
        "\xEF\xBF\xBF \xF0\x90\x80\x80",           /* U+FFFF, U+10000 */
        "\xF4\x8F\xBF\xBF",                        /* U+10FFFF */
        "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xD0\x96",
    };
    for (const std::string &t : texts) {
        SCOPED_TRACE(hex(t));
        EXPECT_EQ(mend(t, zu_utf8_mend_size(t.size())), t);
    }
}

// A run of bytes that could still begin a valid character becomes one U+FFFD, so E2 82 at the end
// gives one. When the second byte can never follow the first, as in E0 80 80, each byte is
// replaced by itself and gives three.
TEST(Utf8Mend, EachMaximalIllFormedSubpartBecomesOneReplacement)
{
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {
        {"\xC0\x80", FFFD FFFD},                     /* overlong */
        {"\xC1\xBF", FFFD FFFD},
        {"\xE0\x80\x80", FFFD FFFD FFFD},            /* overlong */
        {"\xED\xA0\x80", FFFD FFFD FFFD},            /* surrogate */
        {"\xF0\x80\x80", FFFD FFFD FFFD},            /* overlong, cut */
        {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},   /* past U+10FFFF */
        {"\xF5\x80", FFFD FFFD},
        {"\xFF\xFE", FFFD FFFD},
        {"a\x80" "b", "a" FFFD "b"},                 /* lone continuation */
        {"\x80\xBF", FFFD FFFD},
        {"a\xE2\x82", "a" FFFD},                     /* cut at the end */
        {"a\xF0\x9F\x98", "a" FFFD},
        {"\xC3", FFFD},
        {"\xE2\x82z", FFFD "z"},                     /* cut before ASCII */
        {"\xE2\x82\xE2\x82\xAC", FFFD "\xE2\x82\xAC"},
        {"\xF4\x8F\xBF\xC3\xA9", FFFD "\xC3\xA9"},
        /* the worked example of the Unicode standard */
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"},
        {"\xFF\xFF\xFF\xFF", FFFD FFFD FFFD FFFD},   /* fills the worst-case size */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.in));
        // One bad byte can grow to three, so four FF bytes need 12 bytes and a terminator. Both
        // sides are compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(hex(mend(c.in, zu_utf8_mend_size(c.in.size()))), hex(c.want));
    }
}

// The size includes the terminator, so 4 leaves 3 bytes for text. The two-byte character fits, but
// the three-byte one after it would need 5 and is dropped whole; size 6 holds both. A replacement
// obeys the same rule: after "ab" one byte is left, too few for its three.
TEST(Utf8Mend, SmallBufferCutsAtACharacter)
{
    struct Case {
        std::string in;
        size_t outsz;
        std::string want;
    } cases[] = {
        {"\xC3\xA9\xE2\x82\xAC", 4, "\xC3\xA9"},
        {"\xC3\xA9\xE2\x82\xAC", 6, "\xC3\xA9\xE2\x82\xAC"},
        {"ab\x80", 4, "ab"},
        {"a\x80", 4, "a"}, /* no room for the replacement */
        {"\x80\x80", 4, FFFD},
        {"abcdef", 4, "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.in) + " in " + std::to_string(c.outsz));
        EXPECT_EQ(hex(mend(c.in, c.outsz)), hex(c.want));
    }
}

/* Validity is what the mend leaves alone: over every text of one and two
 * bytes (a NUL aside, which ends the mend's text), every lead of three with
 * each second byte and the third at the edges of the continuation range,
 * and the tables' texts at every offset after a run of ASCII, across the eight-byte words
 * the check reads a run by. */
TEST(Utf8Valid, ExactlyWhatTheMendLeavesAlone)
{
    auto agrees = [](const std::string &t) {
        return zu_utf8_valid(t.data(), t.size()) == (mend(t, zu_utf8_mend_size(t.size())) == t);
    };
    for (int a = 1; a < 256; a++) {
        std::string t(1, static_cast<char>(a));
        ASSERT_TRUE(agrees(t)) << hex(t);
        for (int b = 1; b < 256; b++) {
            t.resize(2);
            t[1] = static_cast<char>(b);
            ASSERT_TRUE(agrees(t)) << hex(t);
            for (int c : {0x01, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF}) {
                if (a < 0xE0)
                    break;
                t.resize(3);
                t[2] = static_cast<char>(c);
                ASSERT_TRUE(agrees(t)) << hex(t);
            }
        }
    }
    const std::string texts[] = {
        "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF0\x8F\xBF\xBF", "\xF0\x9F\x98", "\xED\xA0\x80",
        "\xC3\xA9", "\xC3", "\x80", "\xFF",
    };
    for (const std::string &t : texts) {
        for (size_t at = 0; at <= 17; at++) {
            const std::string placed = std::string(at, 'a') + t + std::string(at % 9, 'b');
            ASSERT_TRUE(agrees(placed)) << hex(placed);
        }
    }
    /* A NUL is a character like any other. */
    EXPECT_TRUE(zu_utf8_valid("a\0b", 3));
    EXPECT_FALSE(zu_utf8_valid("\xC3\0", 2));
    EXPECT_TRUE(zu_utf8_valid("", 0));
}
