/* SPDX-License-Identifier: MIT */
/*
 * bolvi list --watch: the lines a host reads while entries are added,
 * rewritten, switched, swapped and taken away, and how it ends.
 */
#include <bolvi.h>

#include "support/fixture.h"
#include "tool_run.h"

#include <yyjson.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

/* Long enough for any line a change is owed, on a loaded machine; never a
 * measure of speed (the benchmark measures that). */
constexpr int line_wait_ms = 10000;
/* How long a watch must stay quiet to show it says nothing more. */
constexpr int quiet_wait_ms = 400;

/* The tool running `list --watch ...`, its output read a line at a time. */
class Watch {
public:
    explicit Watch(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"list", "--watch"});
        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::vector<char *> argv = tool_argv(args);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
    }
    ~Watch()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    /* The next line, without its line feed; "" when none came in time. */
    std::string line(int wait_ms = line_wait_ms)
    {
        for (;;) {
            const size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, wait_ms) <= 0)
                return "";
            char chunk[65536];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return "";
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }

    /* Closes the reading end: the watch's output is then closed. */
    void close_output()
    {
        close(fd_);
        fd_ = -1;
    }

    /* Sends sig and waits at most wait_ms for the end; the exit status, or
     * -1 when it did not end. */
    int end(int sig, int wait_ms = line_wait_ms)
    {
        if (sig)
            kill(pid_, sig);
        for (int waited = 0; waited < wait_ms; waited += 10) {
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            usleep(10000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buf_;
};

/* A line's event, its entry's name and the members said to have changed. */
struct Event {
    std::string event, name, id;
    std::vector<std::string> changed;
    size_t entries = 0; /* of a listing */
};

Event parse(const std::string &line)
{
    Event e;
    yyjson_doc *doc = yyjson_read(line.data(), line.size(), 0);
    EXPECT_NE(doc, nullptr) << line;
    if (!doc)
        return e;
    yyjson_val *root = yyjson_doc_get_root(doc);
    const char *ev = yyjson_get_str(yyjson_obj_get(root, "event"));
    e.event = ev ? ev : "";
    yyjson_val *entry = yyjson_obj_get(root, "entry");
    const char *name = yyjson_get_str(yyjson_obj_get(entry, "name"));
    const char *id = yyjson_get_str(yyjson_obj_get(entry, "id"));
    e.name = name ? name : "";
    e.id = id ? id : "";
    size_t i, max;
    yyjson_val *v;
    yyjson_arr_foreach(yyjson_obj_get(root, "changed"), i, max, v) e.changed.push_back(yyjson_get_str(v));
    e.entries = yyjson_arr_size(yyjson_obj_get(root, "entries"));
    yyjson_doc_free(doc);
    return e;
}

bool has(const std::vector<std::string> &v, const char *s)
{
    for (const auto &x : v) {
        if (x == s)
            return true;
    }
    return false;
}

}

/* Each kind of change, made while the watch runs: one line each, saying
 * what it was; nothing else is said. */
TEST(BolviWatch, EachChangeIsOneLine)
{
    bt::in_private_etc([] {
        bt::TempDir tmp;
        const std::string config = tmp / "config", dir = config + "/autostart";
        bt::make_dirs(config);
        bt::ScopedEnv env("XDG_CONFIG_HOME", config.c_str());
        bt::write_file("/etc/xdg/autostart/sys.desktop", desktop("Sys", "sys"));
        Watch w({"--json"});
        Event first = parse(w.line());
        EXPECT_EQ(first.event, "listing");
        EXPECT_EQ(first.entries, 1u);

        struct Step {
            const char *what;
            void (*make)(const std::string &dir);
            const char *event;
            const char *name;
            const char *member; /* one that must be among the changed */
        } steps[] = {
            {"the user's first autostart directory, made with an entry",
             [](const std::string &d) {
                 bt::make_dirs(d);
                 bt::write_file(d + "/a.desktop", desktop("A", "a"));
             },
             "added", "A", nullptr},
            {"a new text renamed over the entry",
             [](const std::string &d) {
                 bt::write_file(d + "/.a.tmp", desktop("A", "a --new"));
                 ASSERT_EQ(rename((d + "/.a.tmp").c_str(), (d + "/a.desktop").c_str()), 0);
             },
             "changed", "A", "command"},
            {"switched off by the library",
             [](const std::string &d) { ASSERT_EQ(bolvi_set_enabled(bt::id_of(d + "/a.desktop").c_str(), 0), 1); },
             "changed", "A", "enabled"},
            {"a link to a file",
             [](const std::string &d) {
                 bt::write_file(d + "/../one.txt", desktop("One", "one"));
                 ASSERT_EQ(symlink("../one.txt", (d + "/l.desktop").c_str()), 0);
             },
             "added", "One", nullptr},
            {"the link swapped for one to another file",
             [](const std::string &d) {
                 bt::write_file(d + "/../two.txt", desktop("Two", "two"));
                 ASSERT_EQ(symlink("../two.txt", (d + "/.l.new").c_str()), 0);
                 ASSERT_EQ(rename((d + "/.l.new").c_str(), (d + "/l.desktop").c_str()), 0);
             },
             "changed", "Two", "name"},
            {"the link taken away",
             [](const std::string &d) { ASSERT_EQ(unlink((d + "/l.desktop").c_str()), 0); }, "removed", "Two",
             nullptr},
            {"a system entry rewritten in place",
             [](const std::string &) { bt::write_file("/etc/xdg/autostart/sys.desktop", desktop("Sys", "sys -x")); },
             "changed", "Sys", "command"},
            {"the user directory moved away",
             [](const std::string &d) { ASSERT_EQ(rename(d.c_str(), (d + ".old").c_str()), 0); }, "removed", "A",
             nullptr},
        };
        for (const Step &s : steps) {
            SCOPED_TRACE(s.what);
            s.make(dir);
            const std::string line = w.line();
            const Event e = parse(line);
            EXPECT_EQ(e.event, s.event) << line;
            EXPECT_EQ(e.name, s.name) << line;
            if (s.member) {
                EXPECT_TRUE(has(e.changed, s.member)) << line;
            }
            EXPECT_EQ(w.line(quiet_wait_ms), "") << "more than one line for one change";
        }
        EXPECT_EQ(w.end(SIGINT), 0);
    });
}

/* A burst: a thousand entries switched off one after the other, each once:
 * one line for each, none twice, and then nothing. */
TEST(BolviWatch, ABurstIsOneLinePerEntry)
{
    bt::in_private_etc([] {
        user_dirs u;
        constexpr int n = 1000;
        for (int i = 0; i < n; i++)
            bt::write_file(u.autostart + "/e" + std::to_string(i) + ".desktop", desktop("E" + std::to_string(i), "e"));
        Watch w({"--json"});
        EXPECT_EQ(parse(w.line()).entries, size_t(n));
        for (int i = 0; i < n; i++)
            ASSERT_EQ(bolvi_set_enabled(bt::id_of(u.autostart + "/e" + std::to_string(i) + ".desktop").c_str(), 0), 1);
        std::set<std::string> seen;
        for (int i = 0; i < n; i++) {
            const std::string line = w.line();
            const Event e = parse(line);
            ASSERT_EQ(e.event, "changed") << line;
            EXPECT_TRUE(has(e.changed, "enabled")) << line;
            EXPECT_TRUE(seen.insert(e.id).second) << "twice: " << line;
        }
        EXPECT_EQ(seen.size(), size_t(n));
        EXPECT_EQ(w.line(quiet_wait_ms), "");
        EXPECT_EQ(w.end(SIGTERM), 0);
    });
}

/* The plain lines, and the ends: SIGINT and SIGTERM end it with status 0,
 * and so does its output closing, with nothing more written. */
TEST(BolviWatch, PlainLinesAndItsEnds)
{
    bt::in_private_etc([] {
        user_dirs u;
        bt::write_file(u.autostart + "/a.desktop", desktop("A", "a"));
        {
            /* The table as list gives it, STARTS cell and all. */
            const std::string listed = run({"list", "--no-legend"}).out;
            Watch w({"--no-legend"});
            const std::string row = w.line();
            EXPECT_EQ(row.rfind("on ", 0), 0u);
            EXPECT_EQ(row + "\n", listed);
            ASSERT_EQ(bolvi_set_enabled(bt::id_of(u.autostart + "/a.desktop").c_str(), 0), 1);
            const std::string line = w.line();
            EXPECT_EQ(line.rfind("changed: A (" + bt::id_of(u.autostart + "/a.desktop") + "): enabled,", 0), 0u)
                << line;
            EXPECT_EQ(w.end(SIGTERM), 0);
        }
        {
            Watch w({"--json"});
            EXPECT_EQ(parse(w.line()).event, "listing");
            w.close_output();
            EXPECT_EQ(w.end(0), 0) << "the watch went on with its output closed";
        }
    });
}
