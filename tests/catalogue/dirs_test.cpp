/* SPDX-License-Identifier: MIT */
#include "catalogue/dirs.h"

#include "support/fixture.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

/* The directories a walk would open: the candidates that are directories
 * (links followed). */
std::vector<std::string> desktop_dirs()
{
    zu_dir_list slots;
    int count = -1, has_user = -1;
    zu_get_desktop_dir_candidates(slots, &count, &has_user);
    EXPECT_GE(count, 2);
    EXPECT_LE(count, 3);
    EXPECT_EQ(has_user, count == 3 ? 1 : 0);
    std::vector<std::string> dirs;
    for (int i = 0; i < count; i++) {
        struct stat st;
        if (i < has_user || (stat(slots[i], &st) == 0 && S_ISDIR(st.st_mode)))
            dirs.push_back(slots[i]);
    }
    return dirs;
}

/* The system directories this machine has, as they follow the user's. */
std::vector<std::string> with_system_dirs(const std::string &user)
{
    std::vector<std::string> dirs;
    if (!user.empty())
        dirs.push_back(user);
    for (const char *d : {"/etc/xdg/autostart", "/etc/autostart"}) {
        struct stat st;
        if (stat(d, &st) == 0 && S_ISDIR(st.st_mode))
            dirs.push_back(d);
    }
    return dirs;
}

}

TEST(DesktopDirs, UserDirectoryFromTheEnvironment)
{
    const std::string at_limit = "/" + std::string(1791 - 10 - 1, 'c'); /* + "/autostart": 1791 bytes */
    const std::string over_limit = "/" + std::string(1792 - 10 - 1, 'c');
    const std::string far_over = "/" + std::string(4000, 'c');
    struct Case {
        const char *label;
        const char *config;   /* nullptr: unset */
        const char *home;
        std::string user;     /* empty: no user directory */
    } cases[] = {
        {"config wins over home", "/tmp/cfg", "/home/u", "/tmp/cfg/autostart"},
        {"config unset", nullptr, "/home/u", "/home/u/.config/autostart"},
        {"config empty", "", "/home/u", "/home/u/.config/autostart"},
        {"trailing slash kept", "/tmp/cfg/", "/home/u", "/tmp/cfg//autostart"},
        {"relative config ignored", "cfg", "/home/u", "/home/u/.config/autostart"},
        {"dot config ignored", ".", "/home/u", "/home/u/.config/autostart"},
        {"1791 bytes kept", at_limit.c_str(), "/home/u", at_limit + "/autostart"},
        {"1792 bytes left out, home not used", over_limit.c_str(), "/home/u", ""},
        {"far too long left out", far_over.c_str(), "/home/u", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        bt::ScopedEnv config("XDG_CONFIG_HOME", c.config);
        bt::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(desktop_dirs(), with_system_dirs(c.user));
    }

    /* An empty or relative HOME is not used either: the password entry's
     * directory is. */
    const struct passwd *pw = getpwuid(getuid());
    ASSERT_TRUE(pw && pw->pw_dir && pw->pw_dir[0] == '/') << "the test needs a password entry with a home";
    const std::string from_entry = std::string(pw->pw_dir) + "/.config/autostart";
    for (const char *bad_home : {"", "relative", "."}) {
        SCOPED_TRACE(bad_home);
        bt::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        bt::ScopedEnv home("HOME", bad_home);
        EXPECT_EQ(desktop_dirs(), with_system_dirs(from_entry));
    }
}

TEST(DesktopDirs, HomeFromThePasswordEntryThenNone)
{
    bt::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    bt::ScopedEnv home("HOME", nullptr);
    const struct passwd *pw = getpwuid(getuid());
    if (pw && pw->pw_dir && *pw->pw_dir) {
        EXPECT_EQ(desktop_dirs(), with_system_dirs(std::string(pw->pw_dir) + "/.config/autostart"));
    }

    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a user without a password entry";
    const uid_t stranger = 54321;
    if (getpwuid(stranger))
        GTEST_SKIP() << "uid " << stranger << " has a password entry here";
    bt::in_child([] {
        ASSERT_EQ(setgid(stranger), 0);
        ASSERT_EQ(setuid(stranger), 0);
        EXPECT_EQ(desktop_dirs(), with_system_dirs(""));
    });
}

TEST(DesktopDirs, SystemDirectoriesAsTheyExist)
{
    bt::in_private_etc([] {
        bt::ScopedEnv home("HOME", "/home/u");
        bt::ScopedEnv config("XDG_CONFIG_HOME", "/etc/xdg");
        EXPECT_EQ(desktop_dirs(), (std::vector<std::string>{"/etc/xdg/autostart", "/etc/xdg/autostart"}));

        bt::ScopedEnv user("XDG_CONFIG_HOME", "/tmp/cfg");
        EXPECT_EQ(desktop_dirs(), (std::vector<std::string>{"/tmp/cfg/autostart", "/etc/xdg/autostart"}));

        bt::write_file("/etc/autostart", "not a directory\n");
        EXPECT_EQ(desktop_dirs(), (std::vector<std::string>{"/tmp/cfg/autostart", "/etc/xdg/autostart"}));
        ASSERT_EQ(unlink("/etc/autostart"), 0);

        ASSERT_EQ(mkdir("/etc/autostart", 0755), 0);
        EXPECT_EQ(desktop_dirs(),
                  (std::vector<std::string>{"/tmp/cfg/autostart", "/etc/xdg/autostart", "/etc/autostart"}));

        ASSERT_EQ(rmdir("/etc/xdg/autostart"), 0);
        EXPECT_EQ(desktop_dirs(), (std::vector<std::string>{"/tmp/cfg/autostart", "/etc/autostart"}));

        /* A link to a directory counts as the directory. */
        ASSERT_EQ(symlink("/etc/autostart", "/etc/xdg/autostart"), 0);
        EXPECT_EQ(desktop_dirs(),
                  (std::vector<std::string>{"/tmp/cfg/autostart", "/etc/xdg/autostart", "/etc/autostart"}));
    });
}

/* An absolute HOME wins; an empty or relative one means nothing, and the
 * password entry's directory is taken instead. A home that does not fit
 * is no home. */
TEST(UserHome, AbsoluteHomeVariableElsePasswordEntry)
{
    const struct passwd *pw = getpwuid(getuid());
    const bool has_entry = pw && pw->pw_dir && pw->pw_dir[0] == '/';
    const std::string from_entry = has_entry ? pw->pw_dir : "";
    constexpr const char *entry = "(the password entry's)";
    struct Case {
        const char *home; /* NULL: unset */
        const char *want; /* NULL: none */
    } cases[] = {
        {"/some/where/", "/some/where/"},
        {"/far/too/long/for/the/sixty-four/bytes/of/the/buffer/the/caller/gave", nullptr},
        {"", entry},
        {"relative/home", entry},
        {".", entry},
        {nullptr, entry},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.home ? c.home : "(unset)");
        bt::ScopedEnv env("HOME", c.home);
        char home[64] = "untouched";
        std::string want = c.want == entry ? from_entry : c.want ? c.want : "";
        if (want.size() >= sizeof home)
            want.clear();
        const int found = zu_user_home(home, sizeof home);
        EXPECT_EQ(found, want.empty() ? 0 : 1);
        EXPECT_EQ(std::string(home), want.empty() ? "untouched" : want);
    }
}

/* The configuration directory is the one the user directory is in, by the
 * same rules, and none when the user directory is left out. */
TEST(UserConfigDir, WhereTheUserDirectoryIs)
{
    const std::string over_limit = "/" + std::string(1792 - 10 - 1, 'c');
    struct Case {
        const char *label;
        const char *config; /* nullptr: unset */
        const char *home;
        std::string want;   /* empty: none */
    } cases[] = {
        {"config wins over home", "/tmp/cfg", "/home/u", "/tmp/cfg"},
        {"config unset", nullptr, "/home/u", "/home/u/.config"},
        {"relative config ignored", "cfg", "/home/u", "/home/u/.config"},
        {"trailing slash kept", "/tmp/cfg/", "/home/u", "/tmp/cfg/"},
        {"too long for a user directory", over_limit.c_str(), "/home/u", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        bt::ScopedEnv config("XDG_CONFIG_HOME", c.config);
        bt::ScopedEnv home("HOME", c.home);
        char out[zu::dir_path_size] = "untouched";
        EXPECT_EQ(zu_user_config_dir(out, sizeof out), c.want.empty() ? 0 : 1);
        EXPECT_EQ(std::string(out), c.want);
        if (!c.want.empty()) {
            EXPECT_EQ(desktop_dirs().front(), c.want + "/autostart");
            char small[8] = "x";
            EXPECT_EQ(zu_user_config_dir(small, sizeof small), 0);
            EXPECT_EQ(std::string(small), "");
        }
    }
}
