/* SPDX-License-Identifier: MIT */
#include "rounds.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Times calls and whole processes on the monotonic clock and reduces the samples to a median with
// its spread. Two callables are run in alternating batches, and each round's two times give one
// ratio, so the ratios are summarised rather than the totals. A batch size can be worked out first
// from a short trial of the callable. Child processes are spawned with an explicit argument list
// and environment and timed until they are reaped. Small helpers filter the environment, word a
// result against its target and parse a list of sizes.
extern char **environ;

namespace {

double at(const std::vector<double> &sorted, double q)
{
    /* Linear interpolation between the closest ranks. */
    double pos = q * static_cast<double>(sorted.size() - 1);
    // With five samples and q = 0.9, pos is 3.6, so the result is 0.4 * sorted[3] + 0.6 *
    // sorted[4]. The input must not be empty, since size() - 1 would wrap; spread_of returns early
    // for that.
    size_t lo = static_cast<size_t>(pos);
    size_t hi = lo + 1 < sorted.size() ? lo + 1 : lo;
    double f = pos - static_cast<double>(lo);
    return sorted[lo] * (1 - f) + sorted[hi] * f;
}

// The pointers borrow the strings' own storage, so `v` must stay alive and unchanged while they
// are used.
std::vector<char *> c_strings(const std::vector<std::string> &v)
{
    std::vector<char *> p;
    for (const std::string &s : v)
        p.push_back(const_cast<char *>(s.c_str()));
    p.push_back(nullptr);
    return p;
}

}

spread spread_of(std::vector<double> v)
{
    spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.count = static_cast<int>(v.size());
    s.median = at(v, 0.5);
    s.p10 = at(v, 0.1);
    s.p90 = at(v, 0.9);
    s.min = v.front();
    s.max = v.back();
    return s;
}

double now_ns()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

namespace {

bool timed_batch(const std::function<bool()> &fn, int batch, double *ns)
{
    double t0 = now_ns();
    for (int i = 0; i < batch; i++) {
        if (!fn())
            return false;
    }
    *ns = (now_ns() - t0) / batch;
    return true;
}

}

paired interleave(const std::function<bool()> &floor, const std::function<bool()> &measured, int rounds,
                  int batch, int warm)
{
    paired p;
    std::vector<double> ratios, f_ns, m_ns;
    for (int r = -warm; r < rounds; r++) {
        double f = 0, m = 0;
        // Adding `warm` keeps the operand non-negative; parity therefore counts from the first
        // warm-up round, not from r = 0.
        bool floor_first = ((r + warm) & 1) == 0;
        bool ok = floor_first ? timed_batch(floor, batch, &f) && timed_batch(measured, batch, &m)
                              : timed_batch(measured, batch, &m) && timed_batch(floor, batch, &f);
        if (!ok)
            return p;
        if (r < 0 || f <= 0)
            continue;
        ratios.push_back(m / f);
        f_ns.push_back(f);
        m_ns.push_back(m);
    }
    p.ratio = spread_of(ratios);
    p.floor_ns = spread_of(f_ns);
    p.measured_ns = spread_of(m_ns);
    p.ok = true;
    return p;
}

int batch_for(const std::function<bool()> &fn, double target_ns, int most)
{
    double ns = 0;
    // The second call's time overwrites the first's, so a slow cold start doesn't shrink the
    // batch.
    if (!timed_batch(fn, 1, &ns) || !timed_batch(fn, 1, &ns) || ns <= 0)
        return 1;
    double k = target_ns / ns;
    if (k < 1)
        return 1;
    // Capped while still a double, so a huge quotient never reaches the int cast.
    return k > most ? most : static_cast<int>(k);
}

process_run run_process(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                        std::string *out)
{
    process_run run;
    int pipe_fd[2] = {-1, -1};
    if (out && pipe2(pipe_fd, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out)
        posix_spawn_file_actions_adddup2(&fa, pipe_fd[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> a = c_strings(argv), e = c_strings(env);
    pid_t pid;
    double t0 = now_ns();
    int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end must go before the read loop, or read would never report end of file.
    if (out)
        close(pipe_fd[1]);
    if (rc != 0) {
        if (out)
            close(pipe_fd[0]);
        return run;
    }
    // Drained before waiting: a child that fills the pipe would block and never exit.
    if (out) {
        char buf[4096];
        ssize_t n;
        while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                out->append(buf, static_cast<size_t>(n));
        }
        close(pipe_fd[0]);
    }
    int status = 0;
    pid_t w;
    do
        w = waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    run.wall_ns = now_ns() - t0;
    run.ok = w == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::vector<std::string> environment_without(const std::vector<std::string> &names)
{
    std::vector<std::string> env;
    for (char **p = environ; *p; p++) {
        bool drop = false;
        for (const std::string &n : names) {
            // The '=' test makes the match whole: "HOME" drops "HOME=/x" but keeps "HOMEPAGE=x".
            if (strncmp(*p, n.c_str(), n.size()) == 0 && (*p)[n.size()] == '=')
                drop = true;
        }
        if (!drop)
            env.push_back(*p);
    }
    return env;
}

std::string fmt(const char *f, double v)
{
    char s[64];
    snprintf(s, sizeof s, f, v);
    return s;
}

std::string verdict(const spread &s, double target)
{
    if (s.median > target)
        return "not met";
    return s.p90 <= target ? "met (p90 too)" : "met (median)";
}

bool parse_sizes(const char *arg, std::vector<int> *sizes)
{
    sizes->clear();
    for (const char *p = arg; *p;) {
        char *end;
        long v = strtol(p, &end, 10);
        // "10,,20" fails here because no digits are consumed, while a trailing comma as in "10,"
        // is accepted.
        if (end == p || v < 1 || v > 1000000)
            return false;
        sizes->push_back(static_cast<int>(v));
        if (*end && *end != ',')
            return false;
        p = *end == ',' ? end + 1 : end;
    }
    return !sizes->empty();
}
