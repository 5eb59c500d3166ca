/* SPDX-License-Identifier: MIT */
#include <bolvi.h>

#include "support/fixture.h"

#include <yyjson.h>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int thread_count = 8;
constexpr int rounds = 150;

/* The id of the entry whose name is `name`, from one listing text. */
std::string id_of(const char *json, const std::string &name)
{
    std::string id;
    yyjson_doc *doc = yyjson_read(json, strlen(json), 0);
    if (!doc)
        return id;
    yyjson_val *v;
    size_t i, n;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, v)
    {
        if (name == yyjson_get_str(yyjson_obj_get(v, "name")))
            id = yyjson_get_str(yyjson_obj_get(v, "id"));
    }
    yyjson_doc_free(doc);
    return id;
}

}

/* Eight threads list and switch their own entries at once: every listing
 * parses, every switch succeeds, and each thread's error text is its own. */
TEST(Threads, ListAndSwitchConcurrently)
{
    bt::in_private_etc([] {
    bt::TempDir cfg;
    bt::make_dirs(cfg / "autostart");
    for (int t = 0; t < thread_count; t++) {
        std::string n = std::to_string(t);
        bt::write_file(cfg / ("autostart/t" + n + ".desktop"),
                       "[Desktop Entry]\nName=thread " + n + "\nExec=run " + n + "\n");
    }
    bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; t++) {
        threads.emplace_back([t, &failures] {
            std::string own_error = "bad id format";
            std::string bad_id = "xdg:" + std::string(t + 1, 'a');
            for (int r = 0; r < rounds; r++) {
                char *json = bolvi_list();
                if (!json) {
                    failures++;
                    continue;
                }
                std::string id = id_of(json, "thread " + std::to_string(t));
                bolvi_free_string(json);
                if (id.empty() || !bolvi_set_enabled(id.c_str(), r % 2)) {
                    failures++;
                    continue;
                }
                if (bolvi_set_enabled(bad_id.c_str(), 1) != 0 || own_error != bolvi_last_error())
                    failures++;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    });
}

/* Eight threads switch one entry on and off at once, where it is renamed
 * over and where it is rewritten in place (it has a second hard link):
 * every call succeeds, and a reader that takes the switches' lock always
 * finds one whole text. */
TEST(Threads, SwitchOneEntryConcurrently)
{
    const std::string first = "[Desktop Entry]\nName=Shared\nExec=run\n";
    const std::string off = "[Desktop Entry]\nHidden=true\nName=Shared\nExec=run\n";
    const std::string on = "[Desktop Entry]\nHidden=false\nName=Shared\nExec=run\n";
    bt::in_private_etc([&] {
        for (bool hard_linked : {false, true}) {
            SCOPED_TRACE(hard_linked ? "rewritten in place" : "renamed over");
            bt::TempDir cfg;
            bt::make_dirs(cfg / "autostart");
            const std::string path = cfg / "autostart/shared.desktop";
            bt::write_file(path, first);
            if (hard_linked) {
                ASSERT_EQ(link(path.c_str(), (cfg / "keep").c_str()), 0);
            }
            bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
            const std::string id = bt::id_of(path);

            std::atomic<int> failed{0}, torn{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < thread_count; t++) {
                threads.emplace_back([&, t] {
                    for (int r = 0; r < rounds / 3; r++) {
                        if (!bolvi_set_enabled(id.c_str(), (r + t) % 2))
                            failed++;
                        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                        struct flock fl = {};
                        fl.l_type = F_RDLCK;
                        if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
                            torn++;
                        } else {
                            char buf[256];
                            ssize_t n = read(fd, buf, sizeof buf);
                            const std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
                            /* The first text has no Hidden line: enabling it
                             * leaves it as it is. */
                            if (text != first && text != off && text != on)
                                torn++;
                        }
                        if (fd >= 0)
                            close(fd);
                    }
                });
            }
            for (auto &th : threads)
                th.join();
            EXPECT_EQ(failed.load(), 0) << bolvi_last_error();
            EXPECT_EQ(torn.load(), 0);
            const std::string now = bt::read_file(path);
            EXPECT_TRUE(now == first || now == off || now == on) << now;
            if (hard_linked) {
                EXPECT_EQ(bt::read_file(cfg / "keep"), now);
            }
            EXPECT_EQ(bt::list_dir(cfg / "autostart"), std::vector<std::string>{"shared.desktop"});
        }
    });
}
