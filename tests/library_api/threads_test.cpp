/* SPDX-License-Identifier: MIT */
#include <bolvi.h>

#include "support/fixture.h"

#include <yyjson.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the library's list and switch calls from several threads against one shared autostart
// directory, where each thread looks up and toggles only the entry written for it. Failures from
// all threads go into one counter, checked after the last join; a round adds at most one, so 8
// threads of 150 rounds give at most 1200.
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
        // The strings belong to the document, so the id is copied out before it is freed.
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
    bt::TempDir cfg;
    bt::make_dirs(cfg / "autostart");
    for (int t = 0; t < thread_count; t++) {
        std::string n = std::to_string(t);
        bt::write_file(cfg / ("autostart/t" + n + ".desktop"),
                       "[Desktop Entry]\nName=thread " + n + "\nExec=run " + n + "\n");
    }
    // Set before any thread starts and restored after all are joined, since changing the
    // environment while other threads read it is a race.
    bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; t++) {
        // t is captured by value because the loop changes it while earlier threads still run.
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
                // Round 0 disables, round 1 enables, and so on.
                if (id.empty() || !bolvi_set_enabled(id.c_str(), r % 2)) {
                    failures++;
                    continue;
                }
                // The message is read on the thread whose call just failed.
                if (bolvi_set_enabled(bad_id.c_str(), 1) != 0 || own_error != bolvi_last_error())
                    failures++;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
