/* SPDX-License-Identifier: MIT */
#include <bolvi.h>

#include "support/fixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Puts desktop files into autostart directories, calls bolvi_list and checks the JSON it returns.
// list_text fetches and releases the text, parse checks its shape and turns it into Entry values,
// and by_id indexes those where the order of a directory's files is not fixed. Tests of escaping
// compare the raw text instead. Each test sets XDG_CONFIG_HOME, often through UserDir, before it
// lists, because the user's directory is found from it.
struct Entry {
    std::string id;
    std::string source;
    std::string name;
    std::string command;
    bool enabled = false;
};

// Copies the text and hands the original back to bolvi_free_string, so callers own nothing of the
// library's. A null result is recorded as a failure and becomes an empty string; EXPECT is used
// because ASSERT can't return from a function with a value.
std::string list_text()
{
    char *text = bolvi_list();
    EXPECT_NE(text, nullptr);
    std::string s = text ? text : "";
    bolvi_free_string(text);
    return s;
}

/* Parses a listing, holding every object to its five members in order. */
std::vector<Entry> parse(const std::string &json)
{
    std::vector<Entry> entries;
    yyjson_doc *doc = yyjson_read(json.data(), json.size(), 0);
    EXPECT_NE(doc, nullptr) << "not valid JSON: " << json;
    if (!doc)
        return entries;
    yyjson_val *root = yyjson_doc_get_root(doc);
    EXPECT_TRUE(yyjson_is_arr(root));
    size_t i, n;
    yyjson_val *obj;
    yyjson_arr_foreach(root, i, n, obj) {
        EXPECT_TRUE(yyjson_is_obj(obj));
        // Names are gathered in document order, so the comparison after the loop catches a
        // missing, extra, repeated or misplaced member.
        std::vector<std::string> keys;
        yyjson_val *key, *val;
        size_t k, kn;
        Entry e;
        yyjson_obj_foreach(obj, k, kn, key, val) {
            keys.push_back(yyjson_get_str(key));
            // Stays null for "enabled", which is handled as a boolean below, and for unknown
            // names, which only the comparison of keys reports.
            std::string *field = keys.back() == "id" ? &e.id
                               : keys.back() == "source" ? &e.source
                               : keys.back() == "name" ? &e.name
                               : keys.back() == "command" ? &e.command
                                                           : nullptr;
            if (field) {
                EXPECT_TRUE(yyjson_is_str(val)) << keys.back();
                // yyjson_get_str gives null for anything but a string, and the failed check above
                // doesn't stop the loop. Assigning with the length keeps text after an embedded
                // NUL.
                if (yyjson_is_str(val))
                    field->assign(yyjson_get_str(val), yyjson_get_len(val));
            } else if (keys.back() == "enabled") {
                EXPECT_TRUE(yyjson_is_bool(val));
                e.enabled = yyjson_get_bool(val);
            }
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "source", "name", "command", "enabled"}));
        EXPECT_EQ(e.source, "xdg");
        entries.push_back(e);
    }
    // The strings yyjson returns live inside the document, so it may go only now that the entries
    // hold copies.
    yyjson_doc_free(doc);
    return entries;
}

std::vector<Entry> list_entries()
{
    return parse(list_text());
}

// emplace keeps the first entry of an id and reports a second one as a failure. Don't use it where
// a directory is meant to be listed twice.
std::map<std::string, Entry> by_id(const std::vector<Entry> &entries)
{
    std::map<std::string, Entry> m;
    for (const Entry &e : entries)
        EXPECT_TRUE(m.emplace(e.id, e).second) << "id listed twice: " << e.id;
    return m;
}

/* A configuration directory of our own whose autostart directory exists. */
struct UserDir {
    // Declared first because autostart and env are both initialised from it; members are also
    // destroyed in reverse, so env goes before the directory does.
    bt::TempDir cfg;
    std::string autostart = cfg / "autostart";
    bt::ScopedEnv env{"XDG_CONFIG_HOME", cfg.path().c_str()};
    UserDir() { bt::make_dirs(autostart); }
    std::string operator/(const std::string &name) const { return autostart + "/" + name; }
};

}

TEST(Listing, NoEntriesGiveAnEmptyArray)
{
    bt::in_private_etc([] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        // rmdir works only on an existing, empty directory, so this also confirms that the test
        // starts without system entries there.
        ASSERT_EQ(rmdir("/etc/xdg/autostart"), 0);
        EXPECT_EQ(list_text(), "[]");

        bt::make_dirs(cfg / "autostart");
        // Directories that exist but are empty must give the same text as missing ones.
        bt::make_dirs("/etc/xdg/autostart");
        bt::make_dirs("/etc/autostart");
        EXPECT_EQ(list_text(), "[]");
    });
}

// Three files share one name, yet none overrides another: the user's comes first, then
// /etc/xdg/autostart, then /etc/autostart.
TEST(Listing, EveryDirectoryListedInOrderWithoutMerging)
{
    bt::in_private_etc([] {
        UserDir user;
        bt::make_dirs("/etc/autostart");
        bt::write_file(user / "app.desktop", "[Desktop Entry]\nName=User\nExec=user\n");
        bt::write_file("/etc/xdg/autostart/app.desktop", "[Desktop Entry]\nName=Xdg\nExec=xdg\n");
        bt::write_file("/etc/autostart/app.desktop", "[Desktop Entry]\nName=Etc\nExec=etc\n");

        std::vector<Entry> got = list_entries();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].name, "User");
        EXPECT_EQ(got[0].id, bt::id_of(user / "app.desktop"));
        EXPECT_EQ(got[1].name, "Xdg");
        EXPECT_EQ(got[1].id, bt::id_of("/etc/xdg/autostart/app.desktop"));
        EXPECT_EQ(got[2].name, "Etc");
        EXPECT_EQ(got[2].id, bt::id_of("/etc/autostart/app.desktop"));

        /* The user directory may be a system one: listed twice, same id. */
        bt::ScopedEnv same("XDG_CONFIG_HOME", "/etc/xdg");
        // The temporary directory is no longer looked at, so User is gone and Xdg takes its place
        // as well as its own: Xdg, Xdg, Etc.
        got = list_entries();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].name, "Xdg");
        EXPECT_EQ(got[1].name, "Xdg");
        EXPECT_EQ(got[0].id, got[1].id);
        EXPECT_EQ(got[2].name, "Etc");
    });
}

// Names that merely resemble the suffix, differ in case or start with a dot are left out, and so
// is anything that is not a regular file once links are followed.
TEST(Listing, OnlyDesktopFilesAreListed)
{
    bt::in_private_etc([] {
        UserDir user;
        for (const char *name : {".app.desktop", ".desktop", "app.Desktop", "APP.DESKTOP", "app.desktop~",
                                 "app.desktop.bak", "desktop"})
            bt::write_file(user / name, "[Desktop Entry]\nName=Wrong\n");
        bt::make_dirs(user / "dir.desktop");
        // Opening a FIFO to read normally waits for a writer, so a listing that opened it without
        // care would hang here.
        ASSERT_EQ(mkfifo((user / "fifo.desktop").c_str(), 0644), 0);
        ASSERT_EQ(symlink("missing.desktop", (user / "dangling.desktop").c_str()), 0);
        ASSERT_EQ(symlink((user / "dir.desktop").c_str(), (user / "dirlink.desktop").c_str()), 0);
        bt::write_file(user.cfg / "target.txt", "[Desktop Entry]\nName=Linked\n");
        // The target resolves from the autostart directory, so it is the target.txt beside it. The
        // link's own name decides whether it is listed, and the id is made from the link's path,
        // not the target's.
        ASSERT_EQ(symlink("../target.txt", (user / "link.desktop").c_str()), 0);
        bt::write_file(user / "real.desktop", "[Desktop Entry]\nName=Real\n");

        std::vector<Entry> got = list_entries();
        // Files within one directory come in no promised order, so sort before using indexes.
        std::sort(got.begin(), got.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].name, "Linked");
        EXPECT_EQ(got[0].id, bt::id_of(user / "link.desktop"));
        EXPECT_EQ(got[1].name, "Real");
        EXPECT_EQ(got[1].id, bt::id_of(user / "real.desktop"));
    });
}

TEST(Listing, WhatTheUserCannotReadIsLeftOut)
{
    bt::in_private_etc([] {
        UserDir user;
        // The listing below runs without privileges and must be able to pass through this
        // directory; otherwise the readable file would be missing too.
        ASSERT_EQ(chmod(user.cfg.path().c_str(), 0755), 0);
        bt::write_file(user / "open.desktop", "[Desktop Entry]\nName=Open\n");
        bt::write_file(user / "secret.desktop", "[Desktop Entry]\nName=Secret\n", 0);
        bt::write_file("/etc/xdg/autostart/closed.desktop", "[Desktop Entry]\nName=Closed\n");
        /* Closed to their owner too, so to whoever the child is. */
        ASSERT_EQ(chmod("/etc/xdg/autostart", 0), 0);
        // Mode 0 doesn't stop root, so the listing has to run unprivileged for the modes to mean
        // anything. A closed file and a closed directory are both passed over, and the rest is
        // still listed.
        bt::as_unprivileged([&] {
            std::vector<Entry> got = list_entries();
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].name, "Open");
        });
    });
}

/* The files are read several at a time, then read through: over many
 * batches, with files that can't be read among them and one far longer
 * than the rest, every entry gets its own file's name and command. */
TEST(Listing, ManyFilesEachReadAsItsOwn)
{
    bt::in_private_etc([] {
        UserDir user;
        ASSERT_EQ(chmod(user.cfg.path().c_str(), 0755), 0);
        std::map<std::string, std::string> want; /* id: name */
        for (int i = 0; i < 100; i++) {
            const std::string path = user / ("e" + std::to_string(i) + ".desktop");
            std::string text = "[Desktop Entry]\nName=Entry " + std::to_string(i) + "\nExec=run " +
                               std::to_string(i) + "\n";
            // Entry 40 is readable, as 40 % 7 is 5, so the long file is itself among those
            // expected.
            if (i == 40)
                text += "Comment=" + std::string(200000, 'c') + "\n";
            // Leaves out 3, 10, 17 and so on up to 94: 14 unreadable files, with 86 expected in
            // the listing.
            const bool readable = i % 7 != 3;
            bt::write_file(path, text, readable ? 0644 : 0);
            if (readable)
                want[bt::id_of(path)] = "Entry " + std::to_string(i);
        }
        bt::as_unprivileged([&] {
            std::map<std::string, std::string> got;
            for (const Entry &e : list_entries()) {
                if (e.id.empty() || e.name.compare(0, 6, "Entry ") != 0)
                    continue; /* the machine's system entries */
                got[e.id] = e.name;
                // For "Entry 12" the command must be "run 12". With the map tying ids to names,
                // this shows that id, name and command all came from one file.
                EXPECT_EQ(e.command, "run " + e.name.substr(6));
            }
            // Comparing whole maps catches missing and surplus entries as well as a name under the
            // wrong id.
            EXPECT_EQ(got, want);
        });
    });
}

TEST(Listing, ExactText)
{
    bt::in_private_etc([] {
        UserDir user;
        // Quotes, backslashes, tabs and control characters are escaped, the latter with capital
        // hex digits, while the slash and valid UTF-8 pass unchanged. The backslash in a\b is
        // taken literally, not as a desktop-file escape.
        bt::write_file(user / "tool.desktop",
                       "[Desktop Entry]\nName=Say \"hi\" a\\b\tc/d \xC3\xA9\xE2\x82\xAC\nExec=run\x01 --x\x1f\n");
        // No group header and no Name or Exec: Hidden still counts, the name falls back to the
        // file name and the command is empty.
        bt::write_file("/etc/xdg/autostart/bare.desktop", "Hidden=1\n");
        EXPECT_EQ(list_text(),
                  "[{\"id\":\"" + bt::id_of(user / "tool.desktop") +
                      "\",\"source\":\"xdg\",\"name\":\"Say \\\"hi\\\" a\\\\b\\tc/d \xC3\xA9\xE2\x82\xAC\","
                      "\"command\":\"run\\u0001 --x\\u001F\",\"enabled\":true},"
                      "{\"id\":\"" + bt::id_of("/etc/xdg/autostart/bare.desktop") +
                      "\",\"source\":\"xdg\",\"name\":\"bare.desktop\",\"command\":\"\",\"enabled\":false}]");
    });
}

/* The listing's text is what yyjson itself writes for the same values, byte
 * for byte: every escape of a name or command, on odd text and, where it is
 * here, on the corpus; every file is listed. */
TEST(Listing, TextIsWhatTheJsonWriterGives)
{
    const std::string corpus = bt::corpus_dir();
    if (corpus.empty())
        std::printf("skipped: the corpus part, as there is no corpus of real desktop files here "
                    "(set BOLVI_CORPUS_DIR); the odd text was read\n");
    bt::in_private_etc([&] {
        UserDir user;
        // Covers JSON escapes, control characters, invalid and cut-off UTF-8, line separators,
        // markup that some writers escape, and a four-byte character.
        const char *odd[] = {"quote \" and back\\slash", "tab\there, ctl\x01\x1f\x7f", "bad \xff\xfe",
                             "line \xe2\x80\xa8 para \xe2\x80\xa9", "</script> & <b>", "emoji \xf0\x9f\x98\x80",
                             "cut \xe2\x82"};
        // Every second file is hidden, so both values of "enabled" are written.
        for (size_t i = 0; i < std::size(odd); i++)
            bt::write_file(user / ("odd" + std::to_string(i) + ".desktop"),
                           std::string("[Desktop Entry]\nName=") + odd[i] + "\nExec=" + odd[i] + " %u\n" +
                               (i % 2 ? "Hidden=true\n" : ""));
        // Without a Name the file name is listed instead, so its control character, quote and
        // backslash have to be escaped too.
        bt::write_file(user / "n\x01\"\\.desktop", "[Desktop Entry]\nExec=a\n");
        // The extra one is the file just written with the odd name.
        size_t files = std::size(odd) + 1;
        if (!corpus.empty()) {
            for (const std::string &name : bt::list_dir(corpus)) {
                // The prefix keeps corpus names from clashing with the files written above.
                ASSERT_EQ(symlink((corpus + "/" + name).c_str(), (user / ("c-" + name)).c_str()), 0);
                struct stat st;
                // Counts just those the listing should take: the suffix with something before it,
                // and a regular file behind the link.
                if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0 &&
                    stat((corpus + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    files++;
            }
        }

        const std::string text = list_text();
        yyjson_doc *doc = yyjson_read(text.data(), text.size(), 0);
        ASSERT_NE(doc, nullptr);
        // Flag 0 writes compact JSON, so equality also means the listing has no stray blanks and
        // uses the same escapes as yyjson.
        char *again = yyjson_write(doc, 0, nullptr);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(text, again);
        EXPECT_EQ(yyjson_arr_size(yyjson_doc_get_root(doc)), files);
        // yyjson_write allocates with malloc by default, so this is released with free and not
        // with bolvi_free_string.
        free(again);
        yyjson_doc_free(doc);
    });
}

TEST(Listing, EnabledFollowsTheHiddenLine)
{
    struct Case {
        const char *name;
        // Appended after the Name line, so it belongs to [Desktop Entry] unless it opens a group
        // itself, as the "action" case does; Hidden there must not count.
        const char *lines;
        bool enabled;
    } cases[] = {
        {"none", "", true},
        {"one", "Hidden=1\n", false},
        {"zero", "Hidden=0\n", true},
        {"true", "Hidden=true\n", false},
        {"false", "Hidden=false\n", true},
        {"action", "[Desktop Action a]\nHidden=true\n", true},
    };
    bt::in_private_etc([&] {
        UserDir user;
        for (const Case &c : cases)
            bt::write_file(user / (std::string(c.name) + ".desktop"),
                           std::string("[Desktop Entry]\nName=") + c.name + "\n" + c.lines);
        std::map<std::string, Entry> got = by_id(list_entries());
        ASSERT_EQ(got.size(), std::size(cases));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // A missing id would make operator[] add a blank Entry, which the name check below
            // then reports.
            const Entry &e = got[bt::id_of(user / (std::string(c.name) + ".desktop"))];
            EXPECT_EQ(e.name, c.name);
            EXPECT_EQ(e.enabled, c.enabled);
        }
    });
}

TEST(Listing, BadTextStaysInItsOwnEntry)
{
    bt::in_private_etc([] {
        UserDir user;
        const std::string zhe = "\xD0\x96";   /* Cyrillic letter, two bytes */
        std::string zhe40, zhe31;
        // 40 letters are 80 bytes, and the 31 expected back are 62: long text is cut short, and
        // the cut falls between letters, never inside one.
        for (int i = 0; i < 40; i++)
            zhe40 += zhe;
        for (int i = 0; i < 31; i++)
            zhe31 += zhe;
        // U+FFFD, the replacement character, in UTF-8.
        const std::string fffd = "\xEF\xBF\xBD";
        bt::write_file(user / "good.desktop", "[Desktop Entry]\nName=Good\nExec=good\n");
        // The literal is split because a hex escape would otherwise swallow the "cd" after it. The
        // two bytes E2 82 begin a three-byte character that never ends, and together they become
        // one replacement character, not two.
        bt::write_file(user / "bad.desktop", "[Desktop Entry]\nName=ab\xFF" "cd\nExec=x\xE2\x82!\n");
        // The bad byte is in the file name, which serves as the name here; the entry must still be
        // found under the id of the real path.
        bt::write_file(user / "n\xFF.desktop", "[Desktop Entry]\nExec=n\n");
        bt::write_file(user / "long.desktop", "[Desktop Entry]\nName=" + zhe40 + "\nExec=" + zhe40 + "\n");

        std::map<std::string, Entry> got = by_id(list_entries());
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[bt::id_of(user / "good.desktop")].name, "Good");
        EXPECT_EQ(got[bt::id_of(user / "good.desktop")].command, "good");
        EXPECT_EQ(got[bt::id_of(user / "bad.desktop")].name, "ab" + fffd + "cd");
        EXPECT_EQ(got[bt::id_of(user / "bad.desktop")].command, "x" + fffd + "!");
        EXPECT_EQ(got[bt::id_of(user / "n\xFF.desktop")].name, "n" + fffd + ".desktop");
        EXPECT_EQ(got[bt::id_of(user / "long.desktop")].name, zhe31);
        EXPECT_EQ(got[bt::id_of(user / "long.desktop")].command, zhe31);
    });
}

TEST(Listing, IdFindsTheSameFileAgain)
{
    bt::in_private_etc([] {
        bt::TempDir cfg;
        /* The trailing slash and the capitals both go into the id. */
        bt::ScopedEnv env("XDG_CONFIG_HOME", (cfg.path() + "/").c_str());
        // The double slash is deliberate: the library joins the directory, with its trailing
        // slash, and "/autostart" without tidying, and the id is made from exactly that spelling.
        const std::string app = cfg.path() + "//autostart/My App.desktop";
        bt::make_dirs(cfg / "autostart");
        bt::write_file(app, "[Desktop Entry]\nName=App\nExec=app\n");
        bt::write_file("/etc/xdg/autostart/sys.desktop", "[Desktop Entry]\nName=Sys\nHidden=true\n");

        std::vector<Entry> got = list_entries();
        ASSERT_EQ(got.size(), 2u);
        ASSERT_EQ(got[0].id, bt::id_of(app));
        EXPECT_TRUE(got[0].enabled);
        EXPECT_FALSE(got[1].enabled);

        // The ids go back just as listed, and each entry is switched to the opposite state: the
        // user's is disabled, the system's enabled.
        ASSERT_EQ(bolvi_set_enabled(got[0].id.c_str(), 0), 1) << bolvi_last_error();
        ASSERT_EQ(bolvi_set_enabled(got[1].id.c_str(), 1), 1) << bolvi_last_error();
        std::vector<Entry> after = list_entries();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0].id, got[0].id);
        EXPECT_FALSE(after[0].enabled);
        EXPECT_EQ(after[1].id, got[1].id);
        EXPECT_TRUE(after[1].enabled);
        // Hidden goes directly below the group header and the other lines stay byte for byte.
        EXPECT_EQ(bt::read_file(app), "[Desktop Entry]\nHidden=true\nName=App\nExec=app\n");
    });
}

TEST(Listing, RealDesktopFiles)
{
    const std::string corpus = bt::corpus_dir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of desktop files here (set BOLVI_CORPUS_DIR)";
    bt::in_private_etc([&] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        const std::string dir = cfg / "autostart";
        // The autostart directory is itself a link, so ids must be built from the path through it
        // and not from the corpus's own path. This test only lists, as a switch would reach the
        // real corpus files.
        ASSERT_EQ(symlink(corpus.c_str(), dir.c_str()), 0);

        std::set<std::string> expected_ids;
        for (const std::string &name : bt::list_dir(corpus)) {
            struct stat st;
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0 &&
                stat((corpus + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                expected_ids.insert(bt::id_of(dir + "/" + name));
        }
        // Stops a nearly empty corpus from passing as a real check.
        ASSERT_GT(expected_ids.size(), 100u);

        std::vector<Entry> entries = list_entries();
        std::map<std::string, Entry> got = by_id(entries);
        // by_id drops repeats, so equal sizes mean that no id came twice.
        EXPECT_EQ(got.size(), entries.size());
        std::set<std::string> ids;
        for (const Entry &e : entries) {
            SCOPED_TRACE(e.id);
            ids.insert(e.id);
            // Holds even for files without a Name, since the file name stands in.
            EXPECT_FALSE(e.name.empty());
        }
        // Equality also requires that the system directories add nothing.
        EXPECT_EQ(ids, expected_ids);

        // Values fixed by hand, so names, commands and states are checked against something other
        // than the parser's own result. Field codes such as %U stay in the command.
        struct Known {
            const char *file;
            const char *name;
            const char *command;
            bool enabled;
        } known[] = {
            {"abiword.desktop", "AbiWord", "abiword %U", true},
            {"com.gexperts.Tilix.desktop", "Tilix", "tilix", true},            /* action groups follow */
            {"deepin-terminal.desktop", "Deepin Terminal", "deepin-terminal", true},   /* other groups follow */
            {"org.kde.mboximporter.desktop", "MBoxImporter", "mboximporter %u", false}, /* Hidden=true */
            {"gnome-breakout.desktop", "GNOME Breakout", "gnome-breakout", true},     /* not UTF-8 elsewhere */
        };
        for (const Known &k : known) {
            SCOPED_TRACE(k.file);
            auto it = got.find(bt::id_of(dir + "/" + k.file));
            // Must stop here on a miss, as the lines below dereference the iterator.
            ASSERT_NE(it, got.end());
            EXPECT_EQ(it->second.name, k.name);
            EXPECT_EQ(it->second.command, k.command);
            EXPECT_EQ(it->second.enabled, k.enabled);
        }
    });
}
