/* SPDX-License-Identifier: MIT */
#include "util/safe_write.h"

#include "util/fileio.h"
#include "util/owned.h"

#include "support/fixture.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/* Replaces the regular file at path as a switch does: reached without
 * opening, opened, read, then handed to zu_replace_at. 1 when done. */
int replace_file(const char *path, const void *data, size_t len)
{
    if (!path || (!data && len))
        return 0;
    const char *slash = strrchr(path, '/');
    const std::string dir = slash ? std::string(path, slash == path ? 1 : static_cast<size_t>(slash - path)) : ".";
    const char *name = slash ? slash + 1 : path;
    zu_fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    zu_fd p(d.fd < 0 ? -1 : zu_path_regular_at(d.fd, name, 0, &st));
    zu_fd f(p.fd < 0 ? -1 : zu_reopen(p.fd, d.fd, name, 0, &st, O_RDWR));
    if (f.fd < 0)
        return 0;
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);
    zu_buf_owner old;
    if (!zu_read_fd_buf(f.fd, &old.b, SIZE_MAX - 1))
        return 0;
    return zu_replace_at(d.fd, name, f.fd, &seen, old.b.data, old.b.length, data, len, zu_replace_any_way) ==
           zu_replace_done;
}

/* Names created in dir from the watch's start, read without blocking. */
std::vector<std::string> created_names(int watch_fd)
{
    std::vector<std::string> names;
    alignas(inotify_event) char buf[8192];
    for (;;) {
        ssize_t n = read(watch_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (char *p = buf; p < buf + n;) {
            auto *ev = reinterpret_cast<inotify_event *>(p);
            if (ev->len && (ev->mask & IN_CREATE))
                names.push_back(ev->name);
            p += sizeof(inotify_event) + ev->len;
        }
    }
    return names;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}

/* The replacement goes through a temporary file beside the target. No
 * desktop may ever read it as an entry, and none is left behind. */
TEST(ReplaceFile, TemporaryFileIsHiddenFromDesktopsAndGone)
{
    bt::TempDir dir;
    const std::string path = dir / "tool.desktop";
    bt::write_file(path, "[Desktop Entry]\nName=old\n");

    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0) << strerror(errno);

    const std::string text = "[Desktop Entry]\nHidden=true\nName=new\n";
    ASSERT_EQ(replace_file(path.c_str(), text.data(), text.size()), 1);
    std::vector<std::string> created = created_names(watch);
    close(watch);

    EXPECT_EQ(bt::read_file(path), text);
    EXPECT_EQ(bt::list_dir(dir.path()), std::vector<std::string>{"tool.desktop"});
    ASSERT_FALSE(created.empty()) << "expected the text to go through a temporary file";
    for (const std::string &name : created) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name[0], '.');
        EXPECT_FALSE(ends_with(name, ".desktop"));
    }
}

/* A file the caller may write, in a directory it may not: no temporary file
 * can be made there, so the file is rewritten in place, on its own inode. */
TEST(ReplaceFile, WritableFileInClosedDirectoryIsRewrittenInPlace)
{
    bt::TempDir dir;
    const std::string path = dir / "tool.desktop";
    bt::write_file(path, "[Desktop Entry]\nName=a rather longer old text than the new one\n", 0666);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    /* Closed to its owner too, so to whoever the child is. */
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);

    bt::as_unprivileged([&] {
        ASSERT_NE(access(dir.path().c_str(), W_OK), 0) << "the directory should be closed to the caller";
        const std::string text = "[Desktop Entry]\nHidden=true\n";
        EXPECT_EQ(replace_file(path.c_str(), text.data(), text.size()), 1);
        EXPECT_EQ(bt::read_file(path), text);
    });
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(bt::list_dir(dir.path()), std::vector<std::string>{"tool.desktop"});
}

/* Only an existing regular file is ever replaced; whatever else the path
 * names, a link to a regular file included, stays as it was and nothing is
 * created beside it. */
TEST(ReplaceFile, RefusesWhatIsNotAnExistingRegularFile)
{
    bt::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.desktop").c_str(), 0644), 0);
    bt::make_dirs(dir / "dir.desktop");
    ASSERT_EQ(symlink("missing.desktop", (dir / "dangling.desktop").c_str()), 0);
    bt::write_file(dir / "target", "[Desktop Entry]\nName=target\n");
    ASSERT_EQ(symlink("target", (dir / "link.desktop").c_str()), 0);
    const std::vector<std::string> names = bt::list_dir(dir.path());

    bt::in_child([&dir] {
        alarm(30); /* a FIFO opened for writing must not wait for a reader */
        const char text[] = "[Desktop Entry]\n";
        for (const char *name : {"fifo.desktop", "dir.desktop", "dangling.desktop", "link.desktop", "absent.desktop"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(replace_file((dir / name).c_str(), text, sizeof text - 1), 0);
        }
        EXPECT_EQ(replace_file(nullptr, text, sizeof text - 1), 0);
    });
    EXPECT_EQ(bt::list_dir(dir.path()), names);
    EXPECT_TRUE(bt::list_dir(dir / "dir.desktop").empty());
    EXPECT_FALSE(bt::exists(dir / "missing.desktop"));
    EXPECT_EQ(bt::read_file(dir / "target"), "[Desktop Entry]\nName=target\n");
}

/* Another program's save that lands after the read is never overwritten:
 * whether the file was rewritten where it is or replaced by a new file,
 * and whichever way the new text would have gone, nothing is written and
 * the caller hears that the file changed. */
TEST(ReplaceAt, FileChangedSinceTheReadIsLeftAlone)
{
    struct Case {
        const char *what;
        bool hard_linked; /* the new text would go in place */
        bool replaced;    /* the other program renamed a new file over it */
    };
    const Case cases[] = {
        {"rewritten where it is", false, false},
        {"replaced by a new file", false, true},
        {"hard-linked, rewritten where it is", true, false},
        {"hard-linked, replaced by a new file", true, true},
    };
    const std::string old_text = "[Desktop Entry]\nName=old\n";
    const std::string theirs = "[Desktop Entry]\nName=saved by an editor\n";
    const std::string ours = "[Desktop Entry]\nHidden=true\nName=old\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bt::TempDir dir;
        const std::string path = dir / "e.desktop";
        bt::write_file(path, old_text);
        if (c.hard_linked) {
            ASSERT_EQ(link(path.c_str(), (dir / "keep").c_str()), 0);
        }
        int dir_fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(dir_fd, 0);
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        zu_file_seen seen;
        zu_file_seen_of(&st, &seen);

        /* The other program saves, a moment later (the clock's grain). */
        usleep(10000);
        if (c.replaced) {
            bt::write_file(dir / "new", theirs);
            ASSERT_EQ(rename((dir / "new").c_str(), path.c_str()), 0);
        } else {
            bt::write_file(path, theirs);
        }
        EXPECT_EQ(zu_replace_at(dir_fd, "e.desktop", fd, &seen, old_text.data(), old_text.size(), ours.data(),
                                ours.size(), zu_replace_any_way),
                  zu_replace_changed);
        EXPECT_EQ(bt::read_file(path), theirs);
        if (c.hard_linked) {
            EXPECT_EQ(bt::read_file(dir / "keep"), c.replaced ? old_text : theirs);
        }
        std::vector<std::string> want = {"e.desktop"};
        if (c.hard_linked)
            want.push_back("keep");
        EXPECT_EQ(bt::list_dir(dir.path()), want);
        close(fd);
        close(dir_fd);
    }
}

/* The file read was moved aside, with the descriptor still open on it, and
 * another program wrote a new file at the name: the moved file looks just
 * as it did when read, so only the name's own device and inode tell that
 * the name is no longer that file. Its new file is left alone. */
TEST(ReplaceAt, NewFileAtTheNameIsLeftAlone)
{
    bt::TempDir dir;
    const std::string path = dir / "e.desktop";
    const std::string old_text = "[Desktop Entry]\nName=old\n";
    const std::string theirs = "[Desktop Entry]\nName=theirs\n";
    const std::string ours = "[Desktop Entry]\nHidden=true\nName=old\n";
    bt::write_file(path, old_text);
    int dir_fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(rename(path.c_str(), (dir / "aside").c_str()), 0);
    bt::write_file(path, theirs);
    /* What the read saw is the moved file as it is now. */
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    zu_file_seen seen;
    zu_file_seen_of(&st, &seen);
    EXPECT_EQ(zu_replace_at(dir_fd, "e.desktop", fd, &seen, old_text.data(), old_text.size(), ours.data(),
                            ours.size(), zu_replace_any_way),
              zu_replace_changed);
    EXPECT_EQ(bt::read_file(path), theirs);
    EXPECT_EQ(bt::read_file(dir / "aside"), old_text);
    EXPECT_EQ(bt::list_dir(dir.path()), (std::vector<std::string>{"aside", "e.desktop"}));
    close(fd);
    close(dir_fd);
}

/* A new file gets its name only while nothing has it: a file already there
 * is never replaced, and no temporary file is left either way. */
TEST(CreateNew, NamedOnlyWhenFreeAndNothingLeftBehind)
{
    bt::TempDir dir;
    zu_fd d(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(d.fd, 0);
    const std::string text = "[Desktop Entry]\nName=new\n";
    const mode_t old_mask = umask(027);
    struct stat made;
    EXPECT_EQ(zu_create_new_at(d.fd, "a.desktop", 0666, text.data(), text.size(), &made), zu_create_done);
    EXPECT_EQ(bt::read_file(dir / "a.desktop"), text);
    struct stat st;
    ASSERT_EQ(stat((dir / "a.desktop").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the mode less the umask";
    EXPECT_EQ(st.st_ino, made.st_ino);

    bt::write_file(dir / "b.desktop", "mine\n");
    errno = 0;
    EXPECT_EQ(zu_create_new_at(d.fd, "b.desktop", 0644, text.data(), text.size(), &made), zu_create_no_name);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(bt::read_file(dir / "b.desktop"), "mine\n");
    umask(old_mask);
    EXPECT_EQ(bt::list_dir(dir.path()), (std::vector<std::string>{"a.desktop", "b.desktop"}));
}
