/* SPDX-License-Identifier: MIT */
#include "catalogue/catalogue.h"

#include "util/hash.h"

#include "support/fixture.h"

#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

/* What one walk yields: (scope, path, dot-named), each hash checked
 * against the path's. */
using Seen = std::set<std::tuple<zu_scope, std::string, bool>>;

Seen walk_all(unsigned flags, std::string *user_dir = nullptr)
{
    Seen seen;
    zu_walk_scope walk(flags);
    if (user_dir)
        *user_dir = zu_walk_user_dir(&walk.w);
    zu_candidate c;
    while (zu_walk_next(&walk.w, &c)) {
        char path[zu::entry_path_size];
        zu_candidate_path(&c, path);
        EXPECT_EQ(c.hash, zu_hash_path(path)) << path;
        EXPECT_EQ(std::string(c.name, c.name_len), std::string(path).substr(c.dir->path_len + 1));
        seen.insert({c.dir->scope, path, c.dot_named});
    }
    return seen;
}

}

/* One walk decides for everyone which names may be entries: the suffix
 * (case matters), the kinds of file, dot names only when asked, the
 * longest user directory with the longest name, and which directory is
 * the user's. */
TEST(Catalogue, WhichNamesAreCandidates)
{
    bt::in_private_etc([] {
        /* A user directory one byte shorter than the longest allowed. */
        std::string cfg = getenv("XDG_CONFIG_HOME");
        while (cfg.size() + sizeof "/autostart" - 1 < zu::user_dir_max - 1)
            cfg += cfg.size() % 200 == 0 ? '/' : 'c';
        cfg.resize(zu::user_dir_max - 1 - (sizeof "/autostart" - 1));
        if (cfg.back() == '/')
            cfg.back() = 'c';
        ASSERT_EQ(setenv("XDG_CONFIG_HOME", cfg.c_str(), 1), 0);
        const std::string user = cfg + "/autostart";
        ASSERT_EQ(user.size(), zu::user_dir_max - 1);
        bt::make_dirs(user);
        const std::string sys = "/etc/xdg/autostart";

        const std::string longest = std::string(255 - 8, 'n') + ".desktop";
        for (const std::string &name : {std::string("a.desktop"), std::string(".dot.desktop"),
                                        std::string("b.DESKTOP"), std::string("c.desktop~"), longest})
            bt::write_file(user + "/" + name, "[Desktop Entry]\n");
        ASSERT_EQ(symlink("a.desktop", (user + "/link.desktop").c_str()), 0);
        ASSERT_EQ(mkfifo((user + "/fifo.desktop").c_str(), 0644), 0);
        bt::make_dirs(user + "/folder.desktop");
        bt::write_file(sys + "/s.desktop", "[Desktop Entry]\n");

        std::string user_dir;
        const Seen plain = walk_all(0, &user_dir);
        EXPECT_EQ(user_dir, user);
        EXPECT_EQ(plain, (Seen{{zu_scope_user, user + "/a.desktop", false},
                               {zu_scope_user, user + "/link.desktop", false},
                               {zu_scope_user, user + "/" + longest, false},
                               {zu_scope_system, sys + "/s.desktop", false}}));
        Seen with_dots = plain;
        with_dots.insert({zu_scope_user, user + "/.dot.desktop", true});
        EXPECT_EQ(walk_all(zu_walk_dot_names), with_dots);
    });
}
