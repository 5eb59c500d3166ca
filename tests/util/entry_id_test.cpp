/* SPDX-License-Identifier: MIT */
#include "util/entry_id.h"

#include "util/hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Starting value for the output of a parse. No case expects it, so a failed parse that writes
// anything shows up; 0 would not do, as it is a valid id's value and a likely thing to write on
// failure.
constexpr uint64_t untouched = 0x5a5a5a5a5a5a5a5aULL;

/* A heap copy of exactly the text's size, so a parse that reads past the
 * terminator is caught by the address sanitizer. */
std::unique_ptr<char[]> exact_copy(const char *s)
{
    // The terminator is copied too, and nothing follows it in the allocation.
    size_t n = strlen(s) + 1;
    std::unique_ptr<char[]> p(new char[n]);
    memcpy(p.get(), s, n);
    return p;
}

}

// The two functions ask for different things. The source check looks only at the source name and
// its colon, so "xdg:zz" passes it. The parse also wants exactly 16 lowercase hexadecimal digits
// and then the end of the text, so uppercase digits, a sign, a space or a trailing newline fail.
TEST(EntryId, CheckAndParse)
{
    struct Case {
        const char *id;
        int source_ok;
        int parse_ok;
        uint64_t value;
    } cases[] = {
        {"xdg:0123456789abcdef", 1, 1, 0x0123456789abcdefULL},
        {"xdg:fedcba9876543210", 1, 1, 0xfedcba9876543210ULL},
        {"xdg:0000000000000000", 1, 1, 0},
        {"xdg:ffffffffffffffff", 1, 1, UINT64_MAX},
        {"xdg:0123456789ABCDEF", 1, 0, 0},
        {"xdg:0123456789abcdeF", 1, 0, 0},
        {"xdg:0123456789abcde", 1, 0, 0},   /* 15 digits */
        {"xdg:0123456789abcdef0", 1, 0, 0}, /* 17 digits */
        {"xdg:0123456789abcdef ", 1, 0, 0},
        {"xdg:0123456789abcdef\n", 1, 0, 0},
        {"xdg: 123456789abcdef", 1, 0, 0},
        {"xdg:+123456789abcdef", 1, 0, 0},
        {"xdg:0x23456789abcdef", 1, 0, 0},
        /* the characters just outside 0-9 and a-f */
        {"xdg:/123456789abcdef", 1, 0, 0},
        {"xdg::123456789abcdef", 1, 0, 0},
        {"xdg:`123456789abcdef", 1, 0, 0},
        {"xdg:g123456789abcdef", 1, 0, 0},
        {"xdg:zz", 1, 0, 0},
        {"xdg:", 1, 0, 0},
        {"XDG:0123456789abcdef", 0, 0, 0},
        {"xdgx:0123456789abcdef", 0, 0, 0},
        {"xd:0123456789abcdef", 0, 0, 0},
        {"xdg0123456789abcdef", 0, 0, 0},
        {"xdg", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        auto id = exact_copy(c.id);
        EXPECT_EQ(zu_id_check_src(id.get(), zu::xdg_source), c.source_ok);
        uint64_t out = untouched;
        EXPECT_EQ(zu_id_parse(id.get(), zu::xdg_source, &out), c.parse_ok);
        // On success the value is written, on failure the output keeps what it held: "xdg:zz" must
        // leave the pattern in place.
        EXPECT_EQ(out, c.parse_ok ? c.value : untouched);
    }
    uint64_t out = untouched;
    // A null id is refused by both functions without touching the output, and a null output is
    // refused even when the id is valid.
    EXPECT_EQ(zu_id_check_src(nullptr, zu::xdg_source), 0);
    EXPECT_EQ(zu_id_parse(nullptr, zu::xdg_source, &out), 0);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(zu_id_parse("xdg:0123456789abcdef", zu::xdg_source, nullptr), 0);
}

// Leading zeros matter because the parse refuses fewer than 16 digits: without padding, hash 1
// would give an id that cannot be read back.
TEST(EntryId, FormatIsZeroPaddedAndParsesBack)
{
    struct Case {
        uint64_t hash;
        const char *text;
    } cases[] = {
        {0, "xdg:0000000000000000"},
        {1, "xdg:0000000000000001"},
        {0x0123456789abcdefULL, "xdg:0123456789abcdef"},
        {0xfedcba9876543210ULL, "xdg:fedcba9876543210"},
        {0x00000000ffffffffULL, "xdg:00000000ffffffff"},
        {0x8000000000000000ULL, "xdg:8000000000000000"},
        {UINT64_MAX, "xdg:ffffffffffffffff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char id[zu::id_size];
        zu_id_format(id, zu::xdg_source, c.hash);
        EXPECT_STREQ(id, c.text);
        // Four characters of "xdg:" and 16 digits; id_size has to hold these and the terminator.
        EXPECT_EQ(strlen(id), 20u);
        // The complement always differs from the hash, so a parse that reports success without
        // writing is caught, even for hash 0.
        uint64_t back = ~c.hash;
        ASSERT_EQ(zu_id_parse(id, zu::xdg_source, &back), 1);
        EXPECT_EQ(back, c.hash);
    }

    /* A path's id names the same entry whatever the case of its letters. */
    char a[zu::id_size], b[zu::id_size];
    // The case is folded by zu_hash_path, not by the formatting: both paths hash alike, so both
    // ids come out the same.
    zu_id_format(a, zu::xdg_source, zu_hash_path("/home/u/.config/autostart/Foo.desktop"));
    zu_id_format(b, zu::xdg_source, zu_hash_path("/home/u/.config/autostart/foo.desktop"));
    EXPECT_STREQ(a, b);
}
