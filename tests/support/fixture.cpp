/* SPDX-License-Identifier: MIT */
#include "support/fixture.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <csignal>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <sstream>
#include <utility>
#include <vector>

#ifndef OVERLAYFS_SUPER_MAGIC
#define OVERLAYFS_SUPER_MAGIC 0x794c7630
#endif
#ifndef TMPFS_MAGIC
#define TMPFS_MAGIC 0x01021994
#endif

namespace bt {

const unsigned nobody_uid = 65534;
const unsigned nobody_gid = 65534;

TempDir::TempDir()
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/bolvi-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        abort();
    path_ = buf.data();
}

TempDir::~TempDir()
{
    remove_tree(path_);
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name)
{
    const char *old = getenv(name);
    had_ = old != nullptr;
    if (had_)
        old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

void write_file(const std::string &path, const std::string &content, unsigned mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    chmod(path.c_str(), mode);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string &path)
{
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
    }
}

static int remove_one(const char *p, const struct stat *, int, struct FTW *)
{
    remove(p);
    return 0;
}

void remove_tree(const std::string &path)
{
    nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    DIR *d = opendir(path.c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string id_of(const std::string &path)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : path) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char text[32];
    snprintf(text, sizeof text, "xdg:%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::string corpus_dir()
{
#ifdef BOLVI_CORPUS_DIR
    const char *env = getenv("BOLVI_CORPUS_DIR");
    std::string dir = env && *env ? env : BOLVI_CORPUS_DIR;
#else
    const char *env = getenv("BOLVI_CORPUS_DIR");
    std::string dir = env ? env : "";
#endif
    struct stat st;
    if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "";
    return dir;
}

/* The messages of the skips the current test has met so far, joined. */
static std::string skip_messages()
{
    std::string text;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return text;
    const ::testing::TestResult *result = info->result();
    for (int i = 0; i < result->total_part_count(); i++) {
        const ::testing::TestPartResult &part = result->GetTestPartResult(i);
        if (part.skipped() && part.message() && *part.message())
            text += std::string(text.empty() ? "" : "; ") + part.message();
    }
    return text;
}

void in_child(void (*body)(void *), void *arg)
{
    /* Why the child skipped, handed back to be the calling test's reason:
     * in shared memory, which adds no descriptor to those the body sees. */
    constexpr size_t why_size = 4096;
    void *shared = mmap(nullptr, why_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED) << strerror(errno);
    char *why = static_cast<char *>(shared);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        munmap(shared, why_size);
        FAIL() << "fork: " << strerror(errno);
    }
    if (pid == 0) {
        /* Gone with the test, should the test die first. */
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
        body(arg);
        fflush(nullptr);
        if (!::testing::Test::HasFailure() && ::testing::Test::IsSkipped()) {
            snprintf(why, why_size, "%s", skip_messages().c_str());
            _exit(77);
        }
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    const pid_t waited = waitpid(pid, &status, 0);
    const std::string reason(why, strnlen(why, why_size));
    munmap(shared, why_size);
    ASSERT_EQ(waited, pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child died with signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << (reason.empty() ? std::string("skipped in the child (see its output)") : reason);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child reported failures (see above)";
}

/* The capability sets of /proc/self/status, by their names there. */
static bool capability_sets(std::vector<std::pair<std::string, unsigned long long>> *sets)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "Cap") != 0)
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return false;
        sets->emplace_back(line.substr(0, colon), std::strtoull(line.c_str() + colon + 1, nullptr, 16));
    }
    return !sets->empty();
}

std::string drop_capabilities()
{
    int last = 63;
    if (FILE *f = fopen("/proc/sys/kernel/cap_last_cap", "re")) {
        if (fscanf(f, "%d", &last) != 1)
            last = 63;
        fclose(f);
    }
    /* The bounding set first, while CAP_SETPCAP is still held; without it
     * (an ordinary user outside any namespace of its own) it stays. */
    bool bounding = true;
    for (int cap = 0; cap <= last; cap++) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
            if (errno == EPERM) {
                bounding = false;
                break;
            }
            if (errno != EINVAL)
                return std::string("PR_CAPBSET_DROP: ") + strerror(errno);
        }
    }
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return std::string("clearing the ambient capabilities: ") + strerror(errno);
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, data) != 0)
        return std::string("capset: ") + strerror(errno);

    std::vector<std::pair<std::string, unsigned long long>> sets;
    if (!capability_sets(&sets))
        return "no capability sets in /proc/self/status";
    for (const auto &set : sets) {
        if (set.second != 0 && (set.first != "CapBnd" || bounding))
            return set.first + " is still " + std::to_string(set.second);
    }
    return "";
}

namespace {

struct etc_job {
    void (*body)(void *);
    void *arg;
    const char *scratch; /* in_private_etc's own directory, for the child's tmpfs */
    Rights rights;
};

/* Writes text to a file of /proc, whole; false on any failure. */
bool write_proc(const char *path, const std::string &text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

/* For an ordinary user: a user namespace of its own, in which it keeps its
 * uid and gid and holds the capabilities to mount, with a mount namespace
 * owned by it. Empty on success, else why not. */
std::string enter_user_namespace()
{
    const unsigned uid = geteuid(), gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("no user namespace here: ") + strerror(errno);
    if (!write_proc("/proc/self/setgroups", "deny"))
        return std::string("can't deny setgroups in the user namespace: ") + strerror(errno);
    if (!write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n"))
        return std::string("can't map uid ") + std::to_string(uid) + ": " + strerror(errno);
    if (!write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
        return std::string("can't map gid ") + std::to_string(gid) + ": " + strerror(errno);
    if (geteuid() != uid)
        return "the user namespace did not keep uid " + std::to_string(uid);
    return "";
}

bool is_fs(const char *path, unsigned long magic)
{
    struct statfs fs;
    return statfs(path, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == magic;
}

/* Whether path lies in a TempDir: a test's own directory. */
bool in_temp_dir(const std::string &path)
{
    const char *base = getenv("TMPDIR");
    const std::string prefix = std::string(base && *base ? base : "/tmp") + "/bolvi-test-";
    return path.compare(0, prefix.size(), prefix) == 0;
}

/* The user directory of the child. HOME and XDG_CONFIG_HOME, unless a test
 * already pointed them into a TempDir of its own, are set to home and
 * home/.config; the real user's autostart directories they named, and the
 * one of the password entry's home, are each hidden under an empty tmpfs of
 * the child's (checked to be one), so that not even a test that forgets to
 * set its own user directory writes to the real one. Those under /etc are
 * the private overlay's already. */
void private_user_dirs(const std::string &home)
{
    std::vector<std::string> real;
    struct Var {
        const char *name, *suffix;
        std::string value;
    } vars[] = {{"XDG_CONFIG_HOME", "/autostart", home + "/.config"}, {"HOME", "/.config/autostart", home}};
    for (const Var &v : vars) {
        const char *was = getenv(v.name);
        if (was && *was && in_temp_dir(was))
            continue;
        if (was && *was)
            real.push_back(std::string(was) + v.suffix);
        setenv(v.name, v.value.c_str(), 1);
    }
    if (const struct passwd *pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir)
        real.push_back(std::string(pw->pw_dir) + "/.config/autostart");

    for (const std::string &dir : real) {
        struct stat st;
        if (dir.compare(0, 5, "/etc/") == 0 || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (is_fs(dir.c_str(), TMPFS_MAGIC) && list_dir(dir).empty())
            continue; /* hidden already, under another name */
        ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755"), 0)
            << dir << ": " << strerror(errno);
        ASSERT_TRUE(is_fs(dir.c_str(), TMPFS_MAGIC)) << dir << " is not the private tmpfs; refusing to go on";
        ASSERT_TRUE(list_dir(dir).empty()) << dir << " is not empty; refusing to go on";
    }
    make_dirs(home + "/.config");
    ASSERT_TRUE(is_fs(home.c_str(), TMPFS_MAGIC)) << home << " is not on the private tmpfs";
}

/* In the child: make /etc a private overlay, check it is one, then run.
 *
 * As root, the overlay alone does: whatever is written under /etc is copied
 * up into the child's own upper layer. An ordinary user gets the same
 * overlay inside a user namespace of its own, but there the directories of
 * users it does not map (root's /etc/xdg) can't be copied up, so /etc/xdg is
 * a fresh tmpfs of its own on top; /etc itself (the overlay's root, whose
 * upper layer is the child's) takes new files such as /etc/autostart. */
void private_etc_child(void *p)
{
    auto *job = static_cast<etc_job *>(p);
    const bool root = geteuid() == 0;
    struct stat before;
    ASSERT_EQ(stat("/etc", &before), 0);
    if (root) {
        if (unshare(CLONE_NEWNS) != 0)
            GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
    } else {
        const std::string why = enter_user_namespace();
        if (!why.empty())
            GTEST_SKIP() << "not root, and " << why;
    }
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);

    const std::string scratch = job->scratch;
    ASSERT_EQ(mount("tmpfs", scratch.c_str(), "tmpfs", 0, "size=64m,mode=0755"), 0) << strerror(errno);
    ASSERT_TRUE(is_fs(scratch.c_str(), TMPFS_MAGIC)) << scratch << " is not the private tmpfs";
    std::string upper = std::string(scratch) + "/upper", work = std::string(scratch) + "/work";
    ASSERT_EQ(mkdir(upper.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    std::string opts = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
    if (mount("overlay", "/etc", "overlay", 0, opts.c_str()) != 0) {
        const int err = errno;
        if (!root)
            GTEST_SKIP() << "not root, and no overlay over /etc in a user namespace: " << strerror(err);
        FAIL() << "overlay over /etc: " << strerror(err);
    }

    /* Refuse to touch /etc unless it is now our own copy. */
    struct stat after;
    ASSERT_TRUE(is_fs("/etc", OVERLAYFS_SUPER_MAGIC)) << "/etc is not the private overlay; refusing to write to it";
    ASSERT_EQ(stat("/etc", &after), 0);
    ASSERT_NE(after.st_dev, before.st_dev) << "/etc is still the machine's own; refusing to write to it";

    if (!root) {
        struct stat xdg;
        if (stat("/etc/xdg", &xdg) != 0) {
            ASSERT_EQ(mkdir("/etc/xdg", 0755), 0) << strerror(errno);
        }
        ASSERT_EQ(mount("tmpfs", "/etc/xdg", "tmpfs", 0, "size=16m,mode=0755"), 0) << strerror(errno);
        ASSERT_TRUE(is_fs("/etc/xdg", TMPFS_MAGIC)) << "/etc/xdg is not the private tmpfs; refusing to write to it";
        ASSERT_EQ(stat("/etc/xdg", &xdg), 0);
        ASSERT_NE(xdg.st_dev, after.st_dev) << "/etc/xdg is not its own file system; refusing to write to it";
    }

    remove_tree("/etc/xdg/autostart");
    remove_tree("/etc/autostart");
    if (exists("/etc/autostart")) {
        if (!root)
            GTEST_SKIP() << "not root, and this machine's /etc/autostart holds files this user can't remove";
        FAIL() << "/etc/autostart could not be removed from the private /etc";
    }
    make_dirs("/etc/xdg/autostart");
    ASSERT_TRUE(list_dir("/etc/xdg/autostart").empty());

    private_user_dirs(scratch + "/home");
    if (::testing::Test::HasFatalFailure())
        return;
    /* Set up: from here on an ordinary user is no more than itself. */
    if (!root && job->rights == Rights::user) {
        const std::string failed = drop_capabilities();
        ASSERT_EQ(failed, "") << "the sandbox's capabilities could not all be dropped";
    }
    job->body(job->arg);
}

void nobody_child(void *p)
{
    auto *job = static_cast<etc_job *>(p);
    ASSERT_EQ(setgroups(0, nullptr), 0);
    ASSERT_EQ(setgid(nobody_gid), 0);
    ASSERT_EQ(setuid(nobody_uid), 0);
    ASSERT_NE(setuid(0), 0) << "privileges were not dropped";
    job->body(job->arg);
}

void unprivileged_child(void *p)
{
    auto *job = static_cast<etc_job *>(p);
    const std::string failed = drop_capabilities();
    ASSERT_EQ(failed, "") << "the child's capabilities could not all be dropped";
    job->body(job->arg);
}

}

void in_private_etc(void (*body)(void *), void *arg, Rights rights)
{
    /* Made here and removed here once the child is gone: in the child it is
     * the mount point of the private tmpfs. */
    TempDir scratch;
    etc_job job{body, arg, scratch.path().c_str(), rights};
    in_child(private_etc_child, &job);
}

void as_nobody(void (*body)(void *), void *arg)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    etc_job job{body, arg, nullptr, Rights::user};
    in_child(nobody_child, &job);
}

void as_unprivileged(void (*body)(void *), void *arg)
{
    etc_job job{body, arg, nullptr, Rights::user};
    in_child(geteuid() == 0 ? nobody_child : unprivileged_child, &job);
}

unsigned unprivileged_uid()
{
    return geteuid() == 0 ? nobody_uid : geteuid();
}

unsigned unprivileged_gid()
{
    return geteuid() == 0 ? nobody_gid : getegid();
}

}
