/* SPDX-License-Identifier: MIT */
#include "util/hash.h"

#include <gtest/gtest.h>

#include <string>

TEST(Fnv1a, MatchesReferenceValues)
{
    struct Case {
        const char *text;
        uint64_t hash;
    } cases[] = {
        /* the published 64-bit FNV-1a test vectors */
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"b", 0xaf63df4c8601f1a5ULL},
        {"foo", 0xdcb27518fed9d577ULL},
        {"foobar", 0x85944171f73967e8ULL},
        /* a byte above 0x7f is taken unsigned (value from a separate
         * implementation) */
        {"\xff", 0xaf64724c8602eb6eULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zu_fnv1a(c.text), c.hash);
    }
    EXPECT_EQ(zu_fnv1a(nullptr), 0u);
}

TEST(HashPath, LowercasesAsciiLettersOnly)
{
    struct Case {
        const char *path;
        const char *same_as; /* hashed with plain FNV-1a */
    } cases[] = {
        {"/x/Foo.desktop", "/x/foo.desktop"},
        {"/AZ/az", "/az/az"},
        /* neighbours of A..Z stay as they are */
        {"@[", "@["},
        /* bytes of 0x80 and above stay as they are: "É" is not "é" */
        {"/x/\xc3\x89.desktop", "/x/\xc3\x89.desktop"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(zu_hash_path(c.path), zu_fnv1a(c.same_as));
    }
    EXPECT_EQ(zu_hash_path("/x/Foo.desktop"), zu_hash_path("/x/foo.desktop"));
    EXPECT_NE(zu_hash_path("/x/\xc3\x89.desktop"), zu_hash_path("/x/\xc3\xa9.desktop"));
    EXPECT_NE(zu_hash_path("@["), zu_fnv1a("`{"));
    EXPECT_EQ(zu_hash_path(nullptr), 0u);
}

/* Eight bytes are lowercased at a time: every byte value, at every place
 * of a word and in the bytes after the last whole word, is read as a copy
 * lowercased one byte at a time would be. */
TEST(HashPath, EveryByteAtEveryPlace)
{
    constexpr size_t length = 19; /* two words and three bytes */
    for (int b = 1; b < 256; b++) {
        for (size_t at = 0; at < length; at++) {
            std::string s(length, 'y');
            s[at] = static_cast<char>(b);
            std::string lowered = s;
            for (char &c : lowered)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            ASSERT_EQ(zu_hash_path(s.c_str()), zu_fnv1a(lowered.c_str())) << "byte " << b << " at " << at;
            ASSERT_EQ(zu_hash_path_more_n(zu_hash_path("/d/"), s.data(), s.size()),
                      zu_hash_path(("/d/" + s).c_str()));
        }
    }
}

/* Two names share an id exactly when their paths hash alike: they differ
 * at most in the case of A-Z. */
TEST(NamesShareId, AsThePathHashFoldsCase)
{
    struct Case {
        const char *a, *b;
        bool share;
    } cases[] = {
        {"Foo.desktop", "foo.desktop", true},
        {"foo.desktop", "foo.desktop", true},
        {"FOO.DESKTOP", "foo.desktop", true},
        {"foo.desktop", "fooo.desktop", false},
        {"foo", "foo.desktop", false},
        {"\xC3\x89.desktop", "\xC3\xA9.desktop", false}, /* beyond ASCII, case counts */
        {"@[.desktop", "`{.desktop", false},
        {"", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(zu_names_share_id(c.a, c.b), c.share);
        EXPECT_EQ(zu_names_share_id(c.b, c.a), c.share);
        EXPECT_EQ(zu_hash_path((std::string("/d/") + c.a).c_str()) == zu_hash_path((std::string("/d/") + c.b).c_str()),
                  c.share);
    }
}
