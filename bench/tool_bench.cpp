/* SPDX-License-Identifier: MIT */
/*
 * bolvi_tool_bench: the `bolvi` command as whole processes, set beside a
 * host of the library that calls bolvi_list() once and prints the text
 * (bolvi_list_host, list_host.c).
 *
 * Everything runs in a private mount namespace of this process (as root, or
 * in a user namespace of its own otherwise), so no figure reads or writes
 * this machine's own entries:
 *   - the sets live on a tmpfs of the namespace's own, mounted on a fresh
 *     directory under BOLVI_BENCH_DIR, $TMPDIR or /tmp, gone when the
 *     process ends;
 *   - "/etc/xdg/autostart" and "/etc/autostart" are hidden under empty
 *     tmpfs mounts (the walk figure puts its one system entry there);
 *   - the real user's autostart directories are hidden under empty
 *     read-only tmpfs mounts, and HOME and XDG_CONFIG_HOME point into the
 *     tmpfs;
 *   - the corpus is read in place, bind-mounted read-only as a set's user
 *     directory.
 * Every process runs with the same fixed environment (PATH, LANG,
 * XDG_CURRENT_DESKTOP, HOME, XDG_CONFIG_HOME and nothing else).
 *
 * Sets: generated entries (generate.cpp) for each size (default 10, 100,
 * 1000, 10000 and 100000), the corpus's files ("corpus") and the corpus's
 * files that packages keep as autostart entries ("corpus autostart", the
 * files its MANIFEST.tsv marks autostart-dir).
 *
 * Figures, each against the host:
 *   1. Time, spawn to reaped, standard output on /dev/null: interleaved
 *      rounds, each running the host and the three commands (`bolvi list`,
 *      `bolvi list --json`, `bolvi list --starts`) once, in an order that
 *      turns by one each round; the ratio is command / host within a round,
 *      given as the median with its p10-p90 and min-max spread. Rounds per
 *      set: as many as fit the time budget, between a least and a most.
 *      Target: within 1.5x at every size.
 *   2. Maximum resident set (wait4's rusage, through bolvi_max_rss, a small
 *      launcher, max_rss.c) of one run of each; the first round, which also
 *      warms the caches. Target: at most 2x at 100000 entries.
 *   3. System calls (strace -f -c) of one run of `bolvi list` and of
 *      `bolvi list --starts` against the host's, per entry, the start of
 *      the process included; and what each further entry costs, from the
 *      two largest generated sets counted. Target: at most the host's plus
 *      one per entry.
 *   4. Walks of the autostart directories by `bolvi disable --user NAME`,
 *      a system entry switched for the user, so that a user copy is made
 *      (strace -f -y), over each generated set as the user directory: a
 *      walk is the first getdents64 on a descriptor of the directory after
 *      it was opened or rewound. Target: at most 2 walks of each directory.
 * A target not met is printed as such; it never fails the run. Only the
 * command line of the tool is relied on (and exit status 0, and for the
 * switch that a file was made in the user directory), never what it
 * prints. Without a private mount namespace nothing is measured, and the
 * run says why.
 *
 * Options: --sizes=10,100,... ; --rounds=MIN:MAX the least and most rounds
 * of a set (default 5:101); --budget=SECONDS the time a set's rounds may
 * take (default 15); --strace-max=N the largest set counted under strace
 * (default 10000); --full: 21:101 rounds, a 120 s budget and every set
 * under strace (the other options change what it sets, wherever they
 * stand); --corpus=DIR, --no-corpus. Environment: BOLVI_BENCH_DIR,
 * BOLVI_BENCH_CORPUS, BOLVI_BENCH_SUMMARY=FILE (appends summary rows).
 */
#include "generate.h"
#include "rounds.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <pwd.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#ifndef BOLVI_BENCH_CORPUS_DEFAULT
#define BOLVI_BENCH_CORPUS_DEFAULT ""
#endif

namespace {

constexpr const char xdg_autostart[] = "/etc/xdg/autostart";
constexpr const char etc_autostart[] = "/etc/autostart";
constexpr const char fixed_path[] = "/usr/local/bin:/usr/bin:/bin";
constexpr const char fixed_desktop[] = "GNOME";
constexpr const char system_entry_file[] = "bolvi-bench-system.desktop";
constexpr const char system_entry_name[] = "Bolvi Bench System Entry";
constexpr const char system_entry_text[] = "[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Bolvi Bench System Entry\n"
                                           "Comment=A system entry of the benchmark's own\n"
                                           "Exec=/usr/bin/true --bolvi-bench\n"
                                           "Terminal=false\n";

constexpr double time_target = 1.5;
constexpr double rss_target = 2.0;
constexpr int rss_target_entries = 100000;
constexpr double syscall_target = 1.0; /* more per entry than the host */
constexpr int walk_target = 2;

/* The host, then the three commands measured against it. */
struct command {
    const char *label;
    std::vector<std::string> args;
};
const command commands[] = {
    {"host", {}},
    {"bolvi list", {"list"}},
    {"bolvi list --json", {"list", "--json"}},
    {"bolvi list --starts", {"list", "--starts"}},
};
constexpr int n_commands = sizeof commands / sizeof commands[0];

struct options {
    std::vector<int> sizes{10, 100, 1000, 10000, 100000};
    int min_rounds = 5;
    int max_rounds = 101;
    double budget_s = 15;
    int strace_max = 10000;
    std::string corpus;
    bool full = false;
};

struct tool_set {
    std::string label;
    std::string config_home, autostart;
    int entries = 0;
    size_t bytes = 0;
    bool generated = false;
    std::vector<std::string> env;
};

/* What one set gave. */
struct set_figures {
    bool ok = false;
    std::string failure;
    int rounds = 0;
    spread ns[n_commands];
    spread ratio[n_commands]; /* [0] unused */
    long rss_kb[n_commands] = {};
};

std::string scratch; /* the private tmpfs */
std::string strace_bin;
FILE *summary = nullptr;
bool system_dir_ours = false; /* /etc/xdg/autostart is a tmpfs of ours */

/* --- Small helpers -------------------------------------------------------- */

void summary_row(const std::string &figure, const std::string &value, const std::string &spread_text,
                 const std::string &target)
{
    if (summary)
        fprintf(summary, "| %s | %s | %s | %s |\n", figure.c_str(), value.c_str(), spread_text.c_str(),
                target.c_str());
}

bool is_dir(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_tmpfs(const std::string &path)
{
    struct statfs fs;
    return statfs(path.c_str(), &fs) == 0 && static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC;
}

dev_t device_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const struct dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool read_file(const std::string &path, std::string *text)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[65536];
    ssize_t n;
    text->clear();
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text->append(buf, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

bool write_file(const std::string &path, const char *text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t len = strlen(text);
    bool ok = write(fd, text, len) == static_cast<ssize_t>(len);
    return close(fd) == 0 && ok;
}

bool write_proc(const char *path, const std::string &text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

size_t count_of(const std::string &text, const char *needle)
{
    size_t n = 0, len = strlen(needle);
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + len))
        n++;
    return n;
}

/* The program's path in this process's PATH, or "". */
std::string find_program(const char *name)
{
    const char *path = getenv("PATH");
    std::string dirs = path && *path ? path : fixed_path;
    for (size_t a = 0; a <= dirs.size();) {
        size_t b = dirs.find(':', a);
        if (b == std::string::npos)
            b = dirs.size();
        std::string candidate = (b > a ? dirs.substr(a, b - a) : ".") + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        a = b + 1;
    }
    return "";
}

std::vector<std::string> argv_of(int c)
{
    std::vector<std::string> argv{c == 0 ? BOLVI_BENCH_LIST_HOST : BOLVI_BENCH_TOOL};
    argv.insert(argv.end(), commands[c].args.begin(), commands[c].args.end());
    return argv;
}

/* --- The private namespace ------------------------------------------------- */

/* Empty on success, else why not. */
std::string enter_namespace()
{
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("no private mount namespace: ") + strerror(errno);
    } else {
        const unsigned uid = geteuid(), gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("not root, and no user namespace: ") + strerror(errno);
        if (!write_proc("/proc/self/setgroups", "deny") ||
            !write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return std::string("can't map this user into its namespace: ") + strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("can't make the mounts private: ") + strerror(errno);
    return "";
}

/* An empty tmpfs over dir, read-only when asked; checked to be one. */
std::string hide(const std::string &dir, bool read_only)
{
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0),
              "size=16m,mode=0755") != 0)
        return "can't hide " + dir + ": " + strerror(errno);
    if (!is_tmpfs(dir) || !names_in(dir).empty())
        return dir + " is not the private tmpfs";
    return "";
}

/* The scratch tmpfs, the system directories and the real user's
 * directories. Empty on success, else why not. */
std::string make_private(const std::string &parent)
{
    std::string tmpl = parent + "/bolvi-tool-bench.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return "cannot create a directory in " + parent + ": " + strerror(errno);
    char real[PATH_MAX];
    if (!realpath(buf.data(), real)) {
        rmdir(buf.data());
        return std::string("realpath: ") + strerror(errno);
    }
    scratch = real;

    /* The real user's directories, as the environment and the password
     * entry name them, before HOME and XDG_CONFIG_HOME change. */
    std::vector<std::string> user_dirs;
    if (const char *c = getenv("XDG_CONFIG_HOME"); c && *c == '/')
        user_dirs.push_back(std::string(c) + "/autostart");
    if (const char *h = getenv("HOME"); h && *h == '/')
        user_dirs.push_back(std::string(h) + "/.config/autostart");
    if (const struct passwd *pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        user_dirs.push_back(std::string(pw->pw_dir) + "/.config/autostart");

    std::string why = enter_namespace();
    if (!why.empty())
        return why;
    if (mount("tmpfs", scratch.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return "can't mount a tmpfs on " + scratch + ": " + strerror(errno);
    if (!is_tmpfs(scratch))
        return scratch + " is not the private tmpfs";

    const dev_t etc = device_of("/etc");
    if (is_dir(xdg_autostart)) {
        why = hide(xdg_autostart, false);
    } else if (is_dir("/etc/xdg")) {
        why = hide("/etc/xdg", false);
        if (why.empty() && mkdir(xdg_autostart, 0755) != 0)
            why = std::string("can't make ") + xdg_autostart + " in the private /etc/xdg: " + strerror(errno);
    } else {
        why = "-"; /* no system directory to put an entry in: listing only */
    }
    if (why.empty())
        system_dir_ours = is_tmpfs(xdg_autostart) && device_of(xdg_autostart) != etc &&
                          names_in(xdg_autostart).empty();
    else if (why != "-")
        return why;
    if (is_dir(etc_autostart)) {
        why = hide(etc_autostart, true);
        if (!why.empty())
            return why;
    }
    for (const std::string &dir : user_dirs) {
        if (dir.compare(0, scratch.size() + 1, scratch + "/") == 0 || !is_dir(dir))
            continue;
        if (is_tmpfs(dir) && names_in(dir).empty())
            continue; /* hidden already */
        why = hide(dir, true);
        if (!why.empty())
            return why;
    }
    if (mkdir((scratch + "/home").c_str(), 0755) != 0)
        return std::string("can't make the home directory: ") + strerror(errno);
    return "";
}

void leave_private()
{
    if (scratch.empty())
        return;
    /* The tmpfs goes with the namespace; only its mount point is left. */
    if (umount2(scratch.c_str(), MNT_DETACH) == 0)
        rmdir(scratch.c_str());
}

/* --- The sets --------------------------------------------------------------- */

std::vector<std::string> env_for(const std::string &config_home)
{
    return {std::string("PATH=") + fixed_path, "HOME=" + scratch + "/home", "XDG_CONFIG_HOME=" + config_home,
            "LANG=C.UTF-8", std::string("XDG_CURRENT_DESKTOP=") + fixed_desktop};
}

bool bind_read_only(const std::string &from, const std::string &to)
{
    return mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, to.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool entry_file(const std::string &dir, const char *name, size_t *size)
{
    size_t len = strlen(name);
    struct stat st;
    if (name[0] == '.' || len < 8 || strcmp(name + len - 8, ".desktop") != 0)
        return false;
    if (stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = static_cast<size_t>(st.st_size);
    return true;
}

/* The whole corpus as a user directory: its folder bind-mounted there. */
bool corpus_set(const std::string &corpus, tool_set *s)
{
    s->label = "corpus";
    s->config_home = scratch + "/corpus";
    s->autostart = s->config_home + "/autostart";
    if (mkdir(s->config_home.c_str(), 0755) != 0 || mkdir(s->autostart.c_str(), 0755) != 0 ||
        !bind_read_only(corpus, s->autostart)) {
        fprintf(stderr, "bolvi_tool_bench: can't mount %s on %s: %s\n", corpus.c_str(), s->autostart.c_str(),
                strerror(errno));
        return false;
    }
    for (const std::string &name : names_in(s->autostart)) {
        size_t size = 0;
        if (entry_file(s->autostart, name.c_str(), &size)) {
            s->entries++;
            s->bytes += size;
        }
    }
    return s->entries > 0;
}

/* The corpus files that packages keep as autostart entries, each
 * bind-mounted over an empty file of the set's user directory. */
bool corpus_autostart_set(const std::string &corpus, tool_set *s)
{
    std::string manifest;
    std::string parent = corpus.substr(0, corpus.find_last_of('/'));
    if (!read_file(parent + "/MANIFEST.tsv", &manifest))
        return false;
    s->label = "corpus autostart";
    s->config_home = scratch + "/corpus-autostart";
    s->autostart = s->config_home + "/autostart";
    if (mkdir(s->config_home.c_str(), 0755) != 0 || mkdir(s->autostart.c_str(), 0755) != 0)
        return false;
    for (size_t a = 0, b; a < manifest.size(); a = b + 1) {
        b = manifest.find('\n', a);
        if (b == std::string::npos)
            b = manifest.size();
        std::string line = manifest.substr(a, b - a);
        size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find("autostart-dir") == std::string::npos)
            continue;
        std::string file = line.substr(0, tab);
        std::string base = file.substr(file.find_last_of('/') + 1);
        size_t size = 0;
        if (!entry_file(corpus, base.c_str(), &size))
            continue;
        std::string to = s->autostart + "/" + base;
        if (!write_file(to, "") || !bind_read_only(corpus + "/" + base, to)) {
            fprintf(stderr, "bolvi_tool_bench: can't mount %s/%s: %s\n", corpus.c_str(), base.c_str(),
                    strerror(errno));
            return false;
        }
        s->entries++;
        s->bytes += size;
    }
    return s->entries > 0;
}

bool make_sets(const options &o, std::vector<tool_set> *sets)
{
    for (int n : o.sizes) {
        tool_set s;
        bench_tree tree;
        s.label = "N=" + std::to_string(n);
        if (!bench_generate(scratch + "/n" + std::to_string(n), n, &tree))
            return false;
        s.config_home = tree.config_home;
        s.autostart = tree.autostart;
        s.entries = tree.count;
        s.bytes = tree.bytes;
        s.generated = true;
        sets->push_back(s);
    }
    if (!o.corpus.empty()) {
        tool_set s;
        if (corpus_set(o.corpus, &s))
            sets->push_back(s);
        tool_set a;
        if (corpus_autostart_set(o.corpus, &a))
            sets->push_back(a);
    }
    for (tool_set &s : *sets)
        s.env = env_for(s.config_home);
    return !sets->empty();
}

/* --- 1 and 2: time and memory ------------------------------------------- */

/* One run of each through the launcher: the maximum resident set, and the
 * caches warmed. Returns the time it took. */
double memory_round(const tool_set &s, set_figures *f)
{
    double t0 = now_ns();
    for (int c = 0; c < n_commands; c++) {
        std::vector<std::string> argv = argv_of(c);
        argv.insert(argv.begin(), BOLVI_BENCH_MAX_RSS);
        std::string out;
        long kb = -1;
        int status = -1;
        if (!run_process(argv, s.env, &out).ok || sscanf(out.c_str(), "%ld %d", &kb, &status) != 2 ||
            status != 0) {
            f->failure = std::string(commands[c].label) + " failed";
            return -1;
        }
        f->rss_kb[c] = kb;
    }
    return now_ns() - t0;
}

set_figures time_set(const options &o, const tool_set &s)
{
    set_figures f;
    /* Each once, its output kept: it must succeed, and the host must list
     * every entry (the tool's output is not read). */
    for (int c = 0; c < n_commands; c++) {
        std::string out;
        if (!run_process(argv_of(c), s.env, &out).ok) {
            f.failure = std::string(commands[c].label) + " failed";
            return f;
        }
        if (c == 0 && count_of(out, "{\"id\":") != static_cast<size_t>(s.entries)) {
            f.failure = "the host listed " + std::to_string(count_of(out, "{\"id\":")) + " entries, not " +
                        std::to_string(s.entries);
            return f;
        }
    }
    double round_ns = memory_round(s, &f);
    if (round_ns < 0)
        return f;
    int rounds = static_cast<int>(o.budget_s * 1e9 / (round_ns > 1 ? round_ns : 1));
    rounds = std::max(o.min_rounds, std::min(o.max_rounds, rounds));

    std::vector<double> ns[n_commands], ratio[n_commands];
    for (int r = 0; r < rounds; r++) {
        double t[n_commands];
        for (int k = 0; k < n_commands; k++) {
            int c = (r + k) % n_commands;
            process_run run = run_process(argv_of(c), s.env, nullptr);
            if (!run.ok) {
                f.failure = std::string(commands[c].label) + " failed in round " + std::to_string(r + 1);
                return f;
            }
            t[c] = run.wall_ns;
        }
        for (int c = 0; c < n_commands; c++) {
            ns[c].push_back(t[c]);
            if (c > 0)
                ratio[c].push_back(t[c] / t[0]);
        }
    }
    for (int c = 0; c < n_commands; c++) {
        f.ns[c] = spread_of(ns[c]);
        f.ratio[c] = spread_of(ratio[c]);
    }
    f.rounds = rounds;
    f.ok = true;
    return f;
}

void time_figures(const options &o, const std::vector<tool_set> &sets, std::vector<set_figures> *figs)
{
    printf("\nThe tool against the host, whole processes (spawn to reaped, output to /dev/null): interleaved "
           "rounds, each running\nthe host and the three commands once in an order that turns by one each "
           "round; the ratio is command / host\nwithin a round, the median of the rounds with the p10-p90 and "
           "min-max of the per-round ratios. Rounds: as many\nas take about %.0f s, at least %d and at most %d. "
           "Target: within %.1fx at every size.\n\n",
           o.budget_s, o.min_rounds, o.max_rounds, time_target);
    printf("| set | entries | rounds | command | ms | host ms | ratio | p10-p90 | min-max | target |\n");
    printf("|---|---:|---:|---|---:|---:|---:|---|---|---|\n");
    fflush(stdout);
    for (const tool_set &s : sets) {
        set_figures f = time_set(o, s);
        figs->push_back(f);
        if (!f.ok) {
            printf("| %s | %d | | failed: %s | | | | | | |\n", s.label.c_str(), s.entries, f.failure.c_str());
            fflush(stdout);
            continue;
        }
        for (int c = 1; c < n_commands; c++) {
            const spread &r = f.ratio[c];
            printf("| %s | %d | %d | %s | %.2f | %.2f | %.2f | %.2f-%.2f | %.2f-%.2f | <= %.1f: %s |\n",
                   s.label.c_str(), s.entries, f.rounds, commands[c].label, f.ns[c].median / 1e6,
                   f.ns[0].median / 1e6, r.median, r.p10, r.p90, r.min, r.max, time_target,
                   verdict(r, time_target).c_str());
        }
        fflush(stdout);
    }
    for (int c = 1; c < n_commands; c++) {
        double worst = -1;
        std::string at, all;
        bool failed = false, met = true;
        for (size_t i = 0; i < sets.size(); i++) {
            const set_figures &f = (*figs)[i];
            if (!f.ok) {
                failed = true;
                continue;
            }
            const spread &r = f.ratio[c];
            all += (all.empty() ? "" : ", ") + sets[i].label + " " + fmt("%.2f", r.median);
            met = met && r.median <= time_target;
            if (r.median > worst) {
                worst = r.median;
                at = sets[i].label + " (p10-p90 " + fmt("%.2f", r.p10) + "-" + fmt("%.2f", r.p90) + ")";
            }
        }
        if (worst < 0) {
            summary_row(std::string(commands[c].label) + " / host process, worst set", "failed", "-",
                        "<= 1.5 at every size: not measured");
            continue;
        }
        summary_row(std::string(commands[c].label) + " / host process, worst set", fmt("%.2f", worst),
                    "at " + at + "; " + all,
                    "<= 1.5 at every size: " +
                        std::string(failed ? "not measured at every size" : met ? "met (median)" : "not met"));
    }
}

void memory_figures(const std::vector<tool_set> &sets, const std::vector<set_figures> &figs)
{
    printf("\nMaximum resident set of one run of each (wait4's rusage through bolvi_max_rss, which adds about "
           "a megabyte to\nevery figure). Target: at most %.1fx the host's at %d entries.\n\n",
           rss_target, rss_target_entries);
    printf("| set | entries | host KiB | command | KiB | ratio | target |\n");
    printf("|---|---:|---:|---|---:|---:|---|\n");
    bool seen_target = false;
    for (size_t i = 0; i < sets.size(); i++) {
        const tool_set &s = sets[i];
        const set_figures &f = figs[i];
        if (f.rss_kb[0] <= 0) {
            printf("| %s | %d | failed | | | | |\n", s.label.c_str(), s.entries);
            continue;
        }
        bool targeted = s.generated && s.entries == rss_target_entries;
        for (int c = 1; c < n_commands; c++) {
            double ratio = static_cast<double>(f.rss_kb[c]) / static_cast<double>(f.rss_kb[0]);
            std::string target =
                targeted ? fmt("<= %.1f: ", rss_target) + (ratio <= rss_target ? "met" : "not met") : "-";
            printf("| %s | %d | %ld | %s | %ld | %.2f | %s |\n", s.label.c_str(), s.entries, f.rss_kb[0],
                   commands[c].label, f.rss_kb[c], ratio, target.c_str());
            if (targeted)
                summary_row("max RSS, " + std::string(commands[c].label) + " / host process, " + s.label,
                            fmt("%.2f", ratio),
                            std::to_string(f.rss_kb[c]) + " vs " + std::to_string(f.rss_kb[0]) + " KiB", target);
        }
        seen_target = seen_target || targeted;
    }
    if (!seen_target)
        summary_row("max RSS, bolvi list / host process", "not measured",
                    "no set of " + std::to_string(rss_target_entries) + " entries", "<= 2.0");
    fflush(stdout);
}

/* --- 3: system calls ------------------------------------------------------ */

struct call_count {
    bool ok = false;
    double total = 0;
    std::map<std::string, double> by_name;
};

/* strace -f -c of one run; its table parsed ("% time seconds usecs/call
 * calls [errors] syscall", then a "total" row). */
call_count count_calls(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    call_count cc;
    const std::string file = scratch + "/strace-c.txt";
    std::vector<std::string> a{strace_bin, "-f", "-c", "-o", file, "--"};
    a.insert(a.end(), argv.begin(), argv.end());
    if (!run_process(a, env, nullptr).ok)
        return cc;
    std::string text;
    if (!read_file(file, &text))
        return cc;
    unlink(file.c_str());
    for (size_t p = 0, q; p < text.size(); p = q + 1) {
        q = text.find('\n', p);
        if (q == std::string::npos)
            q = text.size();
        std::vector<std::string> fields;
        const std::string line = text.substr(p, q - p);
        for (size_t i = 0; i < line.size();) {
            size_t j = line.find_first_not_of(' ', i);
            if (j == std::string::npos)
                break;
            size_t k = line.find(' ', j);
            if (k == std::string::npos)
                k = line.size();
            fields.push_back(line.substr(j, k - j));
            i = k;
        }
        if (fields.size() < 5 || !(fields[0][0] >= '0' && fields[0][0] <= '9'))
            continue;
        double calls = strtod(fields[3].c_str(), nullptr);
        if (fields.back() == "total")
            cc.total = calls;
        else
            cc.by_name[fields.back()] += calls;
    }
    cc.ok = cc.total > 0;
    return cc;
}

/* The calls that make up most of the difference, per entry. */
std::string excess_by_call(const call_count &tool, const call_count &host, int entries)
{
    std::vector<std::pair<double, std::string>> diff;
    std::set<std::string> names;
    for (const auto &kv : tool.by_name)
        names.insert(kv.first);
    for (const auto &kv : host.by_name)
        names.insert(kv.first);
    for (const std::string &n : names) {
        auto t = tool.by_name.find(n), h = host.by_name.find(n);
        double d = (t == tool.by_name.end() ? 0 : t->second) - (h == host.by_name.end() ? 0 : h->second);
        if (d != 0)
            diff.push_back({d, n});
    }
    std::sort(diff.begin(), diff.end(), [](const auto &a, const auto &b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    std::string text;
    for (size_t i = 0; i < diff.size() && i < 5; i++) {
        if (diff[i].first <= 0)
            break;
        text += (text.empty() ? "" : ", ") + diff[i].second + " +" + fmt("%.2f", diff[i].first / entries);
    }
    return text.empty() ? "-" : text;
}

void syscall_figures(const options &o, const std::vector<tool_set> &sets)
{
    printf("\nSystem calls per entry of the whole process (strace -f -c, one run each), against the host's. "
           "Target: at most\nthe host's plus %.0f per entry.\n\n",
           syscall_target);
    if (strace_bin.empty()) {
        printf("Not measured: strace is not installed (apt-get install strace).\n");
        summary_row("system calls per entry, bolvi list - host", "not measured", "strace is not installed",
                    "<= +1 per entry");
        return;
    }
    printf("| set | entries | host calls | host /entry | command | calls | /entry | more /entry | target | "
           "most of the difference, per entry |\n");
    printf("|---|---:|---:|---:|---|---:|---:|---:|---|---|\n");
    fflush(stdout);
    const int measured[] = {1, 3}; /* list, list --starts */
    double worst[n_commands];
    std::string worst_at[n_commands];
    bool failed[n_commands] = {};
    for (double &w : worst)
        w = -1e9;
    /* The generated sets' totals, for the calls per entry beyond what any
     * run of the process makes: (entries, calls) of the host and each. */
    std::vector<std::pair<int, double>> totals[n_commands];
    for (const tool_set &s : sets) {
        if (s.entries > o.strace_max)
            continue;
        call_count host = count_calls(argv_of(0), s.env);
        if (host.ok && s.generated)
            totals[0].push_back({s.entries, host.total});
        if (!host.ok) {
            printf("| %s | %d | failed | | | | | | | |\n", s.label.c_str(), s.entries);
            continue;
        }
        for (int c : measured) {
            call_count tool = count_calls(argv_of(c), s.env);
            if (!tool.ok) {
                printf("| %s | %d | %.0f | %.2f | %s | failed | | | | |\n", s.label.c_str(), s.entries, host.total,
                       host.total / s.entries, commands[c].label);
                failed[c] = true;
                continue;
            }
            if (s.generated)
                totals[c].push_back({s.entries, tool.total});
            double more = (tool.total - host.total) / s.entries;
            printf("| %s | %d | %.0f | %.2f | %s | %.0f | %.2f | %+.2f | <= +%.0f: %s | %s |\n", s.label.c_str(),
                   s.entries, host.total, host.total / s.entries, commands[c].label, tool.total,
                   tool.total / s.entries, more, syscall_target, more <= syscall_target ? "met" : "not met",
                   excess_by_call(tool, host, s.entries).c_str());
            fflush(stdout);
            if (more > worst[c]) {
                worst[c] = more;
                worst_at[c] = s.label + ": " + fmt("%.2f", tool.total / s.entries) + " vs " +
                              fmt("%.2f", host.total / s.entries) + " per entry";
            }
        }
    }
    /* The slope between the two largest generated sets: the calls each
     * further entry costs, the start of the process left out. */
    for (auto &t : totals)
        std::sort(t.begin(), t.end());
    auto slope = [&](int c, double *per) {
        const auto &t = totals[c], &h = totals[0];
        if (t.size() < 2 || h.size() < 2 || t[t.size() - 2].first != h[h.size() - 2].first ||
            t.back().first != h.back().first)
            return false;
        *per = (t.back().second - t[t.size() - 2].second) / (t.back().first - t[t.size() - 2].first);
        return true;
    };
    std::string slope_text[n_commands];
    double host_slope = 0;
    if (slope(0, &host_slope)) {
        const std::string span = "N=" + std::to_string(totals[0][totals[0].size() - 2].first) + " to N=" +
                                 std::to_string(totals[0].back().first);
        printf("\nEach further entry, from %s (the start of the process left out): the host %.2f calls", span.c_str(),
               host_slope);
        for (int c : measured) {
            double per;
            if (!slope(c, &per))
                continue;
            printf(", %s %.2f (%+.2f)", commands[c].label, per, per - host_slope);
            slope_text[c] = "; each further entry (" + span + ") " + fmt("%+.2f", per - host_slope);
        }
        printf(".\n");
    }
    for (int c : measured) {
        if (worst[c] < -1e8) {
            summary_row("system calls per entry, " + std::string(commands[c].label) + " - host", "not measured",
                        "-", "<= +1 per entry");
            continue;
        }
        summary_row("system calls per entry, " + std::string(commands[c].label) + " - host, worst set",
                    fmt("%+.2f", worst[c]), worst_at[c] + slope_text[c],
                    "<= +1 per entry: " + std::string(failed[c]                     ? "not measured at every size"
                                                      : worst[c] <= syscall_target ? "met"
                                                                                   : "not met"));
    }
}

/* --- 4: walks of the directories by disable --user -------------------------- */

struct walk_count {
    int walks = 0;
    int getdents = 0;
    int opens = 0;
};

/* "3</some/dir>" at the start of s: the descriptor and its path. */
bool fd_with_path(const std::string &s, long *fd, std::string *path)
{
    char *end;
    *fd = strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '<')
        return false;
    size_t close = s.find(">", static_cast<size_t>(end - s.c_str()));
    if (close == std::string::npos)
        return false;
    *path = s.substr(static_cast<size_t>(end - s.c_str()) + 1, close - static_cast<size_t>(end - s.c_str()) - 1);
    return true;
}

/* Reads a strace -f -y trace: per directory, its walks, its getdents64
 * calls and the descriptors opened on it; and every call made. */
std::map<std::string, walk_count> count_walks(const std::string &text, const std::vector<std::string> &dirs,
                                              int *calls)
{
    std::map<std::string, walk_count> counts;
    std::map<std::pair<long, long>, bool> fresh; /* (pid, fd) -> not yet read since opened or rewound */
    *calls = 0;
    for (size_t p = 0, q; p < text.size(); p = q + 1) {
        q = text.find('\n', p);
        if (q == std::string::npos)
            q = text.size();
        const std::string line = text.substr(p, q - p);
        char *end;
        long pid = strtol(line.c_str(), &end, 10);
        size_t at = static_cast<size_t>(end - line.c_str());
        while (at < line.size() && line[at] == ' ')
            at++;
        size_t paren = line.find('(', at);
        if (paren == std::string::npos || line.compare(at, 4, "<...") == 0 || line[at] == '-' || line[at] == '+')
            continue;
        const std::string name = line.substr(at, paren - at);
        (*calls)++;
        long fd;
        std::string path;
        size_t eq = line.rfind(") = ");
        if (eq != std::string::npos && fd_with_path(line.substr(eq + 4), &fd, &path) &&
            std::find(dirs.begin(), dirs.end(), path) != dirs.end()) {
            counts[path].opens++;
            fresh[{pid, fd}] = true;
        }
        if (!fd_with_path(line.substr(paren + 1), &fd, &path) ||
            std::find(dirs.begin(), dirs.end(), path) == dirs.end())
            continue;
        if (name == "getdents64" || name == "getdents") {
            walk_count &w = counts[path];
            w.getdents++;
            auto it = fresh.find({pid, fd});
            if (it == fresh.end() || it->second) {
                w.walks++;
                fresh[{pid, fd}] = false;
            }
        } else if (name == "lseek" && line.find(", 0, SEEK_SET)", paren) != std::string::npos) {
            fresh[{pid, fd}] = true;
        } else if (name == "close") {
            fresh.erase({pid, fd});
        }
    }
    return counts;
}

void walk_figures(const options &o, const std::vector<tool_set> &sets)
{
    printf("\n`bolvi disable --user \"%s\"`: a system entry (the only one, in %s) switched\n"
           "off for the user, so that a user copy is made in the user directory, which holds the set's entries. "
           "Walks\nof each autostart directory under strace -f -y: a walk is the first getdents64 on a descriptor "
           "of the\ndirectory after it was opened or rewound; opens counts the descriptors opened on it. Target: "
           "at most %d\nwalks of each directory.\n\n",
           system_entry_name, xdg_autostart, walk_target);
    if (strace_bin.empty() || !system_dir_ours) {
        printf("Not measured: %s.\n", strace_bin.empty() ? "strace is not installed" : "no private /etc/xdg/autostart");
        summary_row("walks of the autostart directories, bolvi disable --user", "not measured", "-", "<= 2");
        return;
    }
    printf("| set | user entries | walks: user dir | %s | %s | getdents64: user, system | opens: user, system | "
           "system calls | target |\n",
           xdg_autostart, etc_autostart);
    printf("|---|---:|---:|---:|---:|---|---|---:|---|\n");
    fflush(stdout);
    const std::string system_path = std::string(xdg_autostart) + "/" + system_entry_file;
    int worst = -1;
    std::string worst_at;
    bool failed = false;
    for (const tool_set &s : sets) {
        if (!s.generated || s.entries > o.strace_max)
            continue;
        if (!write_file(system_path, system_entry_text)) {
            printf("| %s | %d | failed: can't write %s | | | | | | |\n", s.label.c_str(), s.entries,
                   system_path.c_str());
            failed = true;
            continue;
        }
        const std::vector<std::string> before = names_in(s.autostart);
        const std::string trace = scratch + "/walks.trace";
        std::vector<std::string> a{strace_bin, "-f", "-y", "-qq", "-o", trace, "--",
                                   BOLVI_BENCH_TOOL, "disable", "--user", system_entry_name};
        bool ran = run_process(a, s.env, nullptr).ok;
        std::vector<std::string> after = names_in(s.autostart), made;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(made));
        std::string text, system_after;
        bool traced = read_file(trace, &text);
        bool system_kept = read_file(system_path, &system_after) && system_after == system_entry_text;
        /* Put the set back as it was: only names that were not there. */
        for (const std::string &n : made)
            unlink((s.autostart + "/" + n).c_str());
        unlink(trace.c_str());
        unlink(system_path.c_str());
        std::string why = !ran            ? "the command failed"
                          : made.empty()  ? "no user copy was made"
                          : !system_kept  ? "the system entry was changed"
                          : !traced       ? "no trace"
                                          : "";
        if (!why.empty()) {
            printf("| %s | %d | failed: %s | | | | | | |\n", s.label.c_str(), s.entries, why.c_str());
            failed = true;
            continue;
        }
        int calls = 0;
        std::map<std::string, walk_count> w = count_walks(text, {s.autostart, xdg_autostart, etc_autostart}, &calls);
        const walk_count &u = w[s.autostart], &x = w[xdg_autostart], &e = w[etc_autostart];
        int most = std::max(u.walks, std::max(x.walks, e.walks));
        printf("| %s | %d | %d | %d | %d | %d, %d | %d, %d | %d | <= %d each: %s |\n", s.label.c_str(), s.entries,
               u.walks, x.walks, e.walks, u.getdents, x.getdents + e.getdents, u.opens, x.opens + e.opens, calls,
               walk_target, most <= walk_target ? "met" : "not met");
        fflush(stdout);
        if (most > worst) {
            worst = most;
            worst_at = s.label + ": user dir " + std::to_string(u.walks) + ", " + xdg_autostart + " " +
                       std::to_string(x.walks) + ", " + etc_autostart + " " + std::to_string(e.walks) + "; " +
                       std::to_string(calls) + " system calls";
        }
    }
    if (worst < 0) {
        summary_row("walks of the autostart directories, bolvi disable --user", "failed", "-", "<= 2");
        return;
    }
    summary_row("most walks of one autostart directory, bolvi disable --user, worst set", std::to_string(worst),
                worst_at,
                "<= 2 each: " + std::string(failed ? "not measured at every size" : worst <= walk_target ? "met" : "not met"));
}

/* --- Setting up -------------------------------------------------------------- */

std::string default_corpus()
{
    const char *env = getenv("BOLVI_BENCH_CORPUS");
    std::string dir = env && *env ? env : BOLVI_BENCH_CORPUS_DEFAULT;
    char real[PATH_MAX];
    return !dir.empty() && is_dir(dir) && realpath(dir.c_str(), real) ? real : "";
}

void describe(const std::vector<tool_set> &sets)
{
    const bool corpus = std::any_of(sets.begin(), sets.end(), [](const tool_set &s) { return !s.generated; });
    printf("Sets on a private tmpfs (XDG_CONFIG_HOME=%s/<set>), in a private mount namespace\n"
           "with %s and %s hidden under empty tmpfs mounts.%s\n"
           "Every process runs with PATH=%s, LANG=C.UTF-8, XDG_CURRENT_DESKTOP=%s,\n"
           "HOME and XDG_CONFIG_HOME, and nothing else in its environment.\n",
           scratch.c_str(), xdg_autostart, etc_autostart,
           corpus ? " The corpus is read in place\n(bind-mounted read-only)." : "", fixed_path, fixed_desktop);
    for (const tool_set &s : sets)
        printf("  %-17s %7d files, %10zu bytes\n", s.label.c_str(), s.entries, s.bytes);
    fflush(stdout);
}

}

int main(int argc, char **argv)
{
    options o;
    o.corpus = default_corpus();
    /* --full first, so that the other options change what it sets. */
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--full") == 0) {
            o.full = true;
            o.min_rounds = 21;
            o.max_rounds = 101;
            o.budget_s = 120;
            o.strace_max = INT_MAX;
        }
    }
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--full") == 0) {
            continue;
        } else if (strncmp(a, "--sizes=", 8) == 0) {
            if (!parse_sizes(a + 8, &o.sizes)) {
                fprintf(stderr, "bolvi_tool_bench: bad --sizes (want e.g. --sizes=10,100)\n");
                return 2;
            }
        } else if (strncmp(a, "--rounds=", 9) == 0) {
            if (sscanf(a + 9, "%d:%d", &o.min_rounds, &o.max_rounds) != 2 || o.min_rounds < 1 ||
                o.max_rounds < o.min_rounds) {
                fprintf(stderr, "bolvi_tool_bench: bad --rounds (want MIN:MAX, e.g. --rounds=5:101)\n");
                return 2;
            }
        } else if (strncmp(a, "--budget=", 9) == 0) {
            o.budget_s = strtod(a + 9, nullptr);
            if (o.budget_s <= 0) {
                fprintf(stderr, "bolvi_tool_bench: bad --budget (seconds)\n");
                return 2;
            }
        } else if (strncmp(a, "--strace-max=", 13) == 0) {
            o.strace_max = atoi(a + 13);
        } else if (strncmp(a, "--corpus=", 9) == 0) {
            char real[PATH_MAX];
            o.corpus = realpath(a + 9, real) ? real : "";
        } else if (strcmp(a, "--no-corpus") == 0) {
            o.corpus.clear();
        } else {
            fprintf(stderr, "usage: %s [--sizes=N,...] [--rounds=MIN:MAX] [--budget=SECONDS] [--strace-max=N] "
                            "[--full] [--corpus=DIR | --no-corpus]\n",
                    argv[0]);
            return 2;
        }
    }
    if (const char *path = getenv("BOLVI_BENCH_SUMMARY"); path && *path) {
        summary = fopen(path, "ae");
        if (!summary)
            fprintf(stderr, "bolvi_tool_bench: cannot open %s: %s\n", path, strerror(errno));
    }
    strace_bin = find_program("strace");

    printf("\nThe bolvi command: `bolvi list`, `bolvi list --json` and `bolvi list --starts` as whole processes "
           "against\nbolvi_list_host, a C host that calls bolvi_list() once and prints the text; "
           "`bolvi disable --user` for its walks.\n\n");
    const char *parent = getenv("BOLVI_BENCH_DIR");
    if (!parent || !*parent)
        parent = getenv("TMPDIR");
    if (!parent || !*parent)
        parent = "/tmp";
    double t0 = now_ns();
    std::string why = make_private(parent);
    if (!why.empty()) {
        printf("Not measured: %s.\n", why.c_str());
        summary_row("the bolvi command against the host", "not measured", why, "-");
        leave_private();
        if (summary)
            fclose(summary);
        return 0;
    }
    std::vector<tool_set> sets;
    bool ok = make_sets(o, &sets);
    if (ok) {
        if (o.corpus.empty())
            printf("No corpus directory: the corpus sets are left out (--corpus=DIR or BOLVI_BENCH_CORPUS).\n");
        describe(sets);
        std::vector<set_figures> figs;
        time_figures(o, sets, &figs);
        memory_figures(sets, figs);
        syscall_figures(o, sets);
        walk_figures(o, sets);
        printf("\nThe bolvi command's figures took %.0f s%s.\n", (now_ns() - t0) / 1e9,
               o.full ? " (--full)" : "; --full (make bench BENCH_FULL=1) runs more rounds and strace at every size");
    }
    leave_private();
    if (summary)
        fclose(summary);
    return ok ? 0 : 1;
}
