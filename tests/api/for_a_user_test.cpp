/* SPDX-License-Identifier: MIT */
/*
 * Root working in a user's directory: the thread has exactly that user's
 * rights while it works there (the user's ids and groups, no capability at
 * all), the owner is found on every folder of the way, and the thread gets
 * back what the host had, including what the host changed meanwhile from
 * another thread.
 */
#include <bolvi.h>

#include "support/fixture.h"
#include "switch_support.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace sw;

namespace {

/* The calling thread's own credentials, read with the raw system calls
 * (the C library's answer may be the process's). */
struct Creds {
    uid_t fsuid;
    gid_t fsgid;
    std::vector<gid_t> groups;
    uint64_t effective;
    uint64_t permitted;

    bool operator==(const Creds &o) const
    {
        return fsuid == o.fsuid && fsgid == o.fsgid && groups == o.groups && effective == o.effective &&
               permitted == o.permitted;
    }
};

std::ostream &operator<<(std::ostream &os, const Creds &c)
{
    os << "{fsuid " << c.fsuid << ", fsgid " << c.fsgid << ", groups";
    for (gid_t g : c.groups)
        os << " " << g;
    return os << ", effective " << std::hex << c.effective << ", permitted " << c.permitted << std::dec << "}";
}

/* The thread's credentials into fixed storage: safe in a signal handler. */
struct RawCreds {
    uid_t fsuid;
    gid_t fsgid;
    int ngroups;
    gid_t groups[64];
    uint32_t caps[4];
};

void read_raw(RawCreds *c)
{
    c->fsuid = static_cast<uid_t>(syscall(SYS_setfsuid, -1));
    c->fsgid = static_cast<gid_t>(syscall(SYS_setfsgid, -1));
    c->ngroups = static_cast<int>(syscall(SYS_getgroups, 64, c->groups));
    __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    (void)syscall(SYS_capget, &hdr, data);
    c->caps[0] = data[0].effective;
    c->caps[1] = data[1].effective;
    c->caps[2] = data[0].permitted;
    c->caps[3] = data[1].permitted;
}

Creds from_raw(const RawCreds &r)
{
    Creds c{r.fsuid, r.fsgid, {}, r.caps[0] | uint64_t{r.caps[1]} << 32, r.caps[2] | uint64_t{r.caps[3]} << 32};
    for (int i = 0; i < r.ngroups; i++)
        c.groups.push_back(r.groups[i]);
    return c;
}

Creds thread_creds()
{
    RawCreds r;
    read_raw(&r);
    return from_raw(r);
}

/* nobody's groups, as the group database gives them. */
std::vector<gid_t> groups_of_nobody()
{
    const struct passwd *pw = getpwuid(bt::nobody_uid);
    gid_t groups[64];
    int n = 64;
    if (!pw || getgrouplist(pw->pw_name, pw->pw_gid, groups, &n) < 0)
        return {};
    return std::vector<gid_t>(groups, groups + n);
}

/*
 * A probe inside a call: a worker thread disables an entry of nobody's
 * user directory while the main thread holds a lock on its file, so the
 * call waits for the lock, working as nobody. The main thread signals it
 * there; the handler notes the thread's credentials, tells the main
 * thread, and waits while the main thread does what the host would do
 * meanwhile; then the lock is let go and the call goes on.
 */
struct Probe {
    int to_main[2];
    int to_worker[2];
    std::atomic<bool> caught{false};
    RawCreds inside;
};
Probe *probe;

void on_probe(int)
{
    const int saved = errno;
    RawCreds now;
    read_raw(&now);
    if (!probe->caught.load() && now.fsuid == bt::nobody_uid) {
        probe->inside = now;
        probe->caught.store(true);
        char c = 1;
        (void)!write(probe->to_main[1], &c, 1);
        while (read(probe->to_worker[0], &c, 1) < 0 && errno == EINTR) {
        }
    }
    errno = saved;
}

struct WorkerResult {
    std::string id;
    RawCreds after;
    int ok;
    std::string error;
};

void *switch_once(void *arg)
{
    auto *r = static_cast<WorkerResult *>(arg);
    r->ok = bolvi_set_enabled(r->id.c_str(), 0);
    if (!r->ok)
        r->error = bolvi_last_error();
    read_raw(&r->after);
    return nullptr;
}

/* Runs the probe in a sandbox whose user directory is nobody's;
 * `meanwhile` runs on the main thread while the worker is held inside the
 * call. The worker's credentials inside the call into *inside, and how the
 * call ended into *result. */
template <typename F>
void run_probe(F meanwhile, Creds *inside, WorkerResult *result)
{
    const std::string cfg = getenv("XDG_CONFIG_HOME");
    const std::string dir = cfg + "/autostart", path = dir + "/e.desktop";
    ASSERT_EQ(chown(cfg.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
    ASSERT_EQ(chown(dir.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
    bt::write_file(path, "[Desktop Entry]\nName=E\n");
    ASSERT_EQ(chown(path.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
    result->id = bt::id_of(path);
    const int locked = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(locked, F_OFD_SETLK, &fl), 0);

    Probe p;
    ASSERT_EQ(pipe(p.to_main), 0);
    ASSERT_EQ(pipe(p.to_worker), 0);
    probe = &p;
    struct sigaction sa {};
    sa.sa_handler = on_probe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);

    pthread_t worker;
    ASSERT_EQ(pthread_create(&worker, nullptr, switch_once, result), 0);
    /* The call waits for the lock for up to two seconds; it is in that
     * wait well before this. */
    const struct timespec settle = {0, 200 * 1000 * 1000};
    (void)nanosleep(&settle, nullptr);
    (void)pthread_kill(worker, SIGUSR1);
    struct pollfd pfd = {p.to_main[0], POLLIN, 0};
    if (poll(&pfd, 1, 1500) == 1) {
        char c;
        EXPECT_EQ(read(p.to_main[0], &c, 1), 1);
        meanwhile();
    } else {
        p.caught.store(true);
        ADD_FAILURE() << "the signal did not find the call waiting as nobody";
    }
    char c = 1;
    EXPECT_EQ(write(p.to_worker[1], &c, 1), 1);
    close(locked);
    EXPECT_EQ(pthread_join(worker, nullptr), 0);
    *inside = from_raw(p.inside);
    for (int fd : {p.to_main[0], p.to_main[1], p.to_worker[0], p.to_worker[1]})
        close(fd);
}

/* The effective capabilities kept while working as a user: the two that
 * set ids, which the C library needs on every thread to change the
 * process's ids, and which reach no file. */
constexpr uint64_t ids_caps = (uint64_t{1} << CAP_SETUID) | (uint64_t{1} << CAP_SETGID);

}

/* Inside the call the thread has nobody's ids and groups and no effective
 * capability but those that set ids; after it, exactly what it had before,
 * groups included. */
TEST(ForAUser, TheUsersRightsInsideAndTheCallersAfter)
{
    BT_NEEDS_ROOT("to give the user directory to nobody and list it as root");
    in_sandbox([](const Sandbox &) {
        /* Groups of the host's own that nobody is not in. */
        const gid_t host_groups[] = {0, 4, 27};
        ASSERT_EQ(setgroups(3, host_groups), 0);
        const Creds before = thread_creds();
        Creds inside;
        WorkerResult result{};
        run_probe([] {}, &inside, &result);
        EXPECT_EQ(inside.fsuid, bt::nobody_uid);
        EXPECT_EQ(inside.fsgid, bt::nobody_gid);
        EXPECT_EQ(inside.groups, groups_of_nobody());
        EXPECT_EQ(inside.effective, ids_caps) << "more capabilities effective than setting ids needs";
        EXPECT_EQ(from_raw(result.after), before);
        EXPECT_EQ(result.ok, 1) << result.error;
    });
}

/* The host changes its credentials from another thread while the call
 * works as nobody (the C library changes every thread): after the call
 * the worker has what the host set, not what it had at the start. */
TEST(ForAUser, WhatTheHostChangesMeanwhileStays)
{
    BT_NEEDS_ROOT("to give the user directory to nobody and list it as root");
    struct Case {
        const char *what;
        void (*change)();
    } cases[] = {
        {"a group dropped", [] {
             const gid_t fewer[] = {0, 4};
             EXPECT_EQ(setgroups(2, fewer), 0);
         }},
        {"seteuid to nobody", [] { EXPECT_EQ(seteuid(bt::nobody_uid), 0); }},
        {"setegid to nobody's group", [] { EXPECT_EQ(setegid(bt::nobody_gid), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        in_sandbox([&c](const Sandbox &) {
            const gid_t host_groups[] = {0, 4, 27};
            ASSERT_EQ(setgroups(3, host_groups), 0);
            Creds inside;
            WorkerResult result{};
            run_probe(c.change, &inside, &result);
            /* The main thread has what the host set; so must the worker. */
            EXPECT_EQ(from_raw(result.after), thread_creds());
            EXPECT_EQ(result.ok, 1) << result.error;
            /* Back to root for the sandbox's own clean-up. */
            EXPECT_EQ(seteuid(0), 0);
            EXPECT_EQ(setegid(0), 0);
        });
    }
}

/* A file that nobody may read only through a supplementary group is
 * listed for nobody; one that needs root's group is not. */
TEST(ForAUser, TheOwnersSupplementaryGroupsCount)
{
    BT_NEEDS_ROOT("to add a group for nobody in the private /etc and give files away");
    in_sandbox([](const Sandbox &box) {
        const struct passwd *pw = getpwuid(bt::nobody_uid);
        ASSERT_NE(pw, nullptr);
        const gid_t extra = 4242;
        ASSERT_EQ(getgrgid(extra), nullptr) << "gid 4242 is taken here";
        std::string group = bt::read_file("/etc/group");
        group += "bolvi-test:x:4242:" + std::string(pw->pw_name) + "\n";
        bt::write_file("/etc/group", group);
        ASSERT_EQ(chown(box.cfg.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
        ASSERT_EQ(chown(box.dir.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
        const std::string by_group = box.dir + "/group.desktop", roots = box.dir + "/roots.desktop";
        bt::write_file(by_group, "[Desktop Entry]\nName=Group\nExec=g\n", 0640);
        ASSERT_EQ(chown(by_group.c_str(), 0, extra), 0);
        bt::write_file(roots, "[Desktop Entry]\nName=Root\nExec=r\n", 0640);
        ASSERT_EQ(chown(roots.c_str(), 0, 0), 0);
        EXPECT_EQ(list_entries(), (std::vector<Entry>{{bt::id_of(by_group), "Group", "g", true}}));
    });
}

/* A user directory owned by a uid without a password entry: whose groups
 * to take on can't be known, so root lists nothing there and switches
 * nothing, rather than working there as itself. */
TEST(ForAUser, OwnerWithoutAPasswordEntryIsRefused)
{
    BT_NEEDS_ROOT("to give the user directory to a uid without a password entry");
    const uid_t stranger = 54321;
    if (getpwuid(stranger))
        GTEST_SKIP() << "uid " << stranger << " has a password entry here";
    in_sandbox([](const Sandbox &box) {
        ASSERT_EQ(chown(box.cfg.c_str(), stranger, stranger), 0);
        ASSERT_EQ(chown(box.dir.c_str(), stranger, stranger), 0);
        const std::string path = box.dir + "/e.desktop";
        bt::write_file(path, "[Desktop Entry]\nName=E\n", 0666);
        age(path);
        const FileState before = state_of(path);
        EXPECT_EQ(list_entries(), std::vector<Entry>{});
        EXPECT_EQ(bolvi_set_enabled(bt::id_of(path).c_str(), 0), 0);
        EXPECT_EQ(bolvi_last_error(), write_msg(path, permission_denied));
        expect_untouched(before, path);
    });
}

namespace {

struct CancelTarget {
    std::string id;
};

void *switch_until_cancelled(void *arg)
{
    const auto *t = static_cast<const CancelTarget *>(arg);
    for (int i = 0;; i++) {
        (void)bolvi_set_enabled(t->id.c_str(), i % 2);
        char *json = bolvi_list();
        bolvi_free_string(json);
        pthread_testcancel();
    }
    return nullptr;
}

size_t open_fds()
{
    return bt::list_dir("/proc/self/fd").size();
}

}

/* 200 threads cancelled while they switch and list: no descriptor, lock or
 * temporary file of theirs is left, and the file is one whole text. */
TEST(Cancel, CancelledCallsLeaveNothingBehind)
{
    in_sandbox([](const Sandbox &box) {
        const std::string path = box.dir + "/e.desktop";
        const std::string on = "[Desktop Entry]\nName=E\nExec=e\n";
        bt::write_file(path, on);
        CancelTarget t{bt::id_of(path)};
        const size_t fds = open_fds();
        for (int i = 0; i < 200; i++) {
            pthread_t th;
            ASSERT_EQ(pthread_create(&th, nullptr, switch_until_cancelled, &t), 0);
            const struct timespec pause = {0, 100000L * (i % 20)};
            (void)nanosleep(&pause, nullptr);
            ASSERT_EQ(pthread_cancel(th), 0);
            void *res = nullptr;
            ASSERT_EQ(pthread_join(th, &res), 0);
            EXPECT_EQ(res, PTHREAD_CANCELED);
        }
        EXPECT_EQ(open_fds(), fds) << "descriptors were left open";
        EXPECT_EQ(bt::list_dir(box.dir), std::vector<std::string>{"e.desktop"}) << "a temporary file was left";
        /* Nobody holds the lock: a switch goes through at once. */
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0) << "a lock was left held: " << strerror(errno);
        close(fd);
        const std::string text = bt::read_file(path);
        EXPECT_TRUE(text == on || text == "[Desktop Entry]\nHidden=true\nName=E\nExec=e\n" ||
                    text == "[Desktop Entry]\nHidden=false\nName=E\nExec=e\n")
            << text;
        EXPECT_EQ(bolvi_set_enabled(t.id.c_str(), 1), 1) << bolvi_last_error();
    });
}

/* The user directory itself a link through a magic link, to a folder
 * that the host holds open or works in but that only root may enter:
 * nothing of it is listed, for a user or for root in its own directory. */
TEST(ForAUser, UserDirectoryThroughAMagicLinkIsNotListed)
{
    BT_NEEDS_ROOT("to keep a folder only root may enter and give the user directory to nobody");
    for (bool for_user : {true, false}) {
        for (const char *how : {"fd", "cwd"}) {
            SCOPED_TRACE(std::string(how) + (for_user ? ", for nobody" : ", root's own"));
            in_sandbox([&](const Sandbox &box) {
                const std::string secret_dir = "/etc/xdg/private";
                bt::make_dirs(secret_dir);
                ASSERT_EQ(chmod(secret_dir.c_str(), 0700), 0);
                bt::write_file(secret_dir + "/secret.desktop", "[Desktop Entry]\nName=Secret\nExec=secret\n");
                const int held = open(secret_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(held, 0);
                ASSERT_EQ(chdir(secret_dir.c_str()), 0);
                const std::string target =
                    std::string(how) == std::string("fd") ? "/proc/self/fd/" + std::to_string(held) : "/proc/self/cwd";
                bt::remove_tree(box.dir);
                ASSERT_EQ(symlink(target.c_str(), box.dir.c_str()), 0);
                if (for_user) {
                    ASSERT_EQ(chown(box.cfg.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
                    ASSERT_EQ(lchown(box.dir.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
                }
                EXPECT_EQ(list_entries(), std::vector<Entry>{});
                const std::string through = box.dir + "/secret.desktop";
                EXPECT_EQ(bolvi_set_enabled(bt::id_of(through).c_str(), 0), 0);
                EXPECT_EQ(bt::read_file(secret_dir + "/secret.desktop"), "[Desktop Entry]\nName=Secret\nExec=secret\n");
                ASSERT_EQ(chdir("/"), 0);
                close(held);
            });
        }
    }
}
