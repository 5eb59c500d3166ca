/* SPDX-License-Identifier: MIT */
#include "util/fileio.h"

#include "util/buf.h"
#include "util/owned.h"

#include "support/fixture.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <csignal>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* The ways a link is followed: the kernel's where it has one, and the walk
 * that stands in for it, each held to the same cases. */
const zu_follow_by resolvers[] = {zu_follow_kernel_or_walk, zu_follow_walk};

const char *resolver_name(zu_follow_by by)
{
    return by == zu_follow_walk ? " (the walk)" : " (the kernel's, else the walk)";
}

/* The whole file through the library's own road: reached without being
 * opened, then opened and read to its end. */
bool read_regular(const std::string &dir, const std::string &name, zu_buf *buf, int follow = 0)
{
    zu_fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    zu_fd p(zu_path_regular_at(d.fd, name.c_str(), follow, &st));
    if (p.fd < 0)
        return false;
    zu_fd f(zu_reopen(p.fd, d.fd, name.c_str(), follow, &st, O_RDONLY));
    return f.fd >= 0 && zu_read_fd_buf(f.fd, buf, SIZE_MAX - 1);
}

}

TEST(ReadFile, ReadsWholeFileWithTerminator)
{
    bt::TempDir dir;
    zu_buf_owner buf;
    /* around the 4096-byte read chunk and the buffer's doubling */
    for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(8193),
                        size_t(8194), size_t(20000)}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (size_t i = 0; i < size; i++)
            content[i] = static_cast<char>('!' + i % 89);
        const std::string name = "f" + std::to_string(size);
        bt::write_file(dir / name, content);
        ASSERT_TRUE(read_regular(dir.path(), name, &buf.b));
        EXPECT_EQ(std::string(buf.b.data, buf.b.length), content);
        EXPECT_EQ(buf.b.data[buf.b.length], '\0');
    }
    /* Past an embedded NUL, and the cap. */
    const std::string nul("Name=a\0b\nExec=c\n", 16);
    bt::write_file(dir / "nul", nul);
    ASSERT_TRUE(read_regular(dir.path(), "nul", &buf.b));
    EXPECT_EQ(std::string(buf.b.data, buf.b.length), nul);
    zu_fd f(open((dir / "nul").c_str(), O_RDONLY | O_CLOEXEC));
    errno = 0;
    EXPECT_EQ(zu_read_fd_buf(f.fd, &buf.b, nul.size() - 1), 0);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(buf.b.length, 0u);

    /* Read onto what the buffer holds, which a failure leaves as it was;
     * the cap bounds only the bytes added. */
    ASSERT_TRUE(zu_buf_append(&buf.b, "held", 4));
    zu_fd g(open((dir / "nul").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(zu_read_fd_append(g.fd, &buf.b, nul.size()), 1);
    EXPECT_EQ(std::string(buf.b.data, buf.b.length), "held" + nul);
    zu_fd h(open((dir / "nul").c_str(), O_RDONLY | O_CLOEXEC));
    errno = 0;
    EXPECT_EQ(zu_read_fd_append(h.fd, &buf.b, nul.size() - 1), 0);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(std::string(buf.b.data, buf.b.length), "held" + nul);
    EXPECT_EQ(buf.b.data[buf.b.length], '\0');
}

/* Nothing but a regular file is opened: a FIFO with a writer waiting to be
 * let go stays unopened (the writer is still waiting after), and a link is
 * followed only when asked, never onto a pseudo file system; by the
 * kernel's resolution and by the walk alike. */
TEST(ReadFile, OnlyRegularFilesAreOpened)
{
    bt::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    bt::make_dirs(dir / "sub");
    bt::write_file(dir / "plain", "x");
    ASSERT_EQ(symlink("plain", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("pipe", (dir / "to-pipe").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/maps", (dir / "to-proc").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir / "to-dev").c_str()), 0);

    /* A writer that waits in open until a reader opens the FIFO. */
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        int fd = open((dir / "pipe").c_str(), O_WRONLY | O_CLOEXEC);
        _exit(fd >= 0 ? 0 : 1);
    }

    struct Case {
        const char *name;
        int follow;
        int err; /* 0: reached */
    } cases[] = {{"plain", 0, 0}, {"link", 0, ELOOP},  {"link", 1, 0},       {"pipe", 1, EINVAL},
                 {"sub", 0, EINVAL}, {"to-pipe", 1, EINVAL}, {"to-dev", 1, EINVAL}, {"to-proc", 1, EPERM},
                 {"missing", 1, ENOENT}};
    zu_fd d(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (zu_follow_by by : resolvers) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (c.follow ? " followed" : "") + resolver_name(by));
            struct stat st;
            errno = 0;
            zu_fd p(zu_path_regular_at(d.fd, c.name, c.follow, &st, by));
            if (c.err) {
                EXPECT_EQ(p.fd, -1);
                EXPECT_EQ(errno, c.err) << strerror(errno);
                continue;
            }
            ASSERT_GE(p.fd, 0) << strerror(errno);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            zu_fd f(zu_reopen(p.fd, d.fd, c.name, c.follow, &st, O_RDONLY));
            struct stat fst;
            ASSERT_EQ(fstat(f.fd, &fst), 0);
            EXPECT_EQ(fst.st_ino, st.st_ino);
            EXPECT_EQ(fcntl(f.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        }
    }

    usleep(100 * 1000);
    int status = 0;
    EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the FIFO was opened: its writer went on";
    /* Let the writer go. */
    int fd = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(waitpid(writer, &status, 0), writer);
    if (fd >= 0)
        close(fd);
}

/* A link is followed as the kernel follows it (".", "..", empty
 * components, links in the middle, up to 40 links), but never through a
 * magic link: a link onto a descriptor that the calling process holds, of a
 * file in a folder that only its owner may enter or of a memfd, in every
 * spelling, is refused as a pseudo file system's file, though the kernel
 * would open it for this very process. The kernel's resolution and the walk
 * give the same answer to each. */
TEST(ReadFile, LinksAreFollowedButNeverThroughMagicLinks)
{
    bt::TempDir dir;
    bt::make_dirs(dir / "sub");
    bt::write_file(dir / "plain", "plain");
    bt::write_file(dir / "sub/x", "sub");
    bt::make_dirs(dir / "private");
    bt::write_file(dir / "private/secret", "secret", 0644);
    ASSERT_EQ(chmod((dir / "private").c_str(), 0700), 0);
    zu_fd secret(open((dir / "private/secret").c_str(), O_RDONLY | O_CLOEXEC));
    zu_fd memfd(memfd_create("secret", MFD_CLOEXEC));
    ASSERT_GE(secret.fd, 0);
    ASSERT_GE(memfd.fd, 0);
    ASSERT_EQ(write(memfd.fd, "secret", 6), 6);

    const std::string fd = std::to_string(secret.fd);
    std::string up;
    for (char ch : dir.path())
        up += ch == '/' ? "../" : "";
    const std::pair<std::string, std::string> links[] = {
        {"rel", "plain"},
        {"abs", dir / "plain"},
        {"dots", "sub/./..//plain"},
        {"sub-link", "sub"},
        {"mid", "sub-link//x"},
        {"sub/rel-up", "../plain"},
        {"deep", "sub-link/rel-up"},
        {"up", "sub/.."},
        {"loop", "loop"},
        {"dangling", "none"},
        {"file-as-dir", "plain/"},
        {"in-file", "plain/x"},
        {"maps", "/proc/self/maps"},
        {"fd", "/proc/self/fd/" + fd},
        {"memfd", "/proc/self/fd/" + std::to_string(memfd.fd)},
        {"pid-fd", "/proc/" + std::to_string(getpid()) + "/fd/" + fd},
        {"thread-fd", "/proc/thread-self/fd/" + fd},
        {"up-fd", up + "proc/self/fd/" + fd},
        {"fd-chain", "fd"},
        {"root", "/proc/self/root" + dir / "plain"},
    };
    for (const auto &l : links)
        ASSERT_EQ(symlink(l.second.c_str(), (dir / l.first).c_str()), 0) << l.first;
    /* c1 -> c2 -> ... -> c41 -> plain: 41 links from c1, 40 from c2. */
    for (int i = 1; i <= 41; i++) {
        const std::string to = i == 41 ? "plain" : "c" + std::to_string(i + 1);
        ASSERT_EQ(symlink(to.c_str(), (dir / ("c" + std::to_string(i))).c_str()), 0);
    }
    for (const char *name : {"fd", "pid-fd", "thread-fd", "up-fd", "fd-chain"})
        ASSERT_EQ(bt::read_file(dir / name), "secret") << name << " does not reach the secret here";
    ASSERT_EQ(bt::read_file(dir / "memfd"), "secret");

    const std::string long_name(NAME_MAX + 1, 'n');
    struct Case {
        const char *name;
        int err;          /* 0: reached */
        const char *text; /* what is read when reached */
    } cases[] = {
        {"plain", 0, "plain"},
        {"rel", 0, "plain"},
        {"abs", 0, "plain"},
        {"dots", 0, "plain"},
        {"mid", 0, "sub"},
        {"deep", 0, "plain"},
        {"c2", 0, "plain"},
        {"c1", ELOOP, nullptr},
        {"loop", ELOOP, nullptr},
        {"dangling", ENOENT, nullptr},
        {"file-as-dir", ENOTDIR, nullptr},
        {"in-file", ENOTDIR, nullptr},
        {"sub-link", EINVAL, nullptr},
        {"up", EINVAL, nullptr},
        {long_name.c_str(), ENAMETOOLONG, nullptr},
        {"maps", EPERM, nullptr},
        {"fd", EPERM, nullptr},
        {"memfd", EPERM, nullptr},
        {"pid-fd", EPERM, nullptr},
        {"thread-fd", EPERM, nullptr},
        {"up-fd", EPERM, nullptr},
        {"fd-chain", EPERM, nullptr},
        {"root", EPERM, nullptr},
    };
    zu_fd d(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (zu_follow_by by : resolvers) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name).substr(0, 20) + resolver_name(by));
            struct stat st;
            errno = 0;
            zu_fd p(zu_path_regular_at(d.fd, c.name, 1, &st, by));
            if (c.err) {
                EXPECT_EQ(p.fd, -1);
                EXPECT_EQ(errno, c.err) << strerror(errno);
                continue;
            }
            ASSERT_GE(p.fd, 0) << strerror(errno);
            zu_fd f(zu_reopen(p.fd, d.fd, c.name, 1, &st, O_RDONLY));
            zu_buf_owner buf;
            ASSERT_TRUE(f.fd >= 0 && zu_read_fd_buf(f.fd, &buf.b, 100)) << strerror(errno);
            EXPECT_EQ(std::string(buf.b.data, buf.b.length), c.text);
        }
    }
    /* The walk itself ends on whatever the path names: a directory too. */
    for (const auto &w : {std::make_pair("sub-link", dir / "sub"), std::make_pair("up", dir.path()),
                          std::make_pair("mid", dir / "sub/x")}) {
        SCOPED_TRACE(w.first);
        zu_fd p(zu_path_walk_at(d.fd, w.first));
        struct stat got, want;
        ASSERT_GE(p.fd, 0) << strerror(errno);
        ASSERT_EQ(fstat(p.fd, &got), 0);
        ASSERT_EQ(stat(w.second.c_str(), &want), 0);
        EXPECT_EQ(got.st_ino, want.st_ino);
        EXPECT_EQ(got.st_dev, want.st_dev);
    }
}

namespace {

/* What a case of the reopen by name does between the look and the open. */
void replace_with_file(const std::string &dir, const std::string &name)
{
    bt::write_file(dir + "/.new", "new");
    ASSERT_EQ(rename((dir + "/.new").c_str(), (dir + "/" + name).c_str()), 0);
}

void replace_with_fifo(const std::string &dir, const std::string &name)
{
    ASSERT_EQ(mkfifo((dir + "/.fifo").c_str(), 0644), 0);
    ASSERT_EQ(rename((dir + "/.fifo").c_str(), (dir + "/" + name).c_str()), 0);
}

void replace_with_link(const std::string &dir, const std::string &name)
{
    ASSERT_EQ(symlink("plain2", (dir + "/.link").c_str()), 0);
    ASSERT_EQ(rename((dir + "/.link").c_str(), (dir + "/" + name).c_str()), 0);
}

}

/* Where /proc is not the kernel's (a chroot without it: an empty folder,
 * or a file system that is not procfs and holds self/fd/N files of its
 * own), a file is opened again by its name, a followed link's target
 * through the walk: the same file as before, with its text and O_NONBLOCK
 * cleared; or, when another file, a FIFO (with no writer, whose open would
 * wait for one) or a link has taken the name, or it is gone, nothing, with
 * ENOENT, which the switch reads as "look again". */
TEST(ReadFile, ReopenedByNameWithoutProc)
{
    bt::in_private_etc(
        [] {
            alarm(30); /* an open that waits for a FIFO's writer ends the child */
            struct Case {
                const char *what;
                const char *name;
                int follow;
                int flags;
                /* In dir, on the file reached (sub/x for the link). */
                void (*change)(const std::string &dir, const std::string &name);
                int err;          /* 0: opened */
                const char *text; /* what is read when opened */
            } cases[] = {
                {"a file", "plain", 0, O_RDONLY, nullptr, 0, "plain"},
                {"a file for writing", "plain", 0, O_RDWR, nullptr, 0, "plain"},
                {"a link through a link to a folder", "link", 1, O_RDONLY, nullptr, 0, "sub"},
                {"a file replaced by another", "plain", 0, O_RDWR, replace_with_file, ENOENT, nullptr},
                {"a file replaced by a FIFO", "plain", 0, O_RDONLY, replace_with_fifo, ENOENT, nullptr},
                {"a file replaced by a link", "plain", 0, O_RDONLY, replace_with_link, ENOENT, nullptr},
                {"a file gone", "plain", 0, O_RDONLY,
                 [](const std::string &d, const std::string &n) { ASSERT_EQ(unlink((d + "/" + n).c_str()), 0); },
                 ENOENT, nullptr},
                {"a link's target replaced by another", "link", 1, O_RDONLY, replace_with_file, ENOENT, nullptr},
                {"a link's target replaced by a FIFO", "link", 1, O_RDONLY, replace_with_fifo, ENOENT, nullptr},
                {"a link's target replaced by a link", "link", 1, O_RDONLY, replace_with_link, ENOENT, nullptr},
            };
            for (bool planted : {false, true}) {
                if (mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
                    GTEST_SKIP() << "no tmpfs over /proc here: " << strerror(errno);
                if (planted) {
                    bt::make_dirs("/proc/self/fd");
                    for (int i = 0; i < 64; i++)
                        bt::write_file("/proc/self/fd/" + std::to_string(i), "planted");
                }
                for (const Case &c : cases) {
                    SCOPED_TRACE(std::string(c.what) + (planted ? ", /proc planted" : ", /proc empty"));
                    bt::TempDir dir;
                    bt::make_dirs(dir / "sub");
                    bt::write_file(dir / "plain", "plain");
                    bt::write_file(dir / "plain2", "plain2");
                    bt::write_file(dir / "sub/x", "sub");
                    bt::write_file(dir / "sub/plain2", "plain2");
                    ASSERT_EQ(symlink("sub", (dir / "sub-link").c_str()), 0);
                    ASSERT_EQ(symlink("sub-link/x", (dir / "link").c_str()), 0);
                    zu_fd d(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                    struct stat st;
                    zu_fd p(zu_path_regular_at(d.fd, c.name, c.follow, &st));
                    ASSERT_GE(p.fd, 0) << strerror(errno);
                    if (c.change)
                        c.change(c.follow ? dir / "sub" : dir.path(), c.follow ? "x" : c.name);
                    errno = 0;
                    zu_fd f(zu_reopen(p.fd, d.fd, c.name, c.follow, &st, c.flags));
                    if (c.err) {
                        EXPECT_EQ(f.fd, -1);
                        EXPECT_EQ(errno, c.err) << strerror(errno);
                        continue;
                    }
                    ASSERT_GE(f.fd, 0) << strerror(errno);
                    EXPECT_EQ(fcntl(f.fd, F_GETFL) & (O_ACCMODE | O_NONBLOCK), c.flags);
                    EXPECT_EQ(fcntl(f.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
                    zu_buf_owner buf;
                    ASSERT_TRUE(zu_read_fd_buf(f.fd, &buf.b, 100)) << strerror(errno);
                    EXPECT_EQ(std::string(buf.b.data, buf.b.length), c.text);
                }
                ASSERT_EQ(umount("/proc"), 0) << strerror(errno);
            }
            alarm(0);
        },
        bt::Rights::mount);
}
