/* SPDX-License-Identifier: MIT */
/*
 * Every allocation a call makes is refused in turn, first alone and then
 * together with every one after it. Whatever is refused, the listing still
 * parses and holds only correct entries, a switch happens completely or not
 * at all, and nothing the call took is left unfreed.
 */
#include <bolvi.h>

#include "reliability/alloc_interposer.h"
#include "support/fixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

/* A call needing more allocations than this is taken to be looping. */
constexpr unsigned long max_requests = 100000;

/* One listing object: its members in order, each value as "s:" and the
 * string, or "b:true" / "b:false". */
using Object = std::vector<std::pair<std::string, std::string>>;

/* The objects of a listing; false when it is not a JSON array of objects
 * whose members are strings or booleans. */
bool parse_listing(const std::string &json, std::vector<Object> *out)
{
    out->clear();
    yyjson_doc *doc = yyjson_read(json.data(), json.size(), 0);
    if (!doc)
        return false;
    bool ok = yyjson_is_arr(yyjson_doc_get_root(doc));
    size_t i, n;
    yyjson_val *obj;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, obj) {
        if (!yyjson_is_obj(obj)) {
            ok = false;
            break;
        }
        Object o;
        size_t k, kn;
        yyjson_val *key, *val;
        yyjson_obj_foreach(obj, k, kn, key, val) {
            std::string v;
            if (yyjson_is_str(val))
                v = "s:" + std::string(yyjson_get_str(val), yyjson_get_len(val));
            else if (yyjson_is_bool(val))
                v = yyjson_get_bool(val) ? "b:true" : "b:false";
            else
                ok = false;
            o.emplace_back(yyjson_get_str(key), v);
        }
        out->push_back(o);
    }
    yyjson_doc_free(doc);
    return ok;
}

/* True when every member of got is a member of want with want's value, in
 * want's order: got is want, perhaps with members left out. */
bool part_of(const Object &got, const Object &want)
{
    size_t j = 0;
    for (const auto &m : got) {
        while (j < want.size() && want[j].first != m.first)
            j++;
        if (j == want.size() || want[j].second != m.second)
            return false;
        j++;
    }
    return true;
}

/* Empty when got is want with some entries (and some members) left out, in
 * want's order; else what is wrong. */
std::string listing_fault(const std::vector<Object> &got, const std::vector<Object> &want)
{
    size_t j = 0;
    for (size_t i = 0; i < got.size(); i++) {
        while (j < want.size() && !part_of(got[i], want[j]))
            j++;
        if (j == want.size())
            return "object " + std::to_string(i) + " is no entry of the full listing, or out of order";
        j++;
    }
    return "";
}

std::string list_unarmed()
{
    char *text = bolvi_list();
    std::string s = text ? text : "";
    bolvi_free_string(text);
    return s;
}

/* The "id" of the listed entry named name; empty when there is none. */
std::string id_of(const std::string &name)
{
    std::vector<Object> objs;
    if (!parse_listing(list_unarmed(), &objs))
        return "";
    for (const auto &o : objs) {
        std::string id;
        bool named = false;
        for (const auto &m : o) {
            if (m.first == "id")
                id = m.second.substr(2);
            named = named || (m.first == "name" && m.second == "s:" + name);
        }
        if (named)
            return id;
    }
    return "";
}

const char *mode_name(int sticky)
{
    return sticky ? "this allocation and every later one refused" : "this allocation alone refused";
}

}

/* The listing over user and system entries of every kind the listing reads
 * differently: named, hidden, nameless, large, not valid UTF-8, a link. */
TEST(AllocFailure, ListingIsValidJsonOfCorrectEntriesAndLeaksNothing)
{
    bt::TempDir cfg;
    bt::in_private_etc([&] {
        const std::string dir = cfg / "autostart";
        bt::make_dirs(dir);
        bt::write_file(dir + "/app.desktop", "[Desktop Entry]\nName=Application\nExec=app --start\n");
        bt::write_file(dir + "/quiet.desktop", "[Desktop Entry]\nName=Quiet\nExec=quiet\nHidden=true\n");
        bt::write_file(dir + "/nameless.desktop", "[Desktop Entry]\nExec=bare\n");
        bt::write_file(dir + "/big.desktop",
                       "[Desktop Entry]\nComment=" + std::string(9000, 'c') + "\nName=Big\nExec=big\n");
        bt::write_file(dir + "/mended.desktop", "[Desktop Entry]\nName=Bad \xff name\nExec=bad\n");
        ASSERT_EQ(symlink("app.desktop", (dir + "/link.desktop").c_str()), 0);
        bt::write_file("/etc/xdg/autostart/system.desktop", "[Desktop Entry]\nName=System\nExec=sys\n");
        bt::ScopedEnv config("XDG_CONFIG_HOME", cfg.path().c_str());
        bt::ScopedEnv home("HOME", cfg.path().c_str());

        const std::string reference = list_unarmed();
        std::vector<Object> want;
        ASSERT_TRUE(parse_listing(reference, &want)) << reference;
        ASSERT_EQ(want.size(), 7u) << reference;

        for (int sticky : {0, 1}) {
            unsigned long n = 1;
            for (;; n++) {
                ASSERT_LT(n, max_requests);
                SCOPED_TRACE("allocation " + std::to_string(n) + ", " + mode_name(sticky));
                fault_arm(n, sticky);
                char *text = bolvi_list();
                fault_stop();
                const bool got_text = text != nullptr;
                const std::string got = got_text ? text : "";
                bolvi_free_string(text);
                const fault_report r = fault_end();

                ASSERT_FALSE(r.overflow);
                EXPECT_EQ(r.outstanding, 0u) << "blocks left unfreed";
                if (r.requests < n) {
                    EXPECT_EQ(got, reference) << "no allocation was refused";
                    break;
                }
                if (!got_text) {
                    /* Even "[]" could not be had only if the last request
                     * failed, which a single refusal never makes happen. */
                    EXPECT_TRUE(sticky && r.last_refused) << "NULL although memory was to be had";
                    continue;
                }
                std::vector<Object> objs;
                ASSERT_TRUE(parse_listing(got, &objs)) << "not a JSON array of objects: " << got;
                EXPECT_EQ(listing_fault(objs, want), "") << got;
            }
            EXPECT_GT(n, 3u) << "the listing made too few allocations to be watched";
        }
    });
}

/* Disabling and enabling an entry, through each way the file is written:
 * replaced by a new file (plain file, and a link, which becomes a file of
 * its own), or rewritten in place (hard-linked file). */
TEST(AllocFailure, SwitchWritesAllOrNothingAndLeaksNothing)
{
    enum Layout { plain, hard_linked, symbolic_link };
    const struct {
        const char *what;
        Layout layout;
    } cases[] = {
        {"plain file, replaced by rename", plain},
        {"hard-linked file, rewritten in place", hard_linked},
        {"symbolic link, replaced by a file", symbolic_link},
    };
    /* Longer than one read, so reading and rebuilding grow their buffers;
     * with CRLF, blanks and a second group, so the rewrite changes much. */
    const std::string comment = "Comment=" + std::string(6000, 'x') + "\r\n";
    const std::string shown = "[Desktop Entry]\r\nName=Editor\r\n  Exec=edit %F \t\r\n\r\n" + comment +
                              "[Desktop Action new]\r\nHidden=1\r\nExec=edit --new\r\n";
    const std::string hidden = "[Desktop Entry]\r\nHidden=1\r\nName=Editor\r\nExec=edit %F\r\n" + comment;

    bt::in_private_etc([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            bt::TempDir cfg;
            const std::string dir = cfg / "autostart";
            const std::string entry = dir + "/editor.desktop";
            bt::make_dirs(dir);
            const std::string real = c.layout == symbolic_link ? cfg / "real/editor.desktop" : entry;
            std::vector<std::string> dirs = {dir};
            if (c.layout == symbolic_link) {
                bt::make_dirs(cfg / "real");
                dirs.push_back(cfg / "real");
            }
            /* The file as it is before each switch; a link that a switch
             * replaced is made again. */
            auto reset = [&](const std::string &text) {
                bt::write_file(real, text, 0640);
                struct stat st;
                if (c.layout == symbolic_link && (lstat(entry.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))) {
                    unlink(entry.c_str());
                    ASSERT_EQ(symlink(real.c_str(), entry.c_str()), 0);
                }
            };
            reset(shown);
            if (c.layout == hard_linked) {
                ASSERT_EQ(link(entry.c_str(), (cfg / "editor.keep").c_str()), 0);
            }
            bt::ScopedEnv config("XDG_CONFIG_HOME", cfg.path().c_str());
            bt::ScopedEnv home("HOME", cfg.path().c_str());
            const std::string id = id_of("Editor");
            ASSERT_FALSE(id.empty());

            for (int enable : {0, 1}) {
                SCOPED_TRACE(enable ? "enabling" : "disabling");
                const std::string &before = enable ? hidden : shown;
                reset(before);
                ASSERT_EQ(bolvi_set_enabled(id.c_str(), enable), 1) << bolvi_last_error();
                const std::string after = bt::read_file(entry);
                ASSERT_NE(after, before);
                reset(before);
                std::vector<std::vector<std::string>> names;
                for (const auto &d : dirs)
                    names.push_back(bt::list_dir(d));

                for (int sticky : {0, 1}) {
                    unsigned long n = 1;
                    for (;; n++) {
                        ASSERT_LT(n, max_requests);
                        SCOPED_TRACE("allocation " + std::to_string(n) + ", " + mode_name(sticky));
                        reset(before);
                        bolvi_set_enabled(nullptr, 0); /* a known earlier message */
                        fault_arm(n, sticky);
                        const int ok = bolvi_set_enabled(id.c_str(), enable);
                        fault_stop();
                        const fault_report r = fault_end();
                        const std::string message = bolvi_last_error();

                        ASSERT_FALSE(r.overflow);
                        EXPECT_EQ(r.outstanding, 0u) << "blocks left unfreed";
                        if (ok) {
                            EXPECT_EQ(bt::read_file(entry), after) << "reported done, but the file is not the new text";
                        } else {
                            EXPECT_EQ(bt::read_file(entry), before) << "reported failed, but the file changed";
                            EXPECT_NE(message, "null id") << "failed without a message of its own";
                            EXPECT_NE(message, "");
                        }
                        for (size_t i = 0; i < dirs.size(); i++) {
                            std::vector<std::string> now = bt::list_dir(dirs[i]);
                            EXPECT_EQ(now, names[i]) << "a file was left in " << dirs[i];
                            for (const auto &name : now) {
                                if (std::find(names[i].begin(), names[i].end(), name) == names[i].end())
                                    unlink((dirs[i] + "/" + name).c_str());
                            }
                        }
                        /* A link's target is never written; the link
                         * stays until the switch is done. */
                        EXPECT_EQ(bt::read_file(real), c.layout == symbolic_link || !ok ? before : after);
                        struct stat st;
                        ASSERT_EQ(stat(entry.c_str(), &st), 0);
                        EXPECT_EQ(st.st_mode & 07777, 0640u);
                        EXPECT_EQ(st.st_nlink, c.layout == hard_linked ? 2u : 1u);
                        ASSERT_EQ(lstat(entry.c_str(), &st), 0);
                        EXPECT_EQ(S_ISLNK(st.st_mode), c.layout == symbolic_link && !ok);

                        if (r.requests < n) {
                            EXPECT_TRUE(ok) << "no allocation was refused, yet it failed: " << message;
                            break;
                        }
                    }
                    EXPECT_GT(n, 3u) << "the switch made too few allocations to be watched";
                }
            }
        }
    });
}
