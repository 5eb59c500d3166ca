/* SPDX-License-Identifier: MIT */
/*
 * Switching in layouts that try to turn a switch into damage: links into
 * other people's files, files that are not what their name says, a
 * directory owned by someone else, names that collide, files too large or
 * holding NUL bytes, and a link swapped while the switch runs.
 */
#include <bolvi.h>

#include "support/fixture.h"
#include "switch_support.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace sw;

namespace {

const std::string entry_text = "[Desktop Entry]\nName=X\n";
const std::string off_text = "[Desktop Entry]\nHidden=true\nName=X\n";

/* A real text of key lines, no NUL byte in it, 1 KiB over the 16 MiB that
 * an entry file may have. */
std::string huge_text()
{
    std::string text = entry_text;
    const std::string line = "X-Filler=" + std::string(54, 'f') + "\n";
    while (text.size() < (size_t(16) << 20) + 1024)
        text += line;
    return text;
}

/* What a case expects of the call. */
enum class outcome { done, read_failed, write_failed, gone, ambiguous };

std::string message_for(outcome o, const std::string &path)
{
    switch (o) {
    case outcome::done:
        return "";
    case outcome::read_failed:
        return read_msg(path);
    case outcome::write_failed:
        /* Permission refused, said by the scope of the file. */
        return write_msg(path, path.rfind(sys_dir, 0) == 0 ? needs_admin : permission_denied);
    case outcome::gone:
        return "xdg: entry no longer exists";
    case outcome::ambiguous:
        return "xdg: id matches more than one entry";
    }
    return "";
}

struct stat lstat_of(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path << ": " << strerror(errno);
    return st;
}

std::string link_dest(const std::string &path)
{
    char dest[4096];
    ssize_t n = readlink(path.c_str(), dest, sizeof dest);
    return n < 0 ? std::string() : std::string(dest, static_cast<size_t>(n));
}

/* The directory made the user nobody's, as a user's own autostart folder. */
void give_to_nobody(const Sandbox &box)
{
    ASSERT_EQ(chown(box.cfg.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
    ASSERT_EQ(chown(box.dir.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
}

/* Only the autostart folder made nobody's: the config folder above it
 * stays root's, as a run of a tool with sudo may leave it. */
void give_autostart_to_nobody(const Sandbox &box)
{
    ASSERT_EQ(chmod(box.cfg.c_str(), 0755), 0);
    ASSERT_EQ(chown(box.dir.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
}

/* An application's own menu entry, root's, outside every autostart
 * directory. */
std::string make_app(const Sandbox &box, unsigned mode)
{
    const std::string apps = box.cfg + "/apps";
    bt::make_dirs(apps);
    const std::string app = apps + "/x.desktop";
    bt::write_file(app, entry_text, mode);
    age(app);
    return app;
}

void link_as(const std::string &dest, const std::string &link, uid_t uid, gid_t gid)
{
    ASSERT_EQ(symlink(dest.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), uid, gid), 0);
}

/* A link replaced by a regular file of its own, with the text switched. */
void expect_replaced_link(const std::string &path, uid_t uid, unsigned mode)
{
    struct stat st = lstat_of(path);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << path << " is not a regular file";
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(bt::read_file(path), off_text);
}

/* Who switches a case's entry. */
enum class by {
    caller,        /* the test's own user */
    nobody,        /* the unprivileged user nobody */
    root_and_user, /* root working in nobody's directory, and (the control)
                      nobody itself, each on a fresh layout: the same outcome */
};

/* One entry, e.desktop in the user directory unless the case puts it
 * elsewhere, disabled by the caller or by nobody; each case checks what
 * must or must not have changed. Cases across users need root: root's
 * files, nobody's directory, and a switch by one of them. */
struct LayoutCase {
    const char *what;
    bool across_users;
    /* Lays the entry out and returns its path (the id is taken from it). */
    std::function<std::string(const Sandbox &)> make;
    by who;
    outcome want;
    std::function<void(const Sandbox &, const std::string &)> check;
};

/* What a secret holds: an entry's text, so that a reader that reached it
 * would list it and a switch would copy it. */
const std::string secret_text = "[Desktop Entry]\nName=db_password=hunter2\nExec=leak-the-secret\n";

/* A file of root's in a folder of root's that only root may enter, as a
 * secret that root keeps. */
std::string make_secret(unsigned dir_mode)
{
    const std::string dir = "/etc/xdg/private";
    bt::make_dirs(dir);
    EXPECT_EQ(chmod(dir.c_str(), dir_mode), 0);
    const std::string secret = dir + "/db.desktop";
    bt::write_file(secret, secret_text, 0644);
    age(secret);
    return secret;
}

/* A file of root's in nobody's directory, of the group nobody is in. */
std::string roots_file_in_group(const Sandbox &box, unsigned mode)
{
    give_to_nobody(box);
    const std::string path = box.dir + "/e.desktop";
    bt::write_file(path, entry_text, mode);
    EXPECT_EQ(chown(path.c_str(), 0, bt::nobody_gid), 0);
    return path;
}

const LayoutCase layout_cases[] = {
    {"link to an application's entry outside the directories: replaced, target untouched",
     false,
     [](const Sandbox &box) {
         const std::string app = make_app(box, 0644);
         EXPECT_EQ(symlink("../apps/x.desktop", (box.dir + "/e.desktop").c_str()), 0);
         return box.dir + "/e.desktop";
     },
     by::caller, outcome::done,
     [](const Sandbox &box, const std::string &path) {
         expect_replaced_link(path, geteuid(), 0644);
         EXPECT_EQ(bt::read_file(box.cfg + "/apps/x.desktop"), entry_text);
     }},
    {"link to a private executable file: the copy is private and not executable",
     false,
     [](const Sandbox &box) {
         make_app(box, 0700);
         EXPECT_EQ(symlink((box.cfg + "/apps/x.desktop").c_str(), (box.dir + "/e.desktop").c_str()), 0);
         return box.dir + "/e.desktop";
     },
     by::caller, outcome::done,
     [](const Sandbox &box, const std::string &path) {
         expect_replaced_link(path, geteuid(), 0600);
         EXPECT_EQ(bt::read_file(box.cfg + "/apps/x.desktop"), entry_text);
     }},
    {"link onto a pseudo file system: never copied",
     false,
     [](const Sandbox &box) {
         EXPECT_EQ(symlink("/proc/self/maps", (box.dir + "/e.desktop").c_str()), 0);
         return box.dir + "/e.desktop";
     },
     by::caller, outcome::write_failed,
     [](const Sandbox &, const std::string &path) { EXPECT_EQ(link_dest(path), "/proc/self/maps"); }},
    {"a user's link to root's application: replaced by a file of the user's",
     true,
     [](const Sandbox &box) {
         give_to_nobody(box);
         const std::string app = make_app(box, 0644);
         link_as(app, box.dir + "/e.desktop", bt::nobody_uid, bt::nobody_gid);
         return box.dir + "/e.desktop";
     },
     by::root_and_user, outcome::done,
     [](const Sandbox &box, const std::string &path) {
         expect_replaced_link(path, bt::nobody_uid, 0644);
         EXPECT_EQ(lstat_of(path).st_gid, bt::nobody_gid);
         EXPECT_EQ(bt::read_file(box.cfg + "/apps/x.desktop"), entry_text);
     }},
    {"a user's link to a file only root may read: refused",
     true,
     [](const Sandbox &box) {
         give_to_nobody(box);
         const std::string secret = make_app(box, 0600);
         link_as(secret, box.dir + "/e.desktop", bt::nobody_uid, bt::nobody_gid);
         return box.dir + "/e.desktop";
     },
     by::root_and_user, outcome::write_failed,
     [](const Sandbox &box, const std::string &path) {
         EXPECT_EQ(link_dest(path), box.cfg + "/apps/x.desktop");
     }},
    {"a user's link to a readable file in a folder only root may enter: not even found",
     true,
     [](const Sandbox &box) {
         give_to_nobody(box);
         link_as(make_secret(0700), box.dir + "/e.desktop", bt::nobody_uid, bt::nobody_gid);
         return box.dir + "/e.desktop";
     },
     by::root_and_user, outcome::gone,
     [](const Sandbox &, const std::string &path) {
         EXPECT_EQ(link_dest(path), "/etc/xdg/private/db.desktop");
     }},
    {"a user's link onto root's own process file: never copied",
     true,
     [](const Sandbox &box) {
         give_to_nobody(box);
         link_as("/proc/self/maps", box.dir + "/e.desktop", bt::nobody_uid, bt::nobody_gid);
         return box.dir + "/e.desktop";
     },
     by::root_and_user, outcome::write_failed,
     [](const Sandbox &, const std::string &path) { EXPECT_EQ(link_dest(path), "/proc/self/maps"); }},
    {"the user's directory a link to a folder of root's application entries: refused",
     true,
     [](const Sandbox &box) {
         give_to_nobody(box);
         const std::string apps = box.cfg + "/apps";
         make_app(box, 0644);
         bt::remove_tree(box.dir);
         link_as(apps, box.dir, bt::nobody_uid, bt::nobody_gid);
         return box.dir + "/x.desktop";
     },
     by::root_and_user, outcome::write_failed, nullptr},
    {"link in a directory the caller may not write: refused",
     true,
     [](const Sandbox &box) {
         const std::string app = make_app(box, 0644);
         EXPECT_EQ(chmod(box.cfg.c_str(), 0755), 0); /* the target within nobody's reach */
         EXPECT_EQ(symlink(app.c_str(), (std::string(sys_dir) + "/e.desktop").c_str()), 0);
         return std::string(sys_dir) + "/e.desktop";
     },
     by::nobody, outcome::write_failed,
     [](const Sandbox &box, const std::string &path) {
         EXPECT_EQ(link_dest(path), box.cfg + "/apps/x.desktop");
     }},
    {"root's file hard-linked into a user's directory: refused",
     true,
     [](const Sandbox &box) {
         give_to_nobody(box);
         const std::string app = make_app(box, 0644);
         EXPECT_EQ(link(app.c_str(), (box.dir + "/e.desktop").c_str()), 0);
         return box.dir + "/e.desktop";
     },
     by::root_and_user, outcome::write_failed, nullptr},
    {"root's file hard-linked into a user's autostart folder under a config folder of root's: refused",
     true,
     [](const Sandbox &box) {
         give_autostart_to_nobody(box);
         const std::string app = make_app(box, 0644);
         EXPECT_EQ(link(app.c_str(), (box.dir + "/e.desktop").c_str()), 0);
         return box.dir + "/e.desktop";
     },
     by::root_and_user, outcome::write_failed, nullptr},
    {"a user's link to a file only root may read, under a config folder of root's: refused",
     true,
     [](const Sandbox &box) {
         give_autostart_to_nobody(box);
         link_as(make_app(box, 0600), box.dir + "/e.desktop", bt::nobody_uid, bt::nobody_gid);
         return box.dir + "/e.desktop";
     },
     by::root_and_user, outcome::write_failed,
     [](const Sandbox &box, const std::string &path) {
         EXPECT_EQ(link_dest(path), box.cfg + "/apps/x.desktop");
     }},
    {"folders of two users on the way: refused",
     true,
     [](const Sandbox &box) {
         const struct passwd *daemon = getpwnam("daemon");
         EXPECT_NE(daemon, nullptr) << "no user daemon here to own the autostart folder";
         const uid_t uid = daemon ? daemon->pw_uid : 1;
         const gid_t gid = daemon ? daemon->pw_gid : 1;
         EXPECT_EQ(chown(box.cfg.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
         EXPECT_EQ(chmod(box.cfg.c_str(), 0755), 0);
         EXPECT_EQ(chown(box.dir.c_str(), uid, gid), 0);
         const std::string path = box.dir + "/e.desktop";
         bt::write_file(path, entry_text, 0644);
         EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
         return path;
     },
     by::root_and_user, outcome::write_failed, nullptr},
    {"the owner class decides: the user's own 0446 file is not the user's to write",
     true,
     [](const Sandbox &box) {
         give_to_nobody(box);
         const std::string path = box.dir + "/e.desktop";
         bt::write_file(path, entry_text, 0446);
         EXPECT_EQ(chown(path.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
         return path;
     },
     by::root_and_user, outcome::write_failed, nullptr},
    {"the group class decides: root's 0646 file of the user's group is not the user's to write",
     true, [](const Sandbox &box) { return roots_file_in_group(box, 0646); }, by::root_and_user,
     outcome::write_failed, nullptr},
    {"a NUL byte in a file to rewrite: refused",
     false,
     [](const Sandbox &box) {
         const char raw[] = "[Desktop Entry]\nName=X\n\0Exec=b\nHidden=true\n";
         bt::write_file(box.dir + "/e.desktop", std::string(raw, sizeof raw - 1));
         return box.dir + "/e.desktop";
     },
     by::caller, outcome::read_failed, nullptr},
    {"two names that differ by case: neither switched",
     false,
     [](const Sandbox &box) {
         bt::write_file(box.dir + "/E.desktop", entry_text);
         age(box.dir + "/E.desktop");
         bt::write_file(box.dir + "/e.desktop", entry_text);
         return box.dir + "/e.desktop";
     },
     by::caller, outcome::ambiguous,
     [](const Sandbox &box, const std::string &) {
         EXPECT_EQ(bt::read_file(box.dir + "/E.desktop"), entry_text);
     }},
    {"a name that differs in the case of its suffix is no entry: the entry is switched",
     false,
     [](const Sandbox &box) {
         bt::write_file(box.dir + "/e.DESKTOP", entry_text);
         age(box.dir + "/e.DESKTOP");
         bt::write_file(box.dir + "/e.desktop", entry_text);
         return box.dir + "/e.desktop";
     },
     by::caller, outcome::done,
     [](const Sandbox &box, const std::string &) {
         EXPECT_EQ(bt::read_file(box.dir + "/e.DESKTOP"), entry_text);
     }},
    {"a dot-named entry is switched by its id",
     false,
     [](const Sandbox &box) {
         bt::write_file(box.dir + "/.e.desktop", entry_text);
         return box.dir + "/.e.desktop";
     },
     by::caller, outcome::done, nullptr},
    {"a directory named like the entry but for case: the entry is switched",
     false,
     [](const Sandbox &box) {
         bt::make_dirs(box.dir + "/E.desktop");
         bt::write_file(box.dir + "/e.desktop", entry_text);
         return box.dir + "/e.desktop";
     },
     by::caller, outcome::done,
     [](const Sandbox &, const std::string &path) { EXPECT_EQ(bt::read_file(path), off_text); }},
    {"a relative XDG_CONFIG_HOME is not a directory to look in",
     false,
     [](const Sandbox &box) {
         const std::string rel = box.cfg + "/rel/autostart";
         bt::make_dirs(rel);
         bt::write_file(rel + "/e.desktop", entry_text);
         bt::make_dirs(box.cfg + "/home");
         EXPECT_EQ(chdir(box.cfg.c_str()), 0);
         setenv("XDG_CONFIG_HOME", "rel", 1);
         setenv("HOME", (box.cfg + "/home").c_str(), 1);
         return std::string("rel/autostart/e.desktop");
     },
     by::caller, outcome::gone, nullptr},
    {"a 255-byte name is still replaced whole, through a temporary file",
     false,
     [](const Sandbox &box) {
         const std::string path = box.dir + "/" + std::string(255 - 8, 'n') + ".desktop";
         bt::write_file(path, entry_text);
         return path;
     },
     by::caller, outcome::done, nullptr},
    {"a sparse file over the size limit: refused",
     false,
     [](const Sandbox &box) {
         const std::string path = box.dir + "/e.desktop";
         bt::write_file(path, entry_text);
         EXPECT_EQ(truncate(path.c_str(), (16 << 20) + 1), 0);
         return path;
     },
     by::caller, outcome::read_failed, nullptr},
    {"a text of no NUL byte over the size limit: refused",
     false,
     [](const Sandbox &box) {
         const std::string path = box.dir + "/e.desktop";
         bt::write_file(path, huge_text());
         return path;
     },
     by::caller, outcome::read_failed, nullptr},
};

void run_case(const LayoutCase &c, bool as_nobody)
{
    in_sandbox([&c, as_nobody](const Sandbox &box) {
        const std::string path = c.make(box);
        if (::testing::Test::HasFailure())
            return;
        /* A file that the kernel makes up as it is read can't be aged or
         * compared; the link to it can. */
        const bool made_up = link_dest(path).rfind("/proc/", 0) == 0;
        if (!made_up)
            age(path.c_str());
        struct stat before_l = lstat_of(path);
        const FileState before = made_up ? FileState{} : state_of(path);
        const std::vector<std::string> names = bt::list_dir(box.dir);
        const std::string id = bt::id_of(path);

        auto run = [&] {
            const int ok = bolvi_set_enabled(id.c_str(), 0);
            EXPECT_EQ(ok, c.want == outcome::done);
            if (!ok) {
                EXPECT_EQ(bolvi_last_error(), message_for(c.want, path));
            }
        };
        if (as_nobody)
            bt::as_nobody(run);
        else
            run();

        if (c.want != outcome::done) {
            /* Refused: everything exactly as it was. */
            if (!made_up)
                expect_untouched(before, path);
            struct stat now_l = lstat_of(path);
            EXPECT_EQ(now_l.st_ino, before_l.st_ino);
            EXPECT_EQ(now_l.st_mode, before_l.st_mode);
        } else if (!S_ISLNK(before_l.st_mode)) {
            EXPECT_EQ(bt::read_file(path), off_text);
            EXPECT_NE(lstat_of(path).st_ino, before_l.st_ino) << "not replaced through a new file";
        }
        EXPECT_EQ(bt::list_dir(box.dir), names) << "a file was left behind or lost";
        if (c.check)
            c.check(box, path);
    });
}

void run_layouts(bool across_users)
{
    for (const LayoutCase &c : layout_cases) {
        if (c.across_users != across_users)
            continue;
        if (c.who != by::nobody) {
            SCOPED_TRACE(std::string(c.what) + (c.who == by::root_and_user ? " (by root)" : ""));
            run_case(c, false);
        }
        if (c.who != by::caller) {
            SCOPED_TRACE(std::string(c.what) + " (by the user)");
            run_case(c, true);
        }
    }
}

/* A secret the process itself holds open, for the rest of its life: the
 * file of make_secret (in a folder that only its owner may enter), or a
 * memfd, which no path names at all. Its descriptor. */
enum class held { private_file, memfd };

int hold_secret(held kind)
{
    int fd = -1;
    if (kind == held::memfd) {
        fd = memfd_create("secret", MFD_CLOEXEC);
        EXPECT_GE(fd, 0) << strerror(errno);
        EXPECT_EQ(write(fd, secret_text.data(), secret_text.size()), static_cast<ssize_t>(secret_text.size()));
    } else {
        fd = open(make_secret(0700).c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << strerror(errno);
    }
    return fd;
}

/* The ways a link's text names descriptor fd of the process that follows
 * it, from the user directory of box. */
struct FdLinkForm {
    const char *what;
    std::string (*text)(const Sandbox &box, int fd);
};

const FdLinkForm fd_link_forms[] = {
    {"/proc/self/fd/N", [](const Sandbox &, int fd) { return "/proc/self/fd/" + std::to_string(fd); }},
    {"/proc/PID/fd/N",
     [](const Sandbox &, int fd) { return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd); }},
    {"/proc/thread-self/fd/N", [](const Sandbox &, int fd) { return "/proc/thread-self/fd/" + std::to_string(fd); }},
    {"../../proc/self/fd/N, relative",
     [](const Sandbox &box, int fd) {
         std::string up;
         for (char ch : box.dir)
             up += ch == '/' ? "../" : "";
         return up + "proc/self/fd/" + std::to_string(fd);
     }},
    {"a link to a link to /proc/self/fd/N",
     [](const Sandbox &box, int fd) {
         const std::string inner = box.cfg + "/fd-link";
         EXPECT_EQ(symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), inner.c_str()), 0);
         return inner;
     }},
};

/* A user's e.desktop, a link onto a secret that the process switching or
 * listing holds open, in each form and for each kind of secret: the listing
 * shows nothing of it, a switch copies nothing of it (refused as for any
 * target on a pseudo file system), and a link beside it to an ordinary
 * file is still listed. Across users the directory is nobody's, listed and
 * switched by root working for nobody; else the caller's own (root's own,
 * when root). */
void run_fd_links(bool across_users)
{
    for (const FdLinkForm &form : fd_link_forms) {
        for (held kind : {held::private_file, held::memfd}) {
            const std::string what = std::string(form.what) +
                                     (kind == held::memfd ? " onto a memfd" : " onto a private file") +
                                     (across_users ? ", in nobody's directory" : "");
            auto make = [&form, kind, across_users](const Sandbox &box) {
                if (across_users)
                    give_to_nobody(box);
                const uid_t uid = across_users ? bt::nobody_uid : geteuid();
                const gid_t gid = across_users ? bt::nobody_gid : getegid();
                make_app(box, 0644);
                link_as("../apps/x.desktop", box.dir + "/ok.desktop", uid, gid);
                const int fd = hold_secret(kind);
                const std::string path = box.dir + "/e.desktop";
                link_as(form.text(box, fd), path, uid, gid);
                EXPECT_EQ(bt::read_file(path), secret_text) << "the link does not reach the secret here";
                return path;
            };
            auto check = [](const Sandbox &box, const std::string &) {
                bool control = false;
                for (const Entry &e : list_entries()) {
                    EXPECT_EQ(e.name.find("hunter2"), std::string::npos) << e;
                    EXPECT_EQ(e.command.find("leak"), std::string::npos) << e;
                    control |= e.id == bt::id_of(box.dir + "/ok.desktop") && e.name == "X";
                }
                EXPECT_TRUE(control) << "the link to an ordinary file is not listed";
            };
            const LayoutCase c{what.c_str(), across_users, make, by::caller, outcome::write_failed, check};
            SCOPED_TRACE(what);
            run_case(c, false);
        }
    }
}

}

TEST(SwitchHostile, Layouts)
{
    run_layouts(false);
}

TEST(SwitchHostile, LayoutsAcrossUsers)
{
    BT_NEEDS_ROOT("to lay out root's files in nobody's directory and switch as either");
    run_layouts(true);
}

TEST(SwitchHostile, LinksOntoTheCallersOwnDescriptors)
{
    run_fd_links(false);
}

TEST(SwitchHostile, LinksOntoTheCallersOwnDescriptorsAcrossUsers)
{
    BT_NEEDS_ROOT("to give the user directory to nobody and list and switch in it as root");
    run_fd_links(true);
}

/* The listing still reads a file with a NUL byte up to it, and leaves a
 * file over the size limit out. */
TEST(SwitchHostile, ListingOfOddFiles)
{
    in_sandbox([](const Sandbox &box) {
        const char raw[] = "[Desktop Entry]\nName=N\n\0Hidden=true\n";
        bt::write_file(box.dir + "/nul.desktop", std::string(raw, sizeof raw - 1));
        bt::write_file(box.dir + "/huge.desktop", "[Desktop Entry]\nName=H\n");
        ASSERT_EQ(truncate((box.dir + "/huge.desktop").c_str(), (16 << 20) + 1), 0);
        bt::write_file(box.dir + "/real-huge.desktop", huge_text());
        bt::write_file(box.dir + "/limit.desktop", "[Desktop Entry]\nName=L\n");
        ASSERT_EQ(truncate((box.dir + "/limit.desktop").c_str(), 16 << 20), 0);
        EXPECT_EQ(by_name(list_entries()), (std::vector<Entry>{{bt::id_of(box.dir + "/limit.desktop"), "L", "", true},
                                                               {bt::id_of(box.dir + "/nul.desktop"), "N", "", true}}));
        /* Enabling the NUL file needs no change: it is left as it is. */
        const std::string nul = box.dir + "/nul.desktop";
        age(nul);
        const FileState before = state_of(nul);
        EXPECT_EQ(bolvi_set_enabled(bt::id_of(nul).c_str(), 1), 1) << bolvi_last_error();
        expect_untouched(before, nul);
    });
}

/* A user swaps the entry between a file of their own and a link to root's
 * file while root switches it, over and over: root's file is never written,
 * and nothing in the user's directory ever becomes root's. */
TEST(SwitchHostile, LinkSwappedDuringTheCall)
{
    BT_NEEDS_ROOT("to give the user directory to nobody and swap links as nobody");
    constexpr int rounds = 300;
    in_sandbox([](const Sandbox &box) {
        give_to_nobody(box);
        const std::string victim = "/etc/xdg/victim.conf";
        bt::write_file(victim, "precious\n", 0644);
        age(victim);
        const FileState victim_before = state_of(victim);
        const std::string path = box.dir + "/e.desktop";
        bt::write_file(path, entry_text);
        ASSERT_EQ(chown(path.c_str(), bt::nobody_uid, bt::nobody_gid), 0);

        pid_t swapper = fork();
        ASSERT_GE(swapper, 0);
        if (swapper == 0) {
            (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (setgid(bt::nobody_gid) != 0 || setuid(bt::nobody_uid) != 0)
                _exit(1);
            const std::string file = box.dir + "/.swap-file", link = box.dir + "/.swap-link";
            for (;;) {
                int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    (void)!write(fd, entry_text.data(), entry_text.size());
                    close(fd);
                }
                rename(file.c_str(), path.c_str());
                unlink(link.c_str());
                if (symlink(victim.c_str(), link.c_str()) == 0)
                    rename(link.c_str(), path.c_str());
            }
        }
        const std::string id = bt::id_of(path);
        int done = 0;
        for (int i = 0; i < rounds; i++)
            done += bolvi_set_enabled(id.c_str(), i % 2);
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);

        expect_untouched(victim_before, victim);
        EXPECT_GT(done, 0) << "no switch went through: the test shows nothing";
        for (const std::string &name : bt::list_dir(box.dir)) {
            SCOPED_TRACE(name);
            EXPECT_EQ(lstat_of(box.dir + "/" + name).st_uid, bt::nobody_uid);
            EXPECT_TRUE(name == "e.desktop" || name == ".swap-file" || name == ".swap-link");
        }
    });
}

namespace {

/* A POSIX access control list in the kernel's extended-attribute form. */
std::string acl_xattr(std::vector<std::vector<uint32_t>> entries)
{
    std::string v;
    auto put = [&v](uint32_t x, size_t n) {
        for (size_t i = 0; i < n; i++)
            v += static_cast<char>((x >> (8 * i)) & 0xff);
    };
    put(2, 4); /* version */
    for (const auto &e : entries) {
        put(e[0], 2); /* tag */
        put(e[1], 2); /* permissions */
        put(e[2], 4); /* id */
    }
    return v;
}

constexpr uint32_t tag_user_obj = 1, tag_user = 2, tag_group_obj = 4, tag_mask = 0x10, tag_other = 0x20;
constexpr uint32_t no_id = 0xffffffff;

using Xattrs = std::vector<std::pair<std::string, std::string>>;

Xattrs xattrs_of(const std::string &path)
{
    Xattrs out;
    char names[4096];
    ssize_t n = listxattr(path.c_str(), names, sizeof names);
    EXPECT_GE(n, 0) << strerror(errno);
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(strlen(names + i)) + 1) {
        char value[4096];
        ssize_t m = getxattr(path.c_str(), names + i, value, sizeof value);
        EXPECT_GE(m, 0) << names + i;
        out.emplace_back(names + i, std::string(value, m < 0 ? 0 : static_cast<size_t>(m)));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}

/* Access control lists and other extended attributes of the file are what
 * they were after the switch: none widened by the directory's default list,
 * none dropped. */
TEST(SwitchHostile, ExtendedAttributesKept)
{
    in_sandbox([](const Sandbox &box) {
        const std::string path = box.dir + "/e.desktop";
        bt::write_file(path, entry_text, 0640);
        /* A named user (nobody as root, else the user itself, the one uid
         * its namespace maps) may read and write through the list; the
         * group only read. */
        const unsigned named = bt::unprivileged_uid();
        const std::string acl = acl_xattr({{tag_user_obj, 6, no_id},
                                           {tag_user, 6, named},
                                           {tag_group_obj, 4, no_id},
                                           {tag_mask, 6, no_id},
                                           {tag_other, 0, no_id}});
        if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
            setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0)
            GTEST_SKIP() << "this file system keeps no access control lists or user attributes: " << strerror(errno);
        /* New files in the directory would be readable by the named user. */
        const std::string dflt = acl_xattr({{tag_user_obj, 7, no_id},
                                            {tag_user, 4, named},
                                            {tag_group_obj, 5, no_id},
                                            {tag_mask, 5, no_id},
                                            {tag_other, 5, no_id}});
        ASSERT_EQ(setxattr(box.dir.c_str(), "system.posix_acl_default", dflt.data(), dflt.size(), 0), 0);
        const std::string bare = box.dir + "/bare.desktop";
        bt::write_file(bare, entry_text, 0600);
        ASSERT_EQ(removexattr(bare.c_str(), "system.posix_acl_access"), 0) << "the default list did not apply";

        for (const std::string &p : {path, bare}) {
            SCOPED_TRACE(p);
            const Xattrs before = xattrs_of(p);
            const mode_t mode = lstat_of(p).st_mode;
            const ino_t ino = lstat_of(p).st_ino;
            EXPECT_EQ(bolvi_set_enabled(bt::id_of(p).c_str(), 0), 1) << bolvi_last_error();
            EXPECT_EQ(bt::read_file(p), off_text);
            EXPECT_EQ(xattrs_of(p), before);
            EXPECT_EQ(lstat_of(p).st_mode, mode);
            EXPECT_NE(lstat_of(p).st_ino, ino) << "not replaced through a new file";
        }
    });
}

/* Many calls of every kind, at open-file limits from none spare upwards,
 * leave as many descriptors open as before. */
TEST(SwitchHostile, NoDescriptorLeaks)
{
    auto count_fds = [] {
        size_t n = 0;
        DIR *d = opendir("/proc/self/fd");
        while (d && readdir(d))
            n++;
        if (d)
            closedir(d);
        return n;
    };
    in_sandbox([&](const Sandbox &box) {
        const std::string app = make_app(box, 0644);
        const std::string plain = box.dir + "/plain.desktop", link = box.dir + "/link.desktop";
        const char raw[] = "[Desktop Entry]\n\0x";
        bt::write_file(box.dir + "/nul.desktop", std::string(raw, sizeof raw - 1));
        bt::write_file(box.dir + "/Twin.desktop", entry_text);
        bt::write_file(box.dir + "/twin.desktop", entry_text);
        /* Files as each round wants them, made before the limit is low. */
        auto prepare = [&] {
            bt::write_file(plain, entry_text);
            if (!bt::exists(link) || !S_ISLNK(lstat_of(link).st_mode)) {
                unlink(link.c_str());
                ASSERT_EQ(symlink(app.c_str(), link.c_str()), 0);
            }
        };
        auto calls = [&](int round) {
            char *json = bolvi_list();
            bolvi_free_string(json);
            for (const char *name : {"plain.desktop", "link.desktop", "nul.desktop", "twin.desktop", "none.desktop"})
                bolvi_set_enabled(bt::id_of(box.dir + "/" + name).c_str(), round % 2);
        };
        prepare();
        calls(0);
        const size_t base = count_fds();
        for (int i = 0; i < 50; i++) {
            prepare();
            calls(i);
        }
        EXPECT_EQ(count_fds(), base);

        bt::in_child([&] {
            struct rlimit old;
            ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
            /* The count holds ".", ".." and the directory being read. */
            const rlim_t open_now = base - 3;
            for (rlim_t spare = 0; spare < 8; spare++) {
                SCOPED_TRACE(spare);
                prepare();
                const struct rlimit low = {open_now + spare, old.rlim_max};
                ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
                calls(static_cast<int>(spare));
                ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
                EXPECT_EQ(count_fds(), base);
            }
        });
        EXPECT_EQ(bt::read_file(app), entry_text);
    });
}

/* A link swapped, over and over, between a regular file and a FIFO whose
 * writer waits in open for a reader, while the entries are listed and
 * switched: the FIFO is never opened, so the writer is still waiting. */
TEST(SwitchHostile, FifoBehindASwappedLinkIsNeverOpened)
{
    constexpr int rounds = 300;
    in_sandbox([](const Sandbox &box) {
        const std::string fifo = box.cfg + "/pipe", file = box.cfg + "/real.desktop";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        bt::write_file(file, entry_text);
        const std::string path = box.dir + "/e.desktop";
        ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);

        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
            _exit(open(fifo.c_str(), O_WRONLY | O_CLOEXEC) >= 0 ? 0 : 1);
        }
        pid_t swapper = fork();
        ASSERT_GE(swapper, 0);
        if (swapper == 0) {
            (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string to_fifo = box.dir + "/.to-fifo", to_file = box.dir + "/.to-file";
            for (;;) {
                if (symlink(fifo.c_str(), to_fifo.c_str()) == 0)
                    rename(to_fifo.c_str(), path.c_str());
                if (symlink(file.c_str(), to_file.c_str()) == 0)
                    rename(to_file.c_str(), path.c_str());
            }
        }
        const std::string id = bt::id_of(path);
        for (int i = 0; i < rounds; i++) {
            (void)bolvi_set_enabled(id.c_str(), i % 2);
            bolvi_free_string(bolvi_list());
        }
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);

        EXPECT_EQ(waitpid(writer, nullptr, WNOHANG), 0) << "the FIFO was opened: its writer went on";
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_EQ(waitpid(writer, nullptr, 0), writer);
        if (fd >= 0)
            close(fd);
    });
}

/* Root's listing of a user's directory shows only what that user could
 * read: a link to root's private file, a link into a folder only root may
 * enter and root's private file in the directory are left out, as they
 * are from the user's own listing. */
TEST(SwitchHostile, ListingForAUserShowsWhatTheUserCouldRead)
{
    BT_NEEDS_ROOT("to lay out root's files in nobody's directory and list as either");
    in_sandbox([](const Sandbox &box) {
        give_to_nobody(box);
        link_as(make_app(box, 0600), box.dir + "/private.desktop", bt::nobody_uid, bt::nobody_gid);
        link_as(make_secret(0700), box.dir + "/secret.desktop", bt::nobody_uid, bt::nobody_gid);
        bt::write_file(box.dir + "/roots.desktop", "[Desktop Entry]\nName=Root's\n", 0600);
        const std::string own = box.dir + "/own.desktop";
        bt::write_file(own, "[Desktop Entry]\nName=Own\nExec=own\n", 0644);
        ASSERT_EQ(chown(own.c_str(), bt::nobody_uid, bt::nobody_gid), 0);

        const std::vector<Entry> want = {{bt::id_of(own), "Own", "own", true}};
        EXPECT_EQ(list_entries(), want) << "root's listing";
        bt::as_nobody([&] { EXPECT_EQ(list_entries(), want) << "the user's listing"; });
    });
}

/* Access control lists decide as the kernel reads them: an entry for the
 * user, or for the owning group, that allows reading only keeps root
 * working for the user from writing, as it keeps the user, though the
 * mode bits (the list's mask) would allow it. */
TEST(SwitchHostile, AccessControlListsThatDenyAreHonoured)
{
    BT_NEEDS_ROOT("to lay out root's files in nobody's directory and switch as either");
    struct Case {
        const char *what;
        std::vector<std::vector<uint32_t>> acl;
    } cases[] = {
        {"a named entry for the user, read only",
         {{tag_user_obj, 6, no_id}, {tag_user, 4, bt::nobody_uid}, {tag_group_obj, 4, no_id}, {tag_mask, 6, no_id},
          {tag_other, 6, no_id}}},
        {"the owning group, read only, under a mask that allows writing",
         {{tag_user_obj, 6, no_id}, {tag_group_obj, 4, no_id}, {tag_mask, 6, no_id}, {tag_other, 6, no_id}}},
    };
    for (const Case &c : cases) {
        for (bool user : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (user ? " (by the user)" : " (by root)"));
            in_sandbox([&](const Sandbox &box) {
                const std::string path = roots_file_in_group(box, 0666);
                const std::string acl = acl_xattr(c.acl);
                if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
                    GTEST_SKIP() << "this file system keeps no access control lists: " << strerror(errno);
                ASSERT_EQ(lstat_of(path).st_mode & 0777, 0666u) << "the mode bits would allow writing";
                age(path);
                const FileState before = state_of(path);
                auto run = [&] {
                    EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 0), 0);
                    EXPECT_EQ(bolvi_last_error(), write_msg(path, permission_denied));
                };
                if (user)
                    bt::as_nobody(run);
                else
                    run();
                expect_untouched(before, path);
                EXPECT_EQ(bt::list_dir(box.dir), std::vector<std::string>{"e.desktop"});
            });
        }
    }
}
