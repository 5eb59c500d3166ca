/* SPDX-License-Identifier: MIT */
#include <bolvi.h>

#include "support/fixture.h"
#include "spellings.h"
#include "switch_support.h"

#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>


using namespace sw;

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

/* Entry names that lead to something other than a regular file are not
 * entries: not found, at once, whichever way they are switched, and left
 * alone. */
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
                EXPECT_STREQ(bolvi_last_error(), "xdg: entry no longer exists");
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
        /* Closed to its owner too, so to whoever the child is. */
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        bt::as_unprivileged([&] {
            ASSERT_NE(access(path.c_str(), R_OK), 0);
            EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 1), 1);
            EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 0), 0);
            EXPECT_EQ(bolvi_last_error(), read_msg(path));
        });
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        expect_untouched(before, path);
        EXPECT_EQ(bt::list_dir(sys_dir), std::vector<std::string>{"secret.desktop"});
    });
}

/* Each spelling is listed as the desktops read it, and a switch leaves the
 * file alone only when every desktop already reads the state asked for. */
TEST(Switch, SpellingsOfHidden)
{
    in_sandbox([](const Sandbox &box) {
        const std::string path = box.dir + "/a.desktop";
        const std::string id = bt::id_of(path);
        for (const spell::Spelling &c : spell::spellings) {
            for (int enabled : {0, 1}) {
                SCOPED_TRACE(std::string(c.what) + (enabled ? ", enable" : ", disable"));
                bt::write_file(path, c.text);
                age(path);
                ASSERT_EQ(list_entries(), (std::vector<Entry>{{id, "A", "", c.listed_enabled}}));
                const FileState before = state_of(path);
                EXPECT_EQ(bolvi_set_enabled(id.c_str(), enabled), 1) << bolvi_last_error();
                const char *after = enabled ? c.after_enable : c.after_disable;
                if (after) {
                    EXPECT_EQ(bt::read_file(path), after);
                } else {
                    expect_untouched(before, path);
                }
                EXPECT_EQ(list_entries(), (std::vector<Entry>{{id, "A", "", enabled == 1}}));
                EXPECT_EQ(bt::list_dir(box.dir), std::vector<std::string>{"a.desktop"});
            }
        }
        /* Any non-zero state enables. */
        bt::write_file(path, "[Desktop Entry]\nName=A\n");
        age(path);
        const FileState before = state_of(path);
        EXPECT_EQ(bolvi_set_enabled(id.c_str(), 2), 1) << bolvi_last_error();
        EXPECT_EQ(bolvi_set_enabled(id.c_str(), -1), 1) << bolvi_last_error();
        expect_untouched(before, path);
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

/* A caller that may not write the file gets the write message and the file
 * as it was, whether or not it may write the directory; its cause is the
 * administrator's for a system entry, and permission denied for a file of
 * the caller's own. The system entry's file and directory are closed to
 * their owner too, so to whoever switches (nobody as root, else the user
 * itself). */
TEST(SwitchSafety, UnprivilegedUserCannotChangeWhatItMayNotWrite)
{
    struct Case {
        const char *what;
        bool system;      /* a file in a closed /etc/xdg/autostart, else the caller's own */
        bool closed_dir;  /* the caller's own directory closed to writing too */
        unsigned mode;
        const char *text;
        int enabled;
        const std::string &cause;
    };
    const Case cases[] = {
        {"system entry, disable", true, false, 0444, "[Desktop Entry]\r\nName=S\r\n", 0, needs_admin},
        {"system entry, enable", true, false, 0444, "[Desktop Entry]\nHidden=1\nName=S\n", 1, needs_admin},
        {"own read-only file in own directory", false, false, 0444, "[Desktop Entry]\nName=R \n", 0,
         permission_denied},
        {"own read-only file in a directory it may not write", false, true, 0444, "[Desktop Entry]\nName=R\n", 0,
         permission_denied},
    };
    in_sandbox([&cases](const Sandbox &box) {
        const unsigned uid = bt::unprivileged_uid(), gid = bt::unprivileged_gid();
        ASSERT_EQ(chown(box.cfg.c_str(), uid, gid), 0);
        ASSERT_EQ(chown(box.dir.c_str(), uid, gid), 0);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const std::string dir = c.system ? sys_dir : box.dir;
            const std::string path = dir + "/entry.desktop";
            bt::write_file(path, c.text, c.mode);
            if (!c.system) {
                ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
            }
            age(path);
            const FileState before = state_of(path);
            ASSERT_EQ(chmod(sys_dir, 0555), 0);
            ASSERT_EQ(chmod(box.dir.c_str(), c.closed_dir ? 0555 : 0755), 0);
            bt::as_unprivileged([&] {
                /* The child sees the private /etc too. */
                const std::vector<Entry> entries = list_entries();
                ASSERT_EQ(entries.size(), 1u);
                ASSERT_EQ(entries[0].id, bt::id_of(path));
                EXPECT_EQ(bolvi_set_enabled(entries[0].id.c_str(), c.enabled), 0);
                EXPECT_EQ(bolvi_last_error(), write_msg(path, c.cause));
            });
            ASSERT_EQ(chmod(sys_dir, 0755), 0);
            ASSERT_EQ(chmod(box.dir.c_str(), 0755), 0);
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
 * A write that fails, on a full disk or past the file-size limit, says which
 * in its message, and leaves the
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
                EXPECT_EQ(bolvi_last_error(), write_msg(path, "no space left on the device"));
            } else {
                bt::in_child([&] {
                    signal(SIGXFSZ, SIG_IGN);
                    const rlim_t limit = new_text.size() - 1;
                    const struct rlimit rl = {limit, limit};
                    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
                    EXPECT_EQ(bolvi_set_enabled(id.c_str(), 0), 0);
                    EXPECT_EQ(bolvi_last_error(), write_msg(path, "file too large"));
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
    }, bt::Rights::mount);
}

/* Switched by root, a user's file keeps its owner, group and mode, the
 * bits beyond the permissions (set-group-id here) included. */
TEST(SwitchSafety, OwnerAndModeKept)
{
    BT_NEEDS_ROOT("to give the file to nobody and switch it as root");
    in_sandbox([](const Sandbox &box) {
        const std::string path = box.dir + "/own.desktop";
        bt::write_file(path, "[Desktop Entry]\nName=O\n", 0640);
        ASSERT_EQ(chown(path.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
        ASSERT_EQ(chmod(path.c_str(), 02640), 0);

        EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 0), 1) << bolvi_last_error();
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, bt::nobody_uid);
        EXPECT_EQ(st.st_gid, bt::nobody_gid);
        EXPECT_EQ(st.st_mode & 07777, 02640u);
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

namespace {

/* An image builder's chroot, where /proc is no procfs: in a private mount
 * namespace, an empty tmpfs over it. A plain entry and a link to an
 * application's entry are listed, and each switched: the plain file
 * rewritten, the link replaced by a file of the directory owner's, its
 * target untouched. For a user, the directory is nobody's and root works
 * in it as nobody. */
void switch_without_proc(bool for_user)
{
    in_sandbox(
        [for_user](const Sandbox &box) {
            const uid_t uid = for_user ? bt::nobody_uid : geteuid();
            const gid_t gid = for_user ? bt::nobody_gid : getegid();
            const std::string app = box.cfg + "/apps/x.desktop";
            bt::make_dirs(box.cfg + "/apps");
            bt::write_file(app, "[Desktop Entry]\nName=X\nExec=run-x\n");
            const std::string plain = box.dir + "/plain.desktop", link = box.dir + "/link.desktop";
            bt::write_file(plain, "[Desktop Entry]\nName=P\nExec=run-p\n");
            ASSERT_EQ(symlink("../apps/x.desktop", link.c_str()), 0);
            for (const std::string &p : {box.cfg, box.dir, plain, link})
                ASSERT_EQ(lchown(p.c_str(), uid, gid), 0) << p;

            if (mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
                GTEST_SKIP() << "no tmpfs over /proc here: " << strerror(errno);
            struct statfs fs;
            ASSERT_EQ(statfs("/proc", &fs), 0);
            ASSERT_NE(static_cast<unsigned long>(fs.f_type), static_cast<unsigned long>(PROC_SUPER_MAGIC));
            ASSERT_TRUE(bt::list_dir("/proc").empty());

            EXPECT_EQ(by_name(list_entries()), (std::vector<Entry>{{bt::id_of(plain), "P", "run-p", true},
                                                                   {bt::id_of(link), "X", "run-x", true}}));
            for (const std::string &p : {plain, link})
                EXPECT_EQ(bolvi_set_enabled(bt::id_of(p).c_str(), 0), 1) << p << ": " << bolvi_last_error();
            EXPECT_EQ(bt::read_file(plain), "[Desktop Entry]\nHidden=true\nName=P\nExec=run-p\n");
            EXPECT_EQ(bt::read_file(link), "[Desktop Entry]\nHidden=true\nName=X\nExec=run-x\n");
            struct stat st;
            ASSERT_EQ(lstat(link.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, uid);
            EXPECT_EQ(bt::read_file(app), "[Desktop Entry]\nName=X\nExec=run-x\n");
            EXPECT_EQ(by_name(list_entries()), (std::vector<Entry>{{bt::id_of(plain), "P", "run-p", false},
                                                                   {bt::id_of(link), "X", "run-x", false}}));
            EXPECT_EQ(bt::list_dir(box.dir), (std::vector<std::string>{"link.desktop", "plain.desktop"}));
        },
        bt::Rights::mount);
}

}

TEST(Switch, WithoutProc)
{
    switch_without_proc(false);
}

TEST(Switch, WithoutProcForAUser)
{
    BT_NEEDS_ROOT("to give the user directory to nobody and switch in it as root");
    switch_without_proc(true);
}
