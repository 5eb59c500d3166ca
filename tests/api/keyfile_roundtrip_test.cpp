/* SPDX-License-Identifier: MIT */
/*
 * Real desktop files, and odd spellings of Hidden, switched off and on
 * again, read back with GLib's key-file parser: what a desktop reads from
 * them must not change, apart from Hidden, which must read as the state
 * asked for.
 */
#include <bolvi.h>

#include "spellings.h"
#include "support/fixture.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Switches desktop files through bolvi_set_enabled and holds what GLib parses afterwards against
// what it parsed before. Text goes into a KeyFile, which keeps a map of raw values without Hidden;
// expect_same_keys compares two such maps, with rtrim giving the one tolerated difference, and the
// tests read Hidden separately from the still open GKeyFile. Both tests point XDG_CONFIG_HOME at a
// temporary directory before they call the library. One runs over a corpus of files, the other
// over the table of spellings.
std::string rtrim(const std::string &s)
{
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        n--;
    return s.substr(0, n);
}

using Keys = std::map<std::pair<std::string, std::string>, std::string>;

/* A parsed key file; every (group, key) with its raw value, Hidden aside. */
struct KeyFile {
    // Owned by this object and freed in the destructor, also after a failed load. The tests reach
    // into it to read Hidden, which the map lacks.
    GKeyFile *kf = g_key_file_new();
    // Empty means the text parsed; ok() rests on this, so a failed load must put some text here.
    std::string error;
    Keys keys;

    explicit KeyFile(const std::string &text)
    {
        GError *err = nullptr;
        // Without KEEP_TRANSLATIONS GLib drops keys for locales other than the current one, and a
        // lost Name[xx] would go unnoticed.
        if (!g_key_file_load_from_data(kf, text.data(), text.size(), G_KEY_FILE_KEEP_TRANSLATIONS, &err)) {
            error = err ? err->message : "failed";
            g_clear_error(&err);
            return;
        }
        gchar **groups = g_key_file_get_groups(kf, nullptr);
        for (gchar **g = groups; *g; g++) {
            gchar **names = g_key_file_get_keys(kf, *g, nullptr, nullptr);
            for (gchar **k = names; k && *k; k++) {
                // Matched by key name alone, whichever group it stands in.
                if (std::string(*k) == "Hidden")
                    continue;
                // The raw value, not g_key_file_get_string, so that a changed escape shows up even
                // where it would decode to the same text.
                gchar *v = g_key_file_get_value(kf, *g, *k, nullptr);
                keys[{*g, *k}] = v ? v : "";
                g_free(v);
            }
            g_strfreev(names);
        }
        g_strfreev(groups);
    }
    ~KeyFile() { g_key_file_free(kf); }
    // A copy would hold the same kf pointer and free it a second time.
    KeyFile(const KeyFile &) = delete;
    KeyFile &operator=(const KeyFile &) = delete;
    bool ok() const { return error.empty(); }
};

// Two passes: the first finds keys lost or changed, the second keys added. Failures don't stop it,
// so one run reports every difference. For a value "a" followed by two blanks, the same text or
// plain "a" passes, but "a" with one blank left does not.
void expect_same_keys(const Keys &before, const Keys &after)
{
    for (const auto &kv : before) {
        const std::string where = "[" + kv.first.first + "] " + kv.first.second;
        auto it = after.find(kv.first);
        if (it == after.end()) {
            ADD_FAILURE() << where << " lost";
            continue;
        }
        /* Trailing blanks of a value may go, nothing else. */
        if (it->second != kv.second && it->second != rtrim(kv.second))
            ADD_FAILURE() << where << " was \"" << kv.second << "\", now \"" << it->second << "\"";
    }
    for (const auto &kv : after) {
        if (!before.count(kv.first))
            ADD_FAILURE() << "[" << kv.first.first << "] " << kv.first.second << " added";
    }
}

}

TEST(CorpusRoundTrip, KeyFileReadsTheSameEntryAfterDisableAndEnable)
{
    const std::string corpus = bt::corpus_dir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of desktop files here";

    bt::in_private_etc([&corpus] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        const std::string dir = cfg / "autostart";
        bt::make_dirs(dir);

        // Files GLib can't parse to begin with have nothing to compare against, so they are
        // reported at the end and don't fail the test.
        std::vector<std::string> unreadable;
        size_t checked = 0;
        for (const std::string &name : bt::list_dir(corpus)) {
            const std::string text = bt::read_file(corpus + "/" + name);
            KeyFile original(text);
            if (!original.ok()) {
                unreadable.push_back(name + " (" + original.error + ")");
                continue;
            }
            const std::string path = dir + "/" + name;
            bt::write_file(path, text);
            // Disabling comes first and enabling then works on its result, as the file isn't
            // rewritten in between. Both results are compared with the original, so damage from
            // the first switch can't hide behind the second.
            for (int enabled : {0, 1}) {
                SCOPED_TRACE(name + (enabled ? " enabled" : " disabled"));
                if (bolvi_set_enabled(bt::id_of(path).c_str(), enabled) != 1) {
                    ADD_FAILURE() << "switching failed: " << bolvi_last_error();
                    // Leaves only the inner loop, so the copy is still removed below and the next
                    // file gets its turn.
                    break;
                }
                KeyFile now(bt::read_file(path));
                if (!now.ok()) {
                    ADD_FAILURE() << "GKeyFile can't read the switched file: " << now.error;
                    break;
                }
                expect_same_keys(original.keys, now.keys);
                GError *err = nullptr;
                gboolean hidden = g_key_file_get_boolean(now.kf, "Desktop Entry", "Hidden", &err);
                // A missing Hidden counts as an error here, even after enabling: the key written
                // by the disabling step must remain and read as false.
                EXPECT_EQ(err, nullptr) << (err ? err->message : "");
                g_clear_error(&err);
                EXPECT_EQ(bool(hidden), !enabled);
            }
            ASSERT_EQ(unlink(path.c_str()), 0);
            checked++;
        }
        // Keeps the test from passing when the corpus is empty or nothing in it could be parsed.
        EXPECT_GT(checked, 0u);
        printf("[   NOTE   ] %zu corpus files round-tripped, %zu skipped as unreadable to GKeyFile\n", checked,
               unreadable.size());
        for (const std::string &u : unreadable)
            printf("[   NOTE   ]   %s\n", u.c_str());
    });
}

/* After any switch of any odd spelling of Hidden, GLib reads the state
 * asked for from the file. */
TEST(KeyFileSpellings, SwitchedFilesReadAsAsked)
{
    bt::in_private_etc([] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        const std::string dir = cfg / "autostart";
        bt::make_dirs(dir);
        const std::string path = dir + "/a.desktop";
        for (const spell::Spelling &c : spell::spellings) {
            for (int enabled : {0, 1}) {
                SCOPED_TRACE(std::string(c.what) + (enabled ? ", enabled" : ", disabled"));
                // Written afresh for each state, so both switches start from the odd spelling
                // itself and not from the other's result.
                bt::write_file(path, c.text);
                ASSERT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), enabled), 1) << bolvi_last_error();
                KeyFile now(bt::read_file(path));
                ASSERT_TRUE(now.ok()) << now.error;
                GError *err = nullptr;
                gboolean hidden = g_key_file_get_boolean(now.kf, "Desktop Entry", "Hidden", &err);
                /* No Hidden key at all reads as shown. */
                if (err && g_error_matches(err, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_KEY_NOT_FOUND)) {
                    // Clearing sets err back to null, so the check below fails only for other
                    // errors, such as a value that isn't a boolean.
                    g_clear_error(&err);
                    hidden = FALSE;
                }
                EXPECT_EQ(err, nullptr) << (err ? err->message : "");
                g_clear_error(&err);
                EXPECT_EQ(bool(hidden), !enabled);
            }
        }
    });
}
