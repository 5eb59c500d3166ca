/* SPDX-License-Identifier: MIT */
/*
 * The switch seen from inside, at the moment the new text is flushed just
 * before the rename: by then the switch has read the file and holds its
 * lock. This program's own fsync stands in for the C library's (the shared
 * object calls it through its symbol table), and runs a test's hook on
 * every regular file flushed. Built as a program of its own, so no other
 * test runs with the stand-in.
 */
#include <bolvi.h>

#include "support/fixture.h"
#include "switch_support.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sw;

namespace {
std::function<void()> on_flush;
}

extern "C" int fsync(int fd)
{
    struct stat st;
    if (on_flush && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        on_flush();
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

const std::string entry_text = "[Desktop Entry]\nName=X\n";

/* Clears the hook however the test ends. */
struct Hook {
    explicit Hook(std::function<void()> f) { on_flush = std::move(f); }
    ~Hook() { on_flush = nullptr; }
};

/* Whether another open of path may take the lock (shared or exclusive)
 * at once. */
bool may_lock(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0)
        return false;
    fl.l_type = F_UNLCK;
    (void)fcntl(fd, F_OFD_SETLK, &fl);
    return true;
}

/* A child that lives until the test kills it, or until the test dies. */
pid_t lingering_child(const std::function<void()> &first = nullptr)
{
    pid_t pid = fork();
    if (pid == 0) {
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (first)
            first();
        for (;;)
            pause();
    }
    return pid;
}

void end_child(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}

/* From the read to the rename the entry is locked against this library's
 * other switches; the lock is released, not merely closed with the
 * descriptor, so a process forked meanwhile does not keep it. */
TEST(SwitchLock, HeldFromTheReadToTheRenameAndReleased)
{
    in_sandbox([](const Sandbox &box) {
        const std::string path = box.dir + "/e.desktop";
        bt::write_file(path, entry_text);
        /* The file read, which the switch renames over. */
        const int old_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(old_fd, 0);
        int flushes = 0;
        bool locked_meanwhile = false;
        pid_t child = -1;
        {
            Hook hook([&] {
                flushes++;
                locked_meanwhile = !may_lock(old_fd, F_RDLCK);
                if (child < 0)
                    child = lingering_child();
            });
            ASSERT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 0), 1) << bolvi_last_error();
        }
        EXPECT_EQ(flushes, 1);
        EXPECT_TRUE(locked_meanwhile) << "the switch did not hold the lock before the rename";
        EXPECT_TRUE(may_lock(old_fd, F_WRLCK)) << "the lock outlived the switch in the forked child";
        if (child > 0)
            end_child(child);
        close(old_fd);
        EXPECT_EQ(bt::read_file(path), "[Desktop Entry]\nHidden=true\nName=X\n");
    });
}

/* Another program's save between the read and the rename makes the switch
 * start over from a fresh read, keeping that save; a file that keeps
 * changing is given up on after five reads, with a message of its own. */
TEST(SwitchLock, ChangeBeforeTheRenameIsReadAgain)
{
    struct Case {
        const char *what;
        int edits; /* how many flushes edit the entry (-1: every one) */
        int want_ok;
        int want_flushes;
    } cases[] = {{"edited once", 1, 1, 2}, {"edited every time", -1, 0, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        in_sandbox([&c](const Sandbox &box) {
            const std::string path = box.dir + "/e.desktop";
            bt::write_file(path, entry_text);
            int flushes = 0;
            int ok;
            {
                Hook hook([&] {
                    if (c.edits < 0 || flushes < c.edits) {
                        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                        ASSERT_GE(fd, 0);
                        const std::string line = "Comment=edit " + std::to_string(flushes) + "\n";
                        ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                        close(fd);
                    }
                    flushes++;
                });
                ok = bolvi_set_enabled(bt::id_of(path).c_str(), 0);
            }
            EXPECT_EQ(ok, c.want_ok);
            EXPECT_EQ(flushes, c.want_flushes);
            const std::string text = bt::read_file(path);
            if (ok) {
                EXPECT_EQ(text, "[Desktop Entry]\nHidden=true\nName=X\nComment=edit 0\n");
            } else {
                EXPECT_EQ(bolvi_last_error(),
                          "xdg: another program keeps changing the file '" + path + "'; try again later");
                EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
                EXPECT_NE(text.find("Comment=edit 4\n"), std::string::npos) << text;
            }
            EXPECT_EQ(bt::list_dir(box.dir), std::vector<std::string>{"e.desktop"});
        });
    }
}

namespace {

const std::string hidden_text = "[Desktop Entry]\nHidden=true\nName=X\n";

/* A child holding a shared lock on path, as any program that may read the
 * file can, until end_child. */
pid_t read_lock_holder(const std::string &path)
{
    int ready[2];
    EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t holder = lingering_child([&] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        const char ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
    });
    char got = 0;
    EXPECT_EQ(read(ready[0], &got, 1), 1);
    EXPECT_EQ(got, 'y') << "the holder could not take its lock";
    close(ready[0]);
    close(ready[1]);
    return holder;
}

}

/* The lock orders only this library's own switches, and any program that can
 * read an entry can hold a shared lock on it. Once a switch has waited for
 * such a holder, it goes on without the lock where the new text is renamed
 * over the file: by root (or, in an ordinary user's sandbox, by its owner)
 * on a system entry whose directory it may write, the disable goes through,
 * and a switch with nothing to change succeeds as before. */
TEST(SwitchLock, AnotherHolderDoesNotStopARename)
{
    in_sandbox([](const Sandbox &) {
        const std::string path = std::string(sys_dir) + "/e.desktop";
        bt::write_file(path, entry_text, 0644);
        const FileState before = state_of(path);
        const pid_t holder = read_lock_holder(path);
        ASSERT_GT(holder, 0);

        const std::string id = bt::id_of(path);
        EXPECT_EQ(bolvi_set_enabled(id.c_str(), 1), 1) << bolvi_last_error();
        EXPECT_EQ(bolvi_set_enabled(id.c_str(), 0), 1) << bolvi_last_error();
        EXPECT_EQ(bt::read_file(path), hidden_text);
        const FileState after = state_of(path);
        EXPECT_NE(after.ino, before.ino) << "not renamed over";
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(bt::list_dir(sys_dir), std::vector<std::string>{"e.desktop"});
        end_child(holder);
    });
}

/* Where the file can only be rewritten in place, which the lock alone keeps
 * from mixing with another switch's write: a second hard link, or a
 * directory the switch may not write (a file of the caller's own there,
 * switched with a user's rights alone). A switch that must write waits for
 * the holder a short while and fails saying that the file is busy, instead
 * of waiting for ever, and leaves it untouched; one that has nothing to
 * change still succeeds. Once the holder lets go, the switch goes through. */
TEST(SwitchLock, AnotherHolderMakesTheSwitchBusyNotStuck)
{
    enum Layout { hard_linked, closed_dir };
    const struct {
        const char *what;
        Layout layout;
    } cases[] = {
        {"a second hard link", hard_linked},
        {"a directory the switch may not write", closed_dir},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        in_sandbox([&c](const Sandbox &) {
            const std::string path = std::string(sys_dir) + "/e.desktop", keep = std::string(sys_dir) + "/e.keep";
            bt::write_file(path, entry_text, 0644);
            if (c.layout == hard_linked) {
                ASSERT_EQ(link(path.c_str(), keep.c_str()), 0) << strerror(errno);
            } else {
                ASSERT_EQ(chown(path.c_str(), bt::unprivileged_uid(), bt::unprivileged_gid()), 0) << strerror(errno);
                ASSERT_EQ(chmod(sys_dir, 0555), 0) << strerror(errno);
            }
            age(path);
            const FileState before = state_of(path);
            /* As the test's process, or for the closed directory with a
             * user's rights alone, for whom it is closed. */
            auto as_switcher = [&c](const std::function<void()> &f) {
                if (c.layout == closed_dir)
                    bt::as_unprivileged(f);
                else
                    f();
            };
            const std::string id = bt::id_of(path);
            const pid_t holder = read_lock_holder(path);
            ASSERT_GT(holder, 0);

            as_switcher([&] {
                EXPECT_EQ(bolvi_set_enabled(id.c_str(), 0), 0);
                EXPECT_EQ(bolvi_last_error(), "xdg: another program holds the file '" + path + "'; try again later");
                EXPECT_EQ(bolvi_set_enabled(id.c_str(), 1), 1) << bolvi_last_error();
            });
            expect_untouched(before, path);
            EXPECT_EQ(bt::list_dir(sys_dir).size(), c.layout == hard_linked ? 2u : 1u);

            end_child(holder);
            as_switcher([&] {
                EXPECT_EQ(bolvi_set_enabled(id.c_str(), 0), 1) << bolvi_last_error();
                EXPECT_EQ(bt::read_file(path), hidden_text);
            });
            EXPECT_EQ(state_of(path).ino, before.ino) << "not rewritten in place";
            if (c.layout == hard_linked) {
                EXPECT_EQ(bt::read_file(keep), hidden_text);
            }
            (void)chmod(sys_dir, 0755);
        });
    }
}
