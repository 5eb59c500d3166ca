/* SPDX-License-Identifier: MIT */
#include "user_manager.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Brings up a systemd user manager for a throwaway user and runs programs as that user beside it.
// start() checks the surroundings, adds the user, mounts a private /run and makes the control
// groups, then forks a guard before any daemon, so that what follows is cleared up even if the
// tests die. The journal and the bus, when wanted, come before the manager itself. run(),
// write_entry(), reload() and user_runs() rely on the names, ids and paths that start() fills in.
// stop() ends the daemons, lets the guard empty the groups, then checks that they are gone.
constexpr const char *systemd_program = "/usr/lib/systemd/systemd";

/* Where the cgroup v2 hierarchy is mounted: /sys/fs/cgroup on a unified
 * system, /sys/fs/cgroup/unified on a hybrid one; "" when it is not. */
std::string cgroup2_mount()
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The number of fields before " - " varies from line to line, so the type is looked for
        // just after it. In "30 24 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw" the type matches
        // at dash + 3, and the fifth field before the dash is the mount point.
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0)
            continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, dev, root, point;
        fields >> id >> parent >> dev >> root >> point;
        // A mount that shows only a part of the hierarchy has another root and is passed over,
        // since groups are made from the top.
        if (root == "/")
            return point;
    }
    return "";
}

// Made for the kernel's control files: there is no O_CREAT, so a missing file is a failure, and
// the text goes out in a single write, a short one counting as failed. close runs first in the
// return expression, so the descriptor is released even after a failed write.
bool write_text(const std::string &path, const std::string &text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

/* The control groups under dir, deepest first, then dir. */
void groups_under(const std::string &dir, std::vector<std::string> *out)
{
    for (const std::string &name : bt::list_dir(dir)) {
        struct stat st;
        const std::string sub = dir + "/" + name;
        if (lstat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            groups_under(sub, out);
    }
    // Adding dir after its subdirectories gives the order rmdir needs, for a group that still has
    // child groups can't be removed. With g/tools inside g, the list is g/tools, then g.
    out->push_back(dir);
}

// The kernel counts the groups below as well, so asking the top group answers for the whole tree.
bool populated(const std::string &group)
{
    const std::string events = bt::read_file(group + "/cgroup.events");
    return events.find("populated 1") != std::string::npos;
}

/* The processes whose real or effective uid is uid. */
std::vector<pid_t> processes_of(unsigned uid)
{
    std::vector<pid_t> pids;
    for (const std::string &name : bt::list_dir("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing of /proc and this open; the stream then yields no
        // line and the process is left out.
        std::ifstream in("/proc/" + name + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, 4, "Uid:") != 0)
                continue;
            // The line gives real, effective, saved and filesystem uid in that order; the first
            // two are enough here.
            std::istringstream f(line.substr(4));
            unsigned real = 0, effective = 0;
            f >> real >> effective;
            if (real == uid || effective == uid)
                pids.push_back(static_cast<pid_t>(std::stoi(name)));
            break;
        }
    }
    return pids;
}

/* A uid and gid no entry of the password and group files has. */
unsigned free_id()
{
    /* Among the ids of ordinary users (below those systemd gives its
     * dynamic users, whose lines go to the system's journal). */
    for (unsigned id = 40000 + static_cast<unsigned>(getpid() % 10000); id < 60000; id++) {
        // The search starts at a place that depends on the process id, so that test processes
        // running side by side tend to pick different ids: pid 12345 starts at 42345. Both files
        // are asked because the one number serves as uid and gid.
        if (!getpwuid(id) && !getgrgid(id))
            return id;
    }
    // 0 is root's id and can't be a result of the search, so it stands for "none free".
    return 0;
}

// Polls ten times a second, so tenths is also the limit: 150 means about 15 seconds. The condition
// is tested before the child, so a child that got ready and then left still counts as ready. A
// child that ended early is reaped here and stops the wait at once.
bool wait_for(bool (*ready)(const user_manager *), const user_manager *m, pid_t child, int tenths)
{
    for (int i = 0; i < tenths; i++) {
        if (ready(m))
            return true;
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == child)
            return false;
        usleep(100 * 1000);
    }
    // One more look, for what became ready during the last sleep.
    return ready(m);
}

/* Kills every process left in the test's control groups, and every one of
 * the user's wherever it is, then removes the groups (and those of the
 * legacy hierarchy, legacy, when there are). */
void clear_up(const std::string &group, const std::string &legacy, unsigned uid)
{
    if (group.empty() || !bt::exists(group))
        return;
    // Repeated because a process may fork between the listing and the kill. Fifty rounds with a
    // tenth of a second between them give up after about 5 seconds, and groups that still hold
    // processes then stay, as rmdir refuses them.
    for (int round = 0; round < 50; round++) {
        (void)write_text(group + "/cgroup.kill", "1");
        // A uid of 0 must skip this step: it would otherwise kill root's processes across the
        // machine. Callers pass 0 to clear the groups alone.
        if (uid)
            for (pid_t pid : processes_of(uid))
                kill(pid, SIGKILL);
        if (!populated(group) && (!uid || processes_of(uid).empty()))
            break;
        usleep(100 * 1000);
    }
    std::vector<std::string> groups;
    groups_under(group, &groups);
    if (!legacy.empty() && bt::exists(legacy))
        groups_under(legacy, &groups);
    // A control group goes by rmdir although it shows files inside; those belong to the kernel and
    // need no unlinking.
    for (const std::string &g : groups)
        (void)rmdir(g.c_str());
}

/* Where systemd's own legacy hierarchy is mounted beside the unified one
 * (a hybrid system): /sys/fs/cgroup/systemd; "" when it is not. */
std::string legacy_mount(const std::string &cg2)
{
    struct statfs fs;
    const std::string legacy = "/sys/fs/cgroup/systemd";
    // The path can exist on other layouts too, so it counts only when the unified hierarchy sits
    // at its hybrid place and the file system there really is the legacy kind.
    if (cg2 != "/sys/fs/cgroup/unified" || statfs(legacy.c_str(), &fs) != 0 ||
        fs.f_type != 0x27e0eb /* CGROUP_SUPER_MAGIC */)
        return "";
    return legacy;
}

}

// Returns false with the reason in *why. A failure midway leaves mounts, groups or processes
// behind on purpose of the flags and pids set so far: stop(), which the destructor also calls,
// undoes what those record.
bool user_manager::start(std::string *why)
{
    if (geteuid() != 0) {
        *why = "a systemd user manager for a test user needs root";
        return false;
    }
    struct statfs fs;
    // This test must stay ahead of the writes to /etc/passwd and /etc/group below; on any other
    // file system they would change the machine's own user list.
    if (statfs("/etc", &fs) != 0 || fs.f_type != 0x794c7630 /* OVERLAYFS_SUPER_MAGIC */) {
        *why = "/etc is not the private overlay: no test user is written to it";
        return false;
    }
    const std::string cg2 = cgroup2_mount();
    if (cg2.empty()) {
        *why = "no cgroup v2 hierarchy is mounted here";
        return false;
    }
    if (access(systemd_program, X_OK) != 0) {
        *why = std::string(systemd_program) + " is not here";
        return false;
    }
    uid = gid = free_id();
    if (!uid) {
        *why = "no free uid for a test user";
        return false;
    }
    name = "bolvitest" + std::to_string(uid);
    home = tmp_ / "home";
    autostart = home + "/.config/autostart";
    runtime = "/run/user/" + std::to_string(uid);
    log = tmp_ / "manager.log";
    {
        // The inner scope closes both files, so the new lines are written out before a later
        // program looks the user up. For uid 42345 the passwd line begins
        // "bolvitest42345:x:42345:42345::".
        std::ofstream passwd("/etc/passwd", std::ios::app), groups("/etc/group", std::ios::app);
        passwd << name << ":x:" << uid << ":" << gid << "::" << home << ":/bin/sh\n";
        groups << name << ":x:" << gid << ":\n";
        if (!passwd || !groups) {
            *why = "the private /etc/passwd or /etc/group can't be written";
            return false;
        }
    }
    bt::make_dirs(autostart);
    // The temporary folder stays root's but can be searched, so the user can reach home. The
    // levels below are given away one by one, because they were made by root and chown does not
    // descend.
    for (const std::string &d : {tmp_.path(), home, home + "/.config", autostart})
        if (chown(d.c_str(), d == tmp_.path() ? 0 : uid, d == tmp_.path() ? 0 : gid) != 0 ||
            chmod(d.c_str(), 0755) != 0) {
            *why = d + ": " + strerror(errno);
            return false;
        }

    /* /run of this mount namespace alone: the test's own. */
    if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0755") != 0) {
        *why = std::string("no tmpfs on /run: ") + strerror(errno);
        return false;
    }
    // Set right after the mount, so that a failure in a later step still gets /run unmounted by
    // stop().
    run_mounted_ = true;
    // systemd's libraries and tools take this directory as the sign that systemd runs the system,
    // and the fresh tmpfs has just hidden the one that was there.
    bt::make_dirs("/run/systemd/system");
    bt::make_dirs(runtime);
    // A runtime directory has to belong to its user and be closed to others, or programs that use
    // it may refuse it.
    if (chown(runtime.c_str(), uid, gid) != 0 || chmod(runtime.c_str(), 0700) != 0) {
        *why = runtime + ": " + strerror(errno);
        return false;
    }

    // The process id keeps test processes that run at once in separate groups: pid 4321 gives
    // "/bolvi-test-4321.slice".
    const std::string slice = "/bolvi-test-" + std::to_string(getpid()) + ".slice";
    const std::string service = "/user@" + std::to_string(uid) + ".service";
    group = cg2 + slice;
    manager_group_ = group + service;
    // The manager and the tools get sibling groups and the parent holds no process itself, because
    // cgroup v2 does not let a group with enabled resource controllers hold both processes and
    // child groups.
    if (mkdir(group.c_str(), 0755) != 0 || mkdir(manager_group_.c_str(), 0755) != 0 ||
        mkdir((group + "/tools").c_str(), 0755) != 0) {
        *why = group + ": " + strerror(errno);
        return false;
    }
    /* On a hybrid system the manager keeps its units in systemd's legacy
     * hierarchy too: the same groups there, the manager's its own. */
    const std::string legacy = legacy_mount(cg2);
    if (!legacy.empty()) {
        legacy_group_ = legacy + slice;
        if (mkdir(legacy_group_.c_str(), 0755) != 0 || mkdir((legacy_group_ + service).c_str(), 0755) != 0) {
            *why = legacy_group_ + ": " + strerror(errno);
            legacy_group_.clear();
        }
    }
    /* A guard clears up when this process goes, however it goes: it waits
     * for the end of a pipe that only this process holds. */
    int fds[2];
    // O_CLOEXEC drops the pipe from the daemons and tools when they exec. If one of them kept the
    // writing end, the guard would not see the end of the pipe while that program lived.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *why = std::string("pipe: ") + strerror(errno);
        // There is no guard yet to do this, so the groups are removed by hand, children before the
        // parent.
        rmdir((group + "/tools").c_str());
        rmdir(manager_group_.c_str());
        rmdir(group.c_str());
        return false;
    }
    fflush(nullptr);
    // The guard works with its copies of group, legacy_group_ and uid as they are at this moment,
    // so they must be settled before the fork.
    guard_ = fork();
    if (guard_ == 0) {
        // The guard has to give up its own copy of the writing end, or its read would wait for
        // itself for ever. The process group of its own, set next, keeps a Ctrl-C meant for the
        // tests from ending it too.
        close(fds[1]);
        (void)setpgid(0, 0);
        char c;
        // Nothing is ever sent: read blocks until the last writing end closes and then returns 0.
        // Only an interrupted read is tried again.
        while (read(fds[0], &c, 1) != 0 && errno == EINTR) {
        }
        clear_up(group, legacy_group_, uid);
        _exit(0);
    }
    close(fds[0]);
    guard_pipe_ = fds[1];
    if (guard_ < 0) {
        *why = std::string("fork: ") + strerror(errno);
        close(guard_pipe_);
        clear_up(group, legacy_group_, 0);
        return false;
    }
    // Handing over the directory and these files lets the manager make groups below its own and
    // move processes among them. The other control files of the group stay root's.
    for (const char *f : {"", "/cgroup.procs", "/cgroup.subtree_control", "/cgroup.threads"}) {
        const std::string path = manager_group_ + f;
        if (chown(path.c_str(), uid, gid) != 0) {
            *why = path + ": " + strerror(errno);
            return false;
        }
    }
    for (const char *f : {"", "/cgroup.procs", "/tasks"}) {
        const std::string path = legacy_group_ + service + f;
        if (!legacy_group_.empty() && chown(path.c_str(), uid, gid) != 0) {
            *why = path + ": " + strerror(errno);
            return false;
        }
    }

    // The journal comes first because the manager is told to log to it, and the bus before the
    // manager so that its socket is already in the runtime directory.
    if (journal && !start_journal(why))
        return false;
    if (user_bus && !start_bus(why))
        return false;

    fflush(nullptr);
    manager_ = fork();
    if (manager_ == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(126);
        // The child enters its group while it is still root; after setuid it could not move itself
        // out of a group that belongs to root.
        if (!write_text(manager_group_ + "/cgroup.procs", std::to_string(getpid())) ||
            (!legacy_group_.empty() && !write_text(legacy_group_ + service + "/cgroup.procs", std::to_string(getpid()))))
            _exit(125);
        // The order matters: dropping the extra groups and changing the gid need root's rights,
        // which setuid gives up for good.
        if (setsid() < 0 || setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(124);
        /* It writes its log to the journal when there is one, else here. */
        const std::string env[] = {"HOME=" + home, "USER=" + name, "LOGNAME=" + name, "SHELL=/bin/sh",
                                   "PATH=/usr/local/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime,
                                   journal ? "SYSTEMD_LOG_TARGET=journal" : "SYSTEMD_LOG_TARGET=console"};
        // The manager starts with this list alone, so nothing of the tests' own environment, such
        // as a session bus address, reaches it or the units it starts.
        std::vector<char *> envp;
        for (const std::string &e : env)
            if (!e.empty())
                envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        char *argv[] = {const_cast<char *>(systemd_program), const_cast<char *>("--user"), nullptr};
        execve(systemd_program, argv, envp.data());
        _exit(127);
    }
    if (manager_ < 0) {
        *why = std::string("fork: ") + strerror(errno);
        return false;
    }
    // The manager's private socket is taken as the sign that it answers. If it exits before that
    // or 15 seconds pass, its log becomes the reason.
    const bool up = wait_for(
        [](const user_manager *m) { return bt::exists(m->runtime + "/systemd/private"); }, this, manager_, 150);
    if (!up) {
        *why = "systemd --user did not start: " + bt::read_file(log);
        return false;
    }
    return true;
}

// A machine without dbus-daemon is no failure: bus_missing records it and start() goes on. The
// daemon's pid is not kept, so it ends when the guard clears the groups and the user's processes.
bool user_manager::start_bus(std::string *why)
{
    constexpr const char *daemon = "/usr/bin/dbus-daemon";
    if (access(daemon, X_OK) != 0) {
        bus_missing = std::string(daemon) + " is not installed";
        return true;
    }
    const std::string address = "unix:path=" + runtime + "/bus";
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(126);
        // The bus goes in the tools' group, not the manager's, so that it is no part of what the
        // manager looks after.
        if (!write_text(group + "/tools/cgroup.procs", std::to_string(getpid())))
            _exit(125);
        if (setsid() < 0 || setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(124);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        execl(daemon, daemon, "--session", "--nofork", "--nopidfile", ("--address=" + address).c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        *why = std::string("fork: ") + strerror(errno);
        return false;
    }
    const bool up =
        wait_for([](const user_manager *m) { return bt::exists(m->runtime + "/bus"); }, this, pid, 100);
    if (!up) {
        *why = "dbus-daemon did not start: " + bt::read_file(log);
        return false;
    }
    return true;
}

// Unlike the bus, a journal that was asked for and can't be had makes start() fail.
bool user_manager::start_journal(std::string *why)
{
    constexpr const char *journald = "/usr/lib/systemd/systemd-journald";
    if (access(journald, X_OK) != 0) {
        *why = std::string(journald) + " is not here";
        return false;
    }
    /* Never the machine's journal: only /run's tmpfs, and a tmpfs of the
     * namespace's own where the persistent one would be. */
    if (bt::exists("/var/log/journal") &&
        mount("tmpfs", "/var/log/journal", "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755") != 0) {
        *why = std::string("no tmpfs over /var/log/journal: ") + strerror(errno);
        return false;
    }
    // Reached only if the directory was absent or the mount over it worked, so its existence tells
    // stop() whether there is something to unmount.
    journal_mounted_ = bt::exists("/var/log/journal");
    // journald stays root and would not be found by the test user's uid; being in a group below
    // the test's own is what lets the guard find it.
    bt::make_dirs(group + "/journal");
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(126);
        if (!write_text(group + "/journal/cgroup.procs", std::to_string(getpid())))
            _exit(125);
        (void)setsid();
        execl(journald, journald, static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        *why = std::string("fork: ") + strerror(errno);
        return false;
    }
    // Stored before the wait, so that stop() also ends a journald that started but did not get
    // ready.
    journald_ = pid;
    const bool up = wait_for([](const user_manager *) { return bt::exists("/run/systemd/journal/stdout"); }, this,
                             pid, 100);
    if (!up) {
        *why = "systemd-journald did not start: " + bt::read_file(log);
        return false;
    }
    /* Its files on /var/log/journal (the tmpfs), where it gives each user
     * a file of their own (user-UID.journal), which the user may read. */
    fflush(nullptr);
    const pid_t flush = fork();
    if (flush == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(126);
        execlp("journalctl", "journalctl", "--flush", static_cast<char *>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    // The flush must have ended before the permissions below are set, since it is what creates the
    // directories and files they concern.
    if (flush < 0 || waitpid(flush, &wstatus, 0) != flush || exit_status(wstatus) != 0) {
        *why = "journalctl --flush failed: " + bt::read_file(log);
        return false;
    }
    (void)chmod("/var/log/journal", 0755);
    // The directories are opened so that the user can reach a journal file; the modes of the files
    // themselves are left as journald set them.
    for (const std::string &d : bt::list_dir("/var/log/journal"))
        (void)chmod(("/var/log/journal/" + d).c_str(), 0755);
    return true;
}

// Can be called again, as the destructor does after an explicit stop: each part resets its pid or
// flag when it is done. The manager goes before journald so that its last messages still have a
// reader.
void user_manager::stop()
{
    if (manager_ > 0) {
        kill(manager_, SIGTERM);
        // SIGTERM gets about 5 seconds, 50 looks a tenth apart, before SIGKILL.
        for (int i = 0; i < 50 && waitpid(manager_, nullptr, WNOHANG) != manager_; i++)
            usleep(100 * 1000);
        kill(manager_, SIGKILL);
        (void)waitpid(manager_, nullptr, 0);
        manager_ = -1;
    }
    if (journald_ > 0) {
        kill(journald_, SIGTERM);
        for (int i = 0; i < 50 && waitpid(journald_, nullptr, WNOHANG) != journald_; i++)
            usleep(100 * 1000);
        kill(journald_, SIGKILL);
        (void)waitpid(journald_, nullptr, 0);
        journald_ = -1;
    }
    // MNT_DETACH takes the mount out of the tree at once even if a process still has files open on
    // it.
    if (journal_mounted_) {
        (void)umount2("/var/log/journal", MNT_DETACH);
        journal_mounted_ = false;
    }
    // Waiting for the guard matters as much as closing the pipe: the check below would otherwise
    // look at groups that are still being removed.
    if (guard_ > 0) {
        /* The guard sees the pipe's end, and clears up. */
        close(guard_pipe_);
        (void)waitpid(guard_, nullptr, 0);
        guard_ = -1;
    }
    // A group still here held a process through the guard's rounds of killing, or its removal
    // failed, and the test is failed for it.
    for (const std::string &g : {group, legacy_group_})
        if (!g.empty() && bt::exists(g))
            ADD_FAILURE() << "the control group " << g << " could not be removed";
    if (run_mounted_) {
        (void)umount2("/run", MNT_DETACH);
        run_mounted_ = false;
    }
}

user_manager::~user_manager()
{
    stop();
}

// Works like run_program, but the child joins the tools' group and becomes the test user before
// execv. Setup failures show as status 126 (output), 125 (group) or 124 (ids), and 127 means execv
// failed.
run_result user_manager::run(std::vector<std::string> args,
                             const std::vector<std::pair<std::string, std::string>> &env) const
{
    bt::TempDir out_dir;
    const std::string out = out_dir / "out", err = out_dir / "err";
    std::vector<char *> argv = tool_argv(args);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened while the child is still root, since the files lie in a folder the test user may
        // have no right to enter.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        if (!write_text(group + "/tools/cgroup.procs", std::to_string(getpid())))
            _exit(125);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("USER", name.c_str(), 1);
        // Values from the session that runs the tests are taken out, so that the tool finds the
        // bus and the desktop only by what the test sets.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("XDG_CURRENT_DESKTOP");
        unsetenv("XDG_CONFIG_DIRS");
        // Comes after the defaults, so a pair here replaces them: XDG_CONFIG_HOME in env wins over
        // the one above. The loop's name hides the member of that name, which was used for USER
        // before it.
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(124);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {exit_status(wstatus), bt::read_file(out), bt::read_file(err)};
}

// The file is written by root and then given to the user, so that the tool finds an entry its own
// user owns and can change.
void user_manager::write_entry(const std::string &file, const std::string &text) const
{
    const std::string path = autostart + "/" + file;
    bt::write_file(path, text);
    if (chown(path.c_str(), uid, gid) != 0)
        ADD_FAILURE() << path << ": " << strerror(errno);
}

// Makes the manager run its generators and read its units again, which is how entries written
// after start() reach it. A failure also fails the test, with the log in the message.
bool user_manager::reload() const
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Output is appended to the manager's log, so what systemctl says stands beside the
        // manager's own messages.
        const int null = open(log.c_str(), O_WRONLY | O_APPEND);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(126);
        if (!write_text(group + "/tools/cgroup.procs", std::to_string(getpid())))
            _exit(125);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(124);
        execlp("systemctl", "systemctl", "--user", "daemon-reload", static_cast<char *>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (exit_status(wstatus) != 0)
        ADD_FAILURE() << "systemctl --user daemon-reload: " << exit_status(wstatus) << "\n" << bt::read_file(log);
    return exit_status(wstatus) == 0;
}

// The kernel keeps only the first 15 characters of a process name, so a longer one must be given
// cut: "desktop-file-validate" is found as "desktop-file-va".
bool user_manager::user_runs(const std::string &comm) const
{
    for (pid_t pid : processes_of(uid)) {
        std::string c = bt::read_file("/proc/" + std::to_string(pid) + "/comm");
        // The kernel ends the name with a newline, which would make the comparison fail.
        while (!c.empty() && c.back() == '\n')
            c.pop_back();
        if (c == comm)
            return true;
    }
    return false;
}
