/* SPDX-License-Identifier: MIT */
/* The private /etc and user directory that every listing and switching test
 * runs in: nothing of the machine's is seen or written, whoever runs it. */
#include <bolvi.h>

#include "support/fixture.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

#ifndef TMPFS_MAGIC
#define TMPFS_MAGIC 0x01021994
#endif

// Copies the listing into a string of its own, so the library's buffer can go back to
// bolvi_free_string before the text is returned. A null result reads as "(null)", which no
// expected listing equals.
std::string list_text()
{
    char *json = bolvi_list();
    std::string text = json ? json : "(null)";
    bolvi_free_string(json);
    return text;
}

// A failed stat is recorded as a test failure and yields device 0, since st is zeroed first.
dev_t device_of(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_dev;
}

// A path that can't be examined counts as not on tmpfs, so the checks built on this fail instead
// of passing by default.
bool on_tmpfs(const std::string &path)
{
    struct statfs fs;
    return statfs(path.c_str(), &fs) == 0 && static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC;
}

}

TEST(PrivateEtc, NothingOfTheMachineIsSeenOrWritten)
{
    /* A stand-in for the real user's home, outside any TempDir, with an
     * entry in its autostart directory; named through HOME alone, then
     * through XDG_CONFIG_HOME too. */
    const std::string real_home = std::string(BOLVI_BUILD_DIR) + "/fixture-home";
    const std::string real_dir = real_home + "/.config/autostart";
    bt::remove_tree(real_home);
    bt::make_dirs(real_dir);
    bt::write_file(real_dir + "/real.desktop", "[Desktop Entry]\nName=Real\n");

    const std::string sys = "/etc/xdg/autostart";
    // Taken before a child exists: the comparisons after each pass are against this state.
    const bool had_sys = bt::exists(sys), had_etc = bt::exists("/etc/autostart");
    const std::vector<std::string> sys_names = bt::list_dir(sys);
    const dev_t etc_dev = device_of("/etc");

    // The cast gives both list elements one type, which the deduced initializer list needs.
    for (const char *config : {static_cast<const char *>(nullptr), "/.config"}) {
        SCOPED_TRACE(config ? "HOME and XDG_CONFIG_HOME" : "HOME alone");
        bt::ScopedEnv home("HOME", real_home.c_str());
        bt::ScopedEnv cfg("XDG_CONFIG_HOME", config ? (real_home + config).c_str() : nullptr);
        bt::in_private_etc([&] {
            /* Checked before anything is written. */
            ASSERT_NE(device_of("/etc"), etc_dev) << "/etc is the machine's own";
            ASSERT_NE(device_of(sys), etc_dev) << sys << " is the machine's own";
            for (const char *var : {"HOME", "XDG_CONFIG_HOME"}) {
                const char *value = getenv(var);
                ASSERT_NE(value, nullptr) << var;
                // rfind from position 0 can match only at the start, so 0 means the value begins
                // with real_home.
                EXPECT_NE(std::string(value).rfind(real_home, 0), 0u) << var << " still names the real home";
                EXPECT_TRUE(on_tmpfs(value)) << var << "=" << value;
            }
            ASSERT_TRUE(on_tmpfs(real_dir)) << real_dir << " is not hidden";
            EXPECT_TRUE(bt::list_dir(real_dir).empty());
            EXPECT_EQ(list_text(), "[]");

            // These writes aim at the real paths on purpose. They should land in the child's own
            // mounts, which the parent then confirms below.
            bt::write_file(real_dir + "/written.desktop", "[Desktop Entry]\nName=W\n");
            bt::write_file(sys + "/written.desktop", "[Desktop Entry]\nName=W\n");
            bt::make_dirs("/etc/autostart");
            bt::write_file("/etc/autostart/written.desktop", "[Desktop Entry]\nName=W\n");
        });
        // Read in the parent, outside the child's mount namespace: the planted entry is visible
        // again and written.desktop is not.
        EXPECT_EQ(bt::list_dir(real_dir), std::vector<std::string>{"real.desktop"});
        EXPECT_EQ(bt::exists(sys), had_sys);
        EXPECT_EQ(bt::list_dir(sys), sys_names);
        EXPECT_EQ(bt::exists("/etc/autostart"), had_etc);
    }
    bt::remove_tree(real_home);
}
