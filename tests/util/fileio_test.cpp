/* SPDX-License-Identifier: MIT */
#include "util/fileio.h"

#include "support/fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char sentinel_byte;
char *const sentinel = &sentinel_byte;
constexpr size_t sentinel_len = 12345;

/* zu_read_file from another thread, so a read that blocks (a FIFO waiting
 * for a writer) fails the test instead of hanging it: after a few seconds a
 * writer is opened and closed to let the reader go. */
int read_promptly(const std::string &path, char **out, size_t *len)
{
    auto done = std::async(std::launch::async, [&] { return zu_read_file(path.c_str(), out, len); });
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        ADD_FAILURE() << "reading " << path << " blocked";
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
    }
    return done.get();
}

}

TEST(ReadFile, ReadsWholeFileWithTerminator)
{
    bt::TempDir dir;
    /* around the 4096-byte read chunk and the first block of 8194 */
    for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(8193),
                        size_t(8194), size_t(20000)}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (size_t i = 0; i < size; i++)
            content[i] = static_cast<char>('!' + i % 89);
        std::string path = dir / ("f" + std::to_string(size));
        bt::write_file(path, content);

        char *out = nullptr;
        size_t len = sentinel_len;
        ASSERT_EQ(zu_read_file(path.c_str(), &out, &len), 1);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(len, size);
        EXPECT_EQ(std::string(out, len), content);
        EXPECT_EQ(out[len], '\0');
        free(out);
    }
}

TEST(ReadFile, LengthCountsBytesPastAnEmbeddedNul)
{
    bt::TempDir dir;
    const std::string content("Name=a\0b\nExec=c\n", 16);
    bt::write_file(dir / "nul", content);
    char *out = nullptr;
    size_t len = 0;
    ASSERT_EQ(zu_read_file((dir / "nul").c_str(), &out, &len), 1);
    EXPECT_EQ(len, content.size());
    EXPECT_EQ(std::string(out, len), content);
    EXPECT_EQ(out[len], '\0');
    free(out);
}

TEST(ReadFile, FailsPromptlyLeavingOutputsUntouched)
{
    bt::TempDir dir;
    std::string fifo = dir / "pipe.desktop";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    bt::make_dirs(dir / "sub.desktop");
    const std::string paths[] = {dir / "missing", fifo, dir / "sub.desktop", "/dev/null"};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        char *out = sentinel;
        size_t len = sentinel_len;
        EXPECT_EQ(read_promptly(path, &out, &len), 0);
        EXPECT_EQ(out, sentinel);
        EXPECT_EQ(len, sentinel_len);
    }
    char *out = sentinel;
    EXPECT_EQ(zu_read_file(nullptr, &out), 0);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(zu_read_file("/dev/null", nullptr), 0);
}

/* An absolute HOME wins; an empty or relative one means nothing, and the
 * password entry's directory is taken instead. */
TEST(UserHome, AbsoluteHomeVariableElsePasswordEntry)
{
    const struct passwd *pw = getpwuid(getuid());
    const bool has_entry = pw && pw->pw_dir && pw->pw_dir[0] == '/';
    const std::string from_entry = has_entry ? pw->pw_dir : "";
    struct Case {
        const char *home; /* NULL: unset */
        bool taken;
    } cases[] = {{"/some/where/", true}, {"", false}, {"relative/home", false}, {".", false}, {nullptr, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.home ? c.home : "(unset)");
        bt::ScopedEnv env("HOME", c.home);
        char *home = zu_user_home();
        if (c.taken) {
            ASSERT_NE(home, nullptr);
            EXPECT_EQ(std::string(home), c.home);
        } else if (!has_entry) {
            EXPECT_EQ(home, nullptr);
        } else {
            ASSERT_NE(home, nullptr);
            EXPECT_EQ(std::string(home), from_entry);
        }
        free(home);
    }
}
