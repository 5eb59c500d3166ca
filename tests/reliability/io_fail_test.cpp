/* SPDX-License-Identifier: MIT */
/*
 * Writes that the system stops part-way: a full disk, a file-size limit, a
 * read-only mount. Whatever happens, the entry's file is afterwards its old
 * text or the complete new one, the call says which, a failure's message
 * says what stopped the write, and no temporary file is left beside it.
 */
#include <bolvi.h>

#include "support/fixture.h"

#include <yyjson.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr size_t page = 4096;

/* The "id" of the listed entry named name; empty when there is none. */
std::string id_of(const std::string &name)
{
    std::string id;
    char *text = bolvi_list();
    yyjson_doc *doc = text ? yyjson_read(text, strlen(text), 0) : nullptr;
    bolvi_free_string(text);
    if (!doc)
        return id;
    size_t i, n;
    yyjson_val *obj;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, obj) {
        const char *got = yyjson_get_str(yyjson_obj_get(obj, "name"));
        if (got && name == got)
            id = yyjson_get_str(yyjson_obj_get(obj, "id"));
    }
    yyjson_doc_free(doc);
    return id;
}

/* The text the library writes when switching from before: found by letting
 * it switch a scratch copy. */
std::string switched_text(const std::string &before, int enable)
{
    bt::TempDir cfg;
    bt::make_dirs(cfg / "autostart");
    bt::write_file(cfg / "autostart/scratch.desktop", before);
    bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
    std::string id = id_of("Scratch");
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(bolvi_set_enabled(id.c_str(), enable), 1) << bolvi_last_error();
    return bt::read_file(cfg / "autostart/scratch.desktop");
}

/* Checks one switch's outcome: done and the new text, or failed with the
 * write message giving `cause` and the old text; the directory holds what
 * it held. */
void expect_all_or_nothing(int ok, const std::string &path, const std::string &before,
                           const std::string &after, const std::vector<std::string> &names, const char *cause)
{
    const std::string dir = path.substr(0, path.rfind('/'));
    if (ok) {
        EXPECT_EQ(bt::read_file(path), after) << "reported done, but the file is not the new text";
    } else {
        EXPECT_EQ(bt::read_file(path), before) << "reported failed, but the file changed";
        EXPECT_EQ(std::string(bolvi_last_error()), "xdg: write '" + path + "' failed (" + cause + ")");
    }
    EXPECT_EQ(bt::list_dir(dir), names) << "a file was left in " << dir;
}

/* The entry text both tests switch: name "Scratch", shown. The comment
 * makes it `size` bytes long. */
std::string entry_text(size_t size)
{
    const std::string head = "[Desktop Entry]\nName=Scratch\nExec=scratch\nComment=";
    return head + std::string(size - head.size() - 1, 'x') + "\n";
}

}

/* The two ways a file is written: by rename, and in place for a file with
 * several hard links. */
const struct {
    const char *what;
    bool hard_linked;
} layouts[] = {
    {"replaced by rename", false},
    {"hard-linked, rewritten in place", true},
};

/* A full disk fails the write of the new text, before the old one is touched,
 * and the message says "no space left on the device": the disk is filled up
 * to a few pages short, both for a file replaced by rename and for a
 * hard-linked one rewritten in place. */
TEST(WriteFailure, FullDiskLeavesTheFileWhole)
{
    bt::TempDir mnt;
    bt::in_private_etc([&] {
        ASSERT_EQ(mount("tmpfs", mnt.path().c_str(), "tmpfs", 0, "size=256k,mode=0755"), 0) << strerror(errno);
        bt::ScopedEnv env("XDG_CONFIG_HOME", mnt.path().c_str());
        const std::string dir = mnt / "autostart";
        const std::string path = dir + "/scratch.desktop";
        bt::make_dirs(dir);
        /* One page now; the new text, a line longer, needs two. */
        const std::string before = entry_text(page - 6);
        const std::string after = switched_text(before, 0);
        ASSERT_GT(after.size(), page);

        for (const auto &c : layouts) {
            SCOPED_TRACE(c.what);
            bt::write_file(path, before);
            if (c.hard_linked) {
                ASSERT_EQ(link(path.c_str(), (mnt / "scratch.keep").c_str()), 0);
            }
            const std::string id = id_of("Scratch");
            ASSERT_FALSE(id.empty());
            const std::vector<std::string> names = bt::list_dir(dir);
            int failed = 0, done = 0;
            for (size_t free_pages = 0; free_pages < 4; free_pages++) {
                SCOPED_TRACE(std::to_string(free_pages) + " pages free");
                bt::write_file(path, before);
                int fill = open((mnt / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                ASSERT_GE(fill, 0);
                const std::string chunk(page, 'f');
                while (write(fill, chunk.data(), chunk.size()) > 0) {
                }
                ASSERT_EQ(errno, ENOSPC);
                off_t full = lseek(fill, 0, SEEK_END);
                ASSERT_GE(full, static_cast<off_t>(free_pages * page));
                ASSERT_EQ(ftruncate(fill, full - static_cast<off_t>(free_pages * page)), 0);
                close(fill);

                const int ok = bolvi_set_enabled(id.c_str(), 0);
                (ok ? done : failed)++;
                expect_all_or_nothing(ok, path, before, after, names, "no space left on the device");
                unlink((mnt / "filler").c_str());
            }
            EXPECT_GT(failed, 0) << "the disk was never too full: the test shows nothing";
            EXPECT_GT(done, 0) << "never enough room";
            unlink((mnt / "scratch.keep").c_str());
        }
    }, bt::Rights::mount);
}

/* A file-size limit (with SIGXFSZ ignored, so writes fail with EFBIG) below,
 * at and above the sizes of the old and the new text. The switch succeeds
 * exactly when the new text fits, and else says "file too large"; a limit
 * below the old text's size also tests putting the old text back in place,
 * where that write stops at the limit too. */
TEST(WriteFailure, FileSizeLimitLeavesTheFileWhole)
{
    const std::string before = entry_text(300);
    const std::string after = switched_text(before, 0);
    ASSERT_GT(after.size(), before.size());
    const rlim_t limits[] = {0, 1, 100, before.size() - 1, before.size(), after.size() - 1, after.size(), 1 << 20};

    for (const auto &c : layouts) {
        SCOPED_TRACE(c.what);
        bt::TempDir cfg;
        const std::string dir = cfg / "autostart";
        const std::string path = dir + "/scratch.desktop";
        bt::make_dirs(dir);
        bt::write_file(path, before);
        if (c.hard_linked) {
            ASSERT_EQ(link(path.c_str(), (cfg / "scratch.keep").c_str()), 0);
        }
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        const std::string id = id_of("Scratch");
        ASSERT_FALSE(id.empty());
        const std::vector<std::string> names = bt::list_dir(dir);

        for (rlim_t limit : limits) {
            SCOPED_TRACE("limit " + std::to_string(limit) + " bytes");
            bt::write_file(path, before);
            bt::in_child([&] {
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit rl = {limit, limit};
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
                const int ok = bolvi_set_enabled(id.c_str(), 0);
                EXPECT_EQ(ok, limit >= after.size() ? 1 : 0) << bolvi_last_error();
                expect_all_or_nothing(ok, path, before, after, names, "file too large");
            });
        }
    }
}

/* Read-only bind mounts: over the directory, over the file alone (both fail
 * saying "read-only file system"), and over the directory with the file
 * itself writable, which the library rewrites in place since no temporary
 * file can be made beside it. */
TEST(WriteFailure, ReadOnlyMountLeavesTheFileWhole)
{
    enum Mounts { dir_ro, file_ro, dir_ro_file_rw };
    const struct {
        const char *what;
        Mounts mounts;
        int ok;
    } cases[] = {
        {"directory read-only", dir_ro, 0},
        {"file read-only", file_ro, 0},
        {"directory read-only, file writable", dir_ro_file_rw, 1},
    };
    const std::string before = entry_text(300);
    const std::string after = switched_text(before, 0);

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bt::TempDir cfg;
        const std::string dir = cfg / "autostart";
        const std::string path = dir + "/scratch.desktop";
        bt::make_dirs(dir);
        bt::write_file(path, before);
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        const std::string id = id_of("Scratch");
        ASSERT_FALSE(id.empty());
        const std::vector<std::string> names = bt::list_dir(dir);

        bt::in_private_etc([&] {
            /* A new bind mount takes its source's flags, so each is set.
             * The flags the source already has are kept on the remount: in
             * a user namespace (not root) the kernel refuses to drop them. */
            auto bind = [](const std::string &p, bool read_only) {
                ASSERT_EQ(mount(p.c_str(), p.c_str(), nullptr, MS_BIND, nullptr), 0) << p << ": " << strerror(errno);
                struct statvfs vfs;
                ASSERT_EQ(statvfs(p.c_str(), &vfs), 0) << p << ": " << strerror(errno);
                unsigned long flags = MS_BIND | MS_REMOUNT | (read_only ? MS_RDONLY : 0);
                const struct {
                    unsigned long st, ms;
                } kept[] = {{ST_NOSUID, MS_NOSUID},       {ST_NODEV, MS_NODEV},   {ST_NOEXEC, MS_NOEXEC},
                            {ST_NOATIME, MS_NOATIME},     {ST_NODIRATIME, MS_NODIRATIME},
                            {ST_RELATIME, MS_RELATIME}};
                for (const auto &k : kept) {
                    if (vfs.f_flag & k.st)
                        flags |= k.ms;
                }
                ASSERT_EQ(mount(nullptr, p.c_str(), nullptr, flags, nullptr), 0) << p << ": " << strerror(errno);
            };
            if (c.mounts != file_ro)
                bind(dir, true);
            if (c.mounts != dir_ro)
                bind(path, c.mounts == file_ro);

            const int ok = bolvi_set_enabled(id.c_str(), 0);
            EXPECT_EQ(ok, c.ok) << bolvi_last_error();
            expect_all_or_nothing(ok, path, before, after, names, "read-only file system");
        }, bt::Rights::mount);
    }
}
