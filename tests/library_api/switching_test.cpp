/* SPDX-License-Identifier: MIT */
#include <bolvi.h>

#include "support/fixture.h"

#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

struct Entry {
    std::string id, name, command;
    bool enabled;
    bool operator==(const Entry &o) const
    {
        return id == o.id && name == o.name && command == o.command && enabled == o.enabled;
    }
};

std::ostream &operator<<(std::ostream &os, const Entry &e)
{
    return os << "{" << e.id << " " << e.name << " [" << e.command << "] " << (e.enabled ? "on" : "off") << "}";
}

std::vector<Entry> list_entries()
{
    std::vector<Entry> entries;
    char *json = bolvi_list();
    EXPECT_NE(json, nullptr);
    if (!json)
        return entries;
    yyjson_doc *doc = yyjson_read(json, strlen(json), 0);
    bolvi_free_string(json);
    EXPECT_NE(doc, nullptr);
    yyjson_val *root = yyjson_doc_get_root(doc);
    size_t idx, max;
    yyjson_val *obj;
    yyjson_arr_foreach(root, idx, max, obj)
    {
        auto str = [obj](const char *key) {
            const char *s = yyjson_get_str(yyjson_obj_get(obj, key));
            return std::string(s ? s : "");
        };
        entries.push_back({str("id"), str("name"), str("command"), yyjson_get_bool(yyjson_obj_get(obj, "enabled"))});
    }
    yyjson_doc_free(doc);
    return entries;
}

std::vector<Entry> by_name(std::vector<Entry> v)
{
    std::sort(v.begin(), v.end(), [](const Entry &x, const Entry &y) { return x.name < y.name; });
    return v;
}

std::string read_msg(const std::string &path)
{
    return "xdg: read '" + path + "' failed";
}

std::string write_msg(const std::string &path)
{
    return "xdg: write '" + path + "' failed (needs admin for system dirs)";
}

/* What a switch that must not touch a file could change about it. The
 * modification time is set far in the past first, so any write shows. */
struct FileState {
    std::string bytes;
    ino_t ino;
    nlink_t nlink;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    long long mtime_s, mtime_ns;
};

void age(const std::string &path)
{
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << path << ": " << strerror(errno);
}

FileState state_of(const std::string &path)
{
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {bt::read_file(path), st.st_ino, st.st_nlink, st.st_mode, st.st_uid, st.st_gid,
            static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)};
}

/* The file as it was. A failed write may have touched the modification time
 * while putting the old text back, so that is compared only on request. */
void expect_untouched(const FileState &before, const std::string &path, bool with_mtime = true)
{
    FileState now = state_of(path);
    EXPECT_EQ(now.bytes, before.bytes) << path;
    EXPECT_EQ(now.ino, before.ino) << path;
    EXPECT_EQ(now.nlink, before.nlink) << path;
    EXPECT_EQ(now.mode, before.mode) << path;
    EXPECT_EQ(now.uid, before.uid) << path;
    EXPECT_EQ(now.gid, before.gid) << path;
    if (with_mtime) {
        EXPECT_EQ(now.mtime_s, before.mtime_s) << path;
        EXPECT_EQ(now.mtime_ns, before.mtime_ns) << path;
    }
}

/* A private /etc (system autostart directory empty) and a user directory of
 * our own: cfg is XDG_CONFIG_HOME, dir its autostart directory. */
struct Sandbox {
    std::string cfg, dir;
};

template <typename F>
void in_sandbox(F body)
{
    bt::in_private_etc([&body] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        Sandbox box{cfg.path(), cfg / "autostart"};
        bt::make_dirs(box.dir);
        body(box);
    });
}

const char sys_dir[] = "/etc/xdg/autostart";

}

TEST(SwitchMessages, RefusedIds)
{
    struct Case {
        const char *id;
        const char *message;
    };
    const char *unknown = "unknown entry source (linux provider handles 'xdg' only)";
    const Case cases[] = {
        {nullptr, "null id"},
        {"", unknown},
        {"xdg", unknown},
        {"XDG:0123456789abcdef", unknown},
        {"xdgx:0123456789abcdef", unknown},
        {"abc:zz", unknown},  /* the source is judged before the digits */
        {"xdg:", "bad id format"},
        {"xdg:zz", "bad id format"},
        {"xdg:0123456789ABCDEF", "bad id format"},
        {"xdg:0123456789abcde", "bad id format"},
        {"xdg:0123456789abcdef0", "bad id format"},
        {"xdg:0123456789abcdef ", "bad id format"},
    };
    for (const Case &c : cases) {
        for (int enabled : {0, 1}) {
            SCOPED_TRACE(std::string(c.id ? c.id : "(null)") + " enabled=" + std::to_string(enabled));
            EXPECT_EQ(bolvi_set_enabled(c.id, enabled), 0);
            EXPECT_STREQ(bolvi_last_error(), c.message);
        }
    }
}

TEST(SwitchMessages, EntryNoLongerExists)
{
    in_sandbox([](const Sandbox &box) {
        const std::string path = box.dir + "/a.desktop";
        bt::write_file(path, "[Desktop Entry]\nName=A\n");
        const std::string id = bt::id_of(path);
        ASSERT_EQ(list_entries(), (std::vector<Entry>{{id, "A", "", true}}));

        EXPECT_EQ(bolvi_set_enabled("xdg:0123456789abcdef", 0), 0);
        EXPECT_STREQ(bolvi_last_error(), "xdg: entry no longer exists");
        {
            /* The same directory by another spelling gives other paths. */
            bt::ScopedEnv env("XDG_CONFIG_HOME", (box.cfg + "/").c_str());
            EXPECT_EQ(bolvi_set_enabled(id.c_str(), 0), 0);
            EXPECT_STREQ(bolvi_last_error(), "xdg: entry no longer exists");
        }
        ASSERT_EQ(unlink(path.c_str()), 0);
        EXPECT_EQ(bolvi_set_enabled(id.c_str(), 0), 0);
        EXPECT_STREQ(bolvi_last_error(), "xdg: entry no longer exists");
        EXPECT_FALSE(bt::exists(path));
    });
}

/* Entry names that lead to something other than a regular file are refused
 * at once, whichever way they are switched, and are left alone. */
TEST(SwitchMessages, NonRegularEntriesFailPromptly)
{
    in_sandbox([](const Sandbox &box) {
        alarm(30); /* a blocking open or an endless read ends the child */
        const std::string fifo = box.cfg + "/fifo";
        ASSERT_EQ(mkfifo((box.dir + "/fifo.desktop").c_str(), 0644), 0);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        ASSERT_EQ(symlink(fifo.c_str(), (box.dir + "/fifo-link.desktop").c_str()), 0);
        ASSERT_EQ(symlink("/dev/zero", (box.dir + "/zero.desktop").c_str()), 0);
        bt::make_dirs(box.dir + "/dir.desktop");
        const auto names = bt::list_dir(box.dir);
        for (const char *name : {"fifo.desktop", "fifo-link.desktop", "zero.desktop", "dir.desktop"}) {
            for (int enabled : {0, 1}) {
                const std::string path = box.dir + "/" + name;
                SCOPED_TRACE(path + " enabled=" + std::to_string(enabled));
                EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), enabled), 0);
                EXPECT_EQ(bolvi_last_error(), read_msg(path));
            }
        }
        EXPECT_EQ(bt::list_dir(box.dir), names);
        EXPECT_TRUE(bt::list_dir(box.dir + "/dir.desktop").empty());
        alarm(0);
    });
}

/* A file the caller may not read counts as enabled: enabling it is done
 * already, disabling it fails on the read, before any write is tried. */
TEST(SwitchMessages, UnreadableEntry)
{
    in_sandbox([](const Sandbox &) {
        const std::string path = std::string(sys_dir) + "/secret.desktop";
        bt::write_file(path, "[Desktop Entry]\nName=S\n", 0600);
        age(path);
        const FileState before = state_of(path);
        bt::as_nobody([&] {
            ASSERT_NE(access(path.c_str(), R_OK), 0);
            EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 1), 1);
            EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 0), 0);
            EXPECT_EQ(bolvi_last_error(), read_msg(path));
        });
        expect_untouched(before, path);
        EXPECT_EQ(bt::list_dir(sys_dir), std::vector<std::string>{"secret.desktop"});
    });
}

TEST(Switch, AlreadyInStateLeavesTheFileAlone)
{
    struct Case {
        const char *what;
        std::string text;
        int enabled;
    };
    const Case cases[] = {
        {"no Hidden line, enable", "\xEF\xBB\xBF[Desktop Entry]\r\n\r\n  Name=A \r\nExec=a\r\n", 1},
        {"no Hidden line, enable with 2", "[Desktop Entry]\r\nName=A\r\n", 2},
        {"no Hidden line, enable with -1", "[Desktop Entry]\r\nName=A\r\n", -1},
        {"Hidden=1, disable", "[Desktop Entry]\r\nName=A\r\nHidden=1\r\n", 0},
        {"Hidden=true, disable", "[Desktop Entry] \nHidden=true \t\nName=A", 0},
        {"Hidden=false, enable", "[Desktop Entry]\nHidden=false\n", 1},
        {"Hidden=0, enable", "[Desktop Entry]\nHidden=0\nHidden=1\n", 1},
        {"Hidden=true only in an action group, enable",
         "[Desktop Entry]\nName=A\n[Desktop Action x]\nHidden=true\n", 1},
        {"unreadable Hidden value, enable", "[Desktop Entry]\nHidden=yes\n", 1},
    };
    in_sandbox([&cases](const Sandbox &box) {
        const std::string path = box.dir + "/a.desktop";
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            bt::write_file(path, c.text);
            age(path);
            const FileState before = state_of(path);
            EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), c.enabled), 1) << bolvi_last_error();
            expect_untouched(before, path);
            EXPECT_EQ(bt::list_dir(box.dir), std::vector<std::string>{"a.desktop"});
        }
    });
}

/* List, switch, list again: only the switched entries change, in the
 * listing and on disk, and their ids stay. */
TEST(Switch, ListSwitchListRoundTrip)
{
    in_sandbox([](const Sandbox &box) {
        const std::string a = box.dir + "/a.desktop", b = box.dir + "/b.desktop";
        const std::string c = std::string(sys_dir) + "/c.desktop";
        bt::write_file(a, "[Desktop Entry]\r\nName=A\r\nHidden=1\r\nExec=run-a\r\n");
        bt::write_file(b, "[Desktop Entry]\nName=B\nExec=run-b\n");
        bt::write_file(c, "[Desktop Entry]\nName=C\nHidden=true\nExec=run-c\n[Desktop Action x]\nHidden=false\n");
        age(b);
        const FileState b_before = state_of(b);

        /* The user's directory comes first, in whatever order it yields. */
        std::vector<Entry> first = list_entries();
        ASSERT_EQ(first.size(), 3u);
        if (first[0].name == "B")
            std::swap(first[0], first[1]);
        ASSERT_EQ(first, (std::vector<Entry>{{bt::id_of(a), "A", "run-a", false},
                                             {bt::id_of(b), "B", "run-b", true},
                                             {bt::id_of(c), "C", "run-c", false}}));
        /* Ids from the listing, as a host would use them. */
        EXPECT_EQ(bolvi_set_enabled(first[0].id.c_str(), 1), 1) << bolvi_last_error();
        EXPECT_EQ(bolvi_set_enabled(first[1].id.c_str(), -1), 1) << bolvi_last_error();
        EXPECT_EQ(bolvi_set_enabled(first[2].id.c_str(), 2), 1) << bolvi_last_error();

        std::vector<Entry> expected = first;
        expected[0].enabled = true;
        expected[2].enabled = true;
        EXPECT_EQ(by_name(list_entries()), expected);
        EXPECT_EQ(bt::read_file(a), "[Desktop Entry]\nHidden=false\nName=A\nExec=run-a\n");
        EXPECT_EQ(bt::read_file(c), "[Desktop Entry]\nHidden=false\nName=C\nExec=run-c\n[Desktop Action x]\n");
        expect_untouched(b_before, b);

        EXPECT_EQ(bolvi_set_enabled(first[1].id.c_str(), 0), 1) << bolvi_last_error();
        expected[1].enabled = false;
        EXPECT_EQ(by_name(list_entries()), expected);
        EXPECT_EQ(bt::read_file(b), "[Desktop Entry]\nHidden=true\nName=B\nExec=run-b\n");
        EXPECT_EQ(bt::list_dir(box.dir), (std::vector<std::string>{"a.desktop", "b.desktop"}));
        EXPECT_EQ(bt::list_dir(sys_dir), std::vector<std::string>{"c.desktop"});
    });
}

/* The text of a file ends at its first NUL: what follows is not kept. */
TEST(Switch, TextEndsAtNul)
{
    in_sandbox([](const Sandbox &box) {
        const std::string path = box.dir + "/nul.desktop";
        const char raw[] = "[Desktop Entry]\nName=A\n\0Exec=b\nHidden=true\n";
        bt::write_file(path, std::string(raw, sizeof raw - 1));
        EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 0), 1) << bolvi_last_error();
        EXPECT_EQ(bt::read_file(path), "[Desktop Entry]\nHidden=true\nName=A\n");
    });
}

/* Names that differ only in letter case share an id; the one the directory
 * yields first, which the listing also shows first, is the one switched. */
TEST(Switch, NamesDifferingInCaseShareAnId)
{
    in_sandbox([](const Sandbox &box) {
        const std::string upper = box.dir + "/Tool.desktop", lower = box.dir + "/tool.desktop";
        bt::write_file(upper, "[Desktop Entry]\nName=upper\n");
        bt::write_file(lower, "[Desktop Entry]\nName=lower\n");
        const std::vector<Entry> entries = list_entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].id, entries[1].id);
        EXPECT_EQ(entries[0].id, bt::id_of(box.dir + "/TOOL.DESKTOP"));

        const std::string first = entries[0].name == "upper" ? upper : lower;
        const std::string second = first == upper ? lower : upper;
        age(second);
        const FileState second_before = state_of(second);
        EXPECT_EQ(bolvi_set_enabled(entries[0].id.c_str(), 0), 1) << bolvi_last_error();
        EXPECT_EQ(bt::read_file(first), "[Desktop Entry]\nHidden=true\nName=" + entries[0].name + "\n");
        expect_untouched(second_before, second);
    });
}

/* A caller that may not write the file gets the write message and the file
 * as it was, whether or not it may write the directory. */
TEST(SwitchSafety, UnprivilegedUserCannotChangeWhatItMayNotWrite)
{
    struct Case {
        const char *what;
        bool system;      /* root's file in /etc/xdg/autostart, else nobody's own */
        unsigned mode;
        const char *text;
        int enabled;
    };
    const Case cases[] = {
        {"system entry, disable", true, 0644, "[Desktop Entry]\r\nName=S\r\n", 0},
        {"system entry, enable", true, 0644, "[Desktop Entry]\nHidden=1\nName=S\n", 1},
        {"own read-only file in own directory", false, 0444, "[Desktop Entry]\nName=R \n", 0},
    };
    in_sandbox([&cases](const Sandbox &box) {
        ASSERT_EQ(chown(box.cfg.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
        ASSERT_EQ(chown(box.dir.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const std::string dir = c.system ? sys_dir : box.dir;
            const std::string path = dir + "/entry.desktop";
            bt::write_file(path, c.text, c.mode);
            if (!c.system) {
                ASSERT_EQ(chown(path.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
            }
            age(path);
            const FileState before = state_of(path);
            bt::as_nobody([&] {
                /* The child sees the private /etc too. */
                const std::vector<Entry> entries = list_entries();
                ASSERT_EQ(entries.size(), 1u);
                ASSERT_EQ(entries[0].id, bt::id_of(path));
                EXPECT_EQ(bolvi_set_enabled(entries[0].id.c_str(), c.enabled), 0);
                EXPECT_EQ(bolvi_last_error(), write_msg(path));
            });
            expect_untouched(before, path);
            EXPECT_EQ(bt::list_dir(dir), std::vector<std::string>{"entry.desktop"});
            ASSERT_EQ(unlink(path.c_str()), 0);
        }
    });
}

namespace {

/* A file system of our own over a directory, inside the test's own mount
 * namespace, unmounted at the end of the scope. */
struct Mount {
    std::string at;
    bool mounted;
    Mount(const std::string &dir, const char *type, const char *options) : at(dir)
    {
        mounted = mount(type, at.c_str(), type, 0, options) == 0;
        EXPECT_TRUE(mounted) << type << ": " << strerror(errno);
    }
    ~Mount()
    {
        if (mounted)
            umount2(at.c_str(), MNT_DETACH);
    }
};

/* Writes until the file system has no block left. */
void fill_up(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    static const char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    close(fd);
    struct statfs fs;
    ASSERT_EQ(statfs(path.c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail, 0u);
}

}

/*
 * A write that fails, on a full disk or past the file-size limit, leaves the
 * file byte for byte as it was and no temporary file beside it, whether the
 * file is replaced through a temporary file or, having a second hard link,
 * rewritten in place. The old text fits in one page and the new one does
 * not, so even the in-place path needs a block the full disk can't give.
 * The size limit is met on ramfs, which can't reserve space ahead: there the
 * in-place write really stops part-way and the old text must be put back.
 */
TEST(SwitchSafety, FailedWriteLeavesTheFileWhole)
{
    struct Case {
        const char *what;
        bool full_disk; /* on a small tmpfs; else the file-size limit, on ramfs */
        bool hard_linked;
    };
    const Case cases[] = {
        {"full disk", true, false},
        {"full disk, hard-linked", true, true},
        {"size limit", false, false},
        {"size limit, hard-linked", false, true},
    };
    std::string old_text = "[Desktop Entry]\nName=Big\nExec=run";
    old_text += std::string(4090 - old_text.size() - 1, 'x') + "\n";
    const std::string new_text = "[Desktop Entry]\nHidden=true\n" + old_text.substr(16);
    ASSERT_EQ(old_text.size(), 4090u);
    ASSERT_GT(new_text.size(), 4096u);

    in_sandbox([&](const Sandbox &box) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            Mount fs(box.dir, c.full_disk ? "tmpfs" : "ramfs", c.full_disk ? "size=64k,mode=0755" : "mode=0755");
            ASSERT_TRUE(fs.mounted);
            const std::string path = box.dir + "/big.desktop", spare = box.dir + "/spare";
            bt::make_dirs(spare);
            bt::write_file(path, old_text);
            if (c.hard_linked) {
                ASSERT_EQ(link(path.c_str(), (spare + "/big").c_str()), 0);
            }
            const FileState before = state_of(path);
            const auto spare_names = bt::list_dir(spare);
            const std::string id = bt::id_of(path);

            if (c.full_disk) {
                fill_up(spare + "/fill");
                EXPECT_EQ(bolvi_set_enabled(id.c_str(), 0), 0);
                EXPECT_EQ(bolvi_last_error(), write_msg(path));
            } else {
                bt::in_child([&] {
                    signal(SIGXFSZ, SIG_IGN);
                    const rlim_t limit = new_text.size() - 1;
                    const struct rlimit rl = {limit, limit};
                    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
                    EXPECT_EQ(bolvi_set_enabled(id.c_str(), 0), 0);
                    EXPECT_EQ(bolvi_last_error(), write_msg(path));
                });
            }
            expect_untouched(before, path, false);
            if (c.hard_linked) {
                EXPECT_EQ(bt::read_file(spare + "/big"), old_text);
            }
            EXPECT_EQ(bt::list_dir(box.dir), (std::vector<std::string>{"big.desktop", "spare"}));
            EXPECT_EQ(bt::list_dir(spare).size(), spare_names.size() + (c.full_disk ? 1 : 0));

            /* With room again the same switch goes through. */
            unlink((spare + "/fill").c_str());
            EXPECT_EQ(bolvi_set_enabled(id.c_str(), 0), 1) << bolvi_last_error();
            EXPECT_EQ(bt::read_file(path), new_text);
            if (c.hard_linked) {
                EXPECT_EQ(bt::read_file(spare + "/big"), new_text);
            }
            EXPECT_EQ(bt::list_dir(box.dir), (std::vector<std::string>{"big.desktop", "spare"}));
        }
    });
}

/* A link to the entry stays a link; the file it leads to is rewritten. */
TEST(SwitchSafety, SymlinkStaysALink)
{
    in_sandbox([](const Sandbox &box) {
        const std::string real = box.cfg + "/real";
        bt::make_dirs(real);
        bt::write_file(real + "/target.desktop", "[Desktop Entry]\nName=T\n");
        const std::string link = box.dir + "/link.desktop";
        ASSERT_EQ(symlink("../real/target.desktop", link.c_str()), 0);

        EXPECT_EQ(bolvi_set_enabled(bt::id_of(link).c_str(), 0), 1) << bolvi_last_error();
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        char dest[256] = {};
        ASSERT_GT(readlink(link.c_str(), dest, sizeof dest - 1), 0);
        EXPECT_STREQ(dest, "../real/target.desktop");
        EXPECT_EQ(bt::read_file(real + "/target.desktop"), "[Desktop Entry]\nHidden=true\nName=T\n");
        EXPECT_EQ(bt::list_dir(real), std::vector<std::string>{"target.desktop"});
        EXPECT_EQ(bt::list_dir(box.dir), std::vector<std::string>{"link.desktop"});
    });
}

/* Switched by root, a user's file keeps its owner, group and mode. */
TEST(SwitchSafety, OwnerAndModeKept)
{
    in_sandbox([](const Sandbox &box) {
        const std::string path = box.dir + "/own.desktop";
        bt::write_file(path, "[Desktop Entry]\nName=O\n", 0640);
        ASSERT_EQ(chown(path.c_str(), bt::nobody_uid, bt::nobody_gid), 0);

        EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 0), 1) << bolvi_last_error();
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, bt::nobody_uid);
        EXPECT_EQ(st.st_gid, bt::nobody_gid);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(bt::read_file(path), "[Desktop Entry]\nHidden=true\nName=O\n");
    });
}

/* Both names of a hard-linked entry see the change; the link stays. */
TEST(SwitchSafety, HardLinksKept)
{
    in_sandbox([](const Sandbox &box) {
        const std::string path = box.dir + "/a.desktop", other = box.cfg + "/other.desktop";
        bt::write_file(path, "[Desktop Entry]\nHidden=true\nName=A\n");
        ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);

        EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 1), 1) << bolvi_last_error();
        const std::string expected = "[Desktop Entry]\nHidden=false\nName=A\n";
        EXPECT_EQ(bt::read_file(path), expected);
        EXPECT_EQ(bt::read_file(other), expected);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 2u);
        EXPECT_EQ(st.st_ino, before.st_ino);
        EXPECT_EQ(bt::list_dir(box.dir), std::vector<std::string>{"a.desktop"});
    });
}
