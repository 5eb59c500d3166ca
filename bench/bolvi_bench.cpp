/* SPDX-License-Identifier: MIT */
/*
 * bolvi_bench: the listing and the switch against the floor of their work,
 * the cost of loading the library, and the `bolvi list` process against a
 * minimal one.
 *
 * Sets of entries, each written under a fresh temporary directory with
 * XDG_CONFIG_HOME pointed at the one being measured:
 *   N=10, 100, 1000, 10000   generated entries shaped like real autostart
 *                            files (generate.cpp)
 *   corpus                   the real desktop files of the corpus directory,
 *                            copied into the temporary tree at run time
 * The machine's own system directories ("/etc/xdg/autostart",
 * "/etc/autostart") are read by every listing too, so their entries add to
 * each set; per-entry figures divide by both.
 *
 * Figures:
 *   1. Interleaved rounds (the ratio table): in each round the floor and the
 *      library run one batch each, in alternating order, in this process;
 *      the ratio is library / floor per round, reported as the median with
 *      its p10-p90 and min-max spread. For the listing and the switch.
 *   2. Google Benchmark timings of each call alone (median of repetitions),
 *      for the absolute times; --no-gbench leaves them out.
 *   3. The peak heap of one listing.
 *   4. The load: dlopen(RTLD_NOW) of the built shared object in a fresh
 *      process, against an empty shared object, median of many processes;
 *      and which objects the load brings in.
 *   5. The process: `bolvi list` against bolvi_min_list (min_list.c), in
 *      interleaved rounds, over this machine's own entries and the corpus.
 *
 * The floors (floor.cpp):
 *   listing  walk each directory, open every entry relative to it, read it
 *            into a reused buffer (one read for a file that fits, as the
 *            listing reads it), close, and copy as many output bytes per
 *            entry as the library writes into one buffer
 *   switch   the walk to that entry, reading it to its end, and the calls
 *            of a safe write: temporary file, write, fsync, rename,
 *            directory fsync
 *   switch, whole walk   the same after walking every listing directory to
 *            its end, as finding an entry by its id must (shown beside it)
 *
 * The switch only ever touches an entry this program generated in its own
 * temporary tree: before any switch it checks that the id belongs to that
 * file, to no system entry, and to exactly one entry of the listing, and
 * refuses the switch figures otherwise.
 *
 * Other modes, for callgrind.sh and syscalls.sh:
 *   bolvi_bench --callgrind-list SET [K]    list K times under instrumentation
 *   bolvi_bench --callgrind-floor SET [K]   the listing floor, K times
 *   bolvi_bench --callgrind-macros          "yes" when built with callgrind.h
 * where SET is a number of generated entries or "corpus".
 *
 * Options: --sizes=10,100,... picks the sizes; --rounds=R the listing's
 * rounds (the switch takes as many, the load and the command twice as
 * many); --no-gbench; --corpus=DIR (default BOLVI_BENCH_CORPUS, else the
 * corpus beside the source tree), --no-corpus. Environment:
 * BOLVI_BENCH_DIR is where the temporary tree goes (default $TMPDIR or
 * /tmp), BOLVI_BENCH_KEEP=1 keeps it afterwards, BOLVI_BENCH_SUMMARY=FILE
 * appends the summary rows to FILE.
 */
#include "floor.h"
#include "generate.h"
#include "heap_count.h"
#include "rounds.h"

#include <bolvi.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#ifdef BOLVI_HAVE_CALLGRIND_H
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#ifndef BOLVI_BENCH_CORPUS_DEFAULT
#define BOLVI_BENCH_CORPUS_DEFAULT ""
#endif

namespace {

constexpr const char *system_dirs[] = {"/etc/xdg/autostart", "/etc/autostart"};

/* One set of entries to list (and, when generated, to switch in). */
struct bench_set {
    std::string label;         /* "N=100", "corpus" */
    bench_tree tree;
    size_t out_per_entry = 150; /* the library's output bytes per entry */
    bool switch_ok = false;
    std::string switch_id;      /* the id of tree.middle, checked to be ours */
    std::string switch_refusal; /* why not, when !switch_ok */
};

std::string root;
std::vector<bench_set> sets;
std::vector<std::string> present_system_dirs;
std::set<std::string> system_ids;
int system_entries = 0;
size_t system_largest = 0;
FILE *summary = nullptr;

/* The entry's id, as the library forms it: FNV-1a of the lower-cased path. */
std::string entry_id(const std::string &path)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : path) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    char id[32];
    snprintf(id, sizeof id, "xdg:%016" PRIx64, h);
    return id;
}

bool is_dir(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* Every name in the system directories with its inode, size and change
 * time: taken before and after the run, which must never change them. */
std::string system_snapshot()
{
    std::string snap;
    for (const char *dir : system_dirs) {
        DIR *d = opendir(dir);
        if (!d)
            continue;
        while (const struct dirent *e = readdir(d)) {
            struct stat st;
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            char line[512];
            snprintf(line, sizeof line, "%s/%s %ju %jd %jd.%09ld %jd.%09ld\n", dir, e->d_name,
                     static_cast<uintmax_t>(st.st_ino), static_cast<intmax_t>(st.st_size),
                     static_cast<intmax_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                     static_cast<intmax_t>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
            snap += line;
        }
        closedir(d);
    }
    return snap;
}

/* Counts the listable entries of the system directories, as the listing
 * sees them, and keeps their ids. */
void count_system_entries()
{
    for (const char *dir : system_dirs) {
        if (!is_dir(dir))
            continue;
        present_system_dirs.push_back(dir);
        DIR *d = opendir(dir);
        if (!d)
            continue;
        while (const struct dirent *e = readdir(d)) {
            if (e->d_name[0] != '.')
                system_ids.insert(entry_id(std::string(dir) + "/" + e->d_name));
            if (!floor_is_entry_name(e->d_name))
                continue;
            struct stat st;
            if (fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
                system_entries++;
                if (static_cast<size_t>(st.st_size) > system_largest)
                    system_largest = static_cast<size_t>(st.st_size);
            }
        }
        closedir(d);
    }
}

int entries_read(const bench_set &s) { return s.tree.count + system_entries; }

void use_set(const bench_set &s) { setenv("XDG_CONFIG_HOME", s.tree.config_home.c_str(), 1); }

std::vector<std::string> listing_dirs(const bench_set &s)
{
    std::vector<std::string> dirs{s.tree.autostart};
    dirs.insert(dirs.end(), present_system_dirs.begin(), present_system_dirs.end());
    return dirs;
}

size_t count_of(const char *text, const char *needle)
{
    size_t n = 0, len = strlen(needle);
    for (const char *p = strstr(text, needle); p; p = strstr(p + len, needle))
        n++;
    return n;
}

bool read_whole(const std::string &path, std::string *text)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[16384];
    ssize_t n;
    text->clear();
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text->append(buf, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

/* --- What the library is asked to do --------------------------------- */

bool list_once()
{
    char *s = bolvi_list();
    if (!s)
        return false;
    benchmark::DoNotOptimize(s);
    bolvi_free_string(s);
    return true;
}

/* The only way this program switches anything: the entry it generated in
 * its own tree, once that was checked (check_switch). */
bool switch_ours(const bench_set &s, int enabled)
{
    if (!s.switch_ok || s.switch_id.empty())
        abort();
    return bolvi_set_enabled(s.switch_id.c_str(), enabled) == 1;
}

/* The id to switch must be the generated file's, under our root, with no
 * system entry and no other listed entry sharing it. */
void check_switch(bench_set &s, const char *listing)
{
    s.switch_ok = false;
    const std::string path = s.tree.autostart + "/" + s.tree.middle;
    const std::string id = entry_id(path);
    const std::string quoted = "\"id\":\"" + id + "\"";
    struct stat st;
    std::string text;
    char real[PATH_MAX];
    if (!s.tree.generated)
        s.switch_refusal = "not a generated set";
    else if (s.tree.middle.empty() || path.compare(0, root.size() + 1, root + "/") != 0)
        s.switch_refusal = "the entry is not under the benchmark's own directory";
    else if (!realpath(s.tree.autostart.c_str(), real) || s.tree.autostart != real)
        s.switch_refusal = "the generated directory is reached through a link";
    else if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        s.switch_refusal = "the entry is not a regular file of its own";
    else if (!read_whole(path, &text) || text != s.tree.middle_text)
        s.switch_refusal = "the entry does not hold what was generated";
    else if (system_ids.count(id))
        s.switch_refusal = "a system entry has the same id";
    else if (count_of(listing, quoted.c_str()) != 1)
        s.switch_refusal = "the listing does not hold the id exactly once";
    else {
        s.switch_id = id;
        s.switch_ok = true;
        s.switch_refusal.clear();
    }
}

/* --- Google Benchmark timings ------------------------------------------ */

void set_counters(benchmark::State &state, int entries)
{
    state.counters["per_entry"] = benchmark::Counter(
        entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["entries"] = entries;
}

void register_gbench()
{
    for (size_t i = 0; i < sets.size(); i++) {
        auto common = [](benchmark::internal::Benchmark *b) {
            b->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime()->MinTime(0.2)->Unit(
                benchmark::kMicrosecond);
        };
        const std::string &l = sets[i].label;
        common(benchmark::RegisterBenchmark(("BM_List/" + l).c_str(), [i](benchmark::State &state) {
            const bench_set &s = sets[i];
            use_set(s);
            for (auto _ : state) {
                if (!list_once()) {
                    state.SkipWithError("bolvi_list returned NULL");
                    break;
                }
            }
            set_counters(state, entries_read(s));
        }));
        common(benchmark::RegisterBenchmark(("BM_ListFloor/" + l).c_str(), [i](benchmark::State &state) {
            const bench_set &s = sets[i];
            const std::vector<std::string> dirs = listing_dirs(s);
            const size_t expected = s.out_per_entry * static_cast<size_t>(entries_read(s)) + 2;
            std::vector<char> buf(floor_buffer_size);
            int entries = 0;
            for (auto _ : state)
                floor_list(dirs, buf.data(), s.out_per_entry, expected, &entries);
            if (entries != entries_read(s))
                state.SkipWithError("the floor walk read a different number of entries");
            set_counters(state, entries_read(s));
        }));
        if (!sets[i].switch_ok)
            continue;
        common(benchmark::RegisterBenchmark(("BM_Switch/" + l).c_str(), [i](benchmark::State &state) {
            const bench_set &s = sets[i];
            use_set(s);
            int enabled = 0;
            for (auto _ : state) {
                if (!switch_ours(s, enabled)) {
                    state.SkipWithError(bolvi_last_error());
                    break;
                }
                enabled = !enabled;
            }
            switch_ours(s, 1);
            set_counters(state, entries_read(s));
        }));
        common(benchmark::RegisterBenchmark(("BM_SwitchFloor/" + l).c_str(), [i](benchmark::State &state) {
            const bench_set &s = sets[i];
            std::vector<char> buf(floor_buffer_size);
            size_t written = 0;
            for (auto _ : state) {
                if (!floor_switch(s.tree.autostart, s.tree.middle, buf.data(), &written)) {
                    state.SkipWithError(strerror(errno));
                    break;
                }
            }
            set_counters(state, entries_read(s));
        }));
    }
}

/* --- Reporting ---------------------------------------------------------- */

void summary_row(const std::string &figure, const std::string &value, const std::string &spread_text,
                 const std::string &target)
{
    if (summary)
        fprintf(summary, "| %s | %s | %s | %s |\n", figure.c_str(), value.c_str(), spread_text.c_str(),
                target.c_str());
}

std::string spread_text(const spread &s, const char *f)
{
    return "p10-p90 " + fmt(f, s.p10) + "-" + fmt(f, s.p90) + ", min-max " + fmt(f, s.min) + "-" + fmt(f, s.max);
}

struct rounds_config {
    int rounds = 101;
    int warm = 3;
};

void list_rounds(const rounds_config &rc)
{
    printf("\nListing against its floor, interleaved rounds: %d rounds after %d warm-up, floor and library "
           "alternating which goes first;\nthe ratio is library / floor within each round. Times are per call, "
           "medians of the rounds.\n\n",
           rc.rounds, rc.warm);
    printf("| set | entries | batch | library us | floor us | ns/entry | ratio | p10-p90 | min-max |\n");
    printf("|---|---:|---:|---:|---:|---:|---:|---|---|\n");
    fflush(stdout);
    static char buf[floor_buffer_size];
    for (const bench_set &s : sets) {
        use_set(s);
        const std::vector<std::string> dirs = listing_dirs(s);
        const size_t expected = s.out_per_entry * static_cast<size_t>(entries_read(s)) + 2;
        int entries = 0;
        auto floor = [&]() {
            floor_list(dirs, buf, s.out_per_entry, expected, &entries);
            return entries == entries_read(s);
        };
        int batch = batch_for(floor, 3e6, 1000);
        paired p = interleave(floor, list_once, rc.rounds, batch, rc.warm);
        if (!p.ok) {
            printf("| %s | %d | %d | failed | | | | | |\n", s.label.c_str(), entries_read(s), batch);
            continue;
        }
        printf("| %s | %d | %d | %.1f | %.1f | %.0f | %.3f | %.3f-%.3f | %.3f-%.3f |\n", s.label.c_str(),
               entries_read(s), batch, p.measured_ns.median / 1e3, p.floor_ns.median / 1e3,
               p.measured_ns.median / entries_read(s), p.ratio.median, p.ratio.p10, p.ratio.p90, p.ratio.min,
               p.ratio.max);
        fflush(stdout);
        bool targeted = s.tree.generated ? s.tree.count >= 100 : false;
        summary_row("listing / floor, " + s.label, fmt("%.3f", p.ratio.median), spread_text(p.ratio, "%.3f"),
                    targeted ? "<= 1.10: " + verdict(p.ratio, 1.10) : "-");
    }
}

void switch_rounds(const rounds_config &rc)
{
    const int rounds = rc.rounds;
    printf("\nSwitch against its safe-write floor, interleaved rounds: %d rounds after %d warm-up, the library "
           "switching\nthe generated middle entry off and on in turn (every call rewrites it). The floor walks "
           "to that entry;\nthe whole-walk floor (a second run of rounds) walks every listing directory to its "
           "end first,\nhashing each path, as finding an entry by its id and checking that no other has it must.\n\n",
           rounds, rc.warm);
    printf("| set | entries | batch | library us | floor us | ratio | p10-p90 | min-max | whole-walk floor us | "
           "ratio to it | p10-p90 |\n");
    printf("|---|---:|---:|---:|---:|---:|---|---|---:|---:|---|\n");
    fflush(stdout);
    static char buf[floor_buffer_size];
    for (const bench_set &s : sets) {
        if (!s.tree.generated)
            continue;
        if (!s.switch_ok) {
            printf("| %s | %d | | refused: %s | | | | | | | |\n", s.label.c_str(), entries_read(s),
                   s.switch_refusal.c_str());
            continue;
        }
        use_set(s);
        size_t written = 0;
        int enabled = 0;
        auto floor = [&]() { return floor_switch(s.tree.autostart, s.tree.middle, buf, &written); };
        auto lib = [&]() {
            bool ok = switch_ours(s, enabled);
            enabled = !enabled;
            return ok;
        };
        const std::vector<std::string> dirs = listing_dirs(s);
        auto whole = [&]() {
            return floor_switch_whole_walk(dirs, s.tree.autostart, s.tree.middle, buf, &written);
        };
        int batch = batch_for(floor, 8e6, 20);
        paired p = interleave(floor, lib, rounds, batch, rc.warm);
        paired w = p.ok ? interleave(whole, lib, rounds, batch, rc.warm) : p;
        switch_ours(s, 1);
        if (!p.ok || !w.ok) {
            printf("| %s | %d | %d | failed: %s | | | | | | | |\n", s.label.c_str(), entries_read(s), batch,
                   bolvi_last_error());
            continue;
        }
        printf("| %s | %d | %d | %.1f | %.1f | %.3f | %.3f-%.3f | %.3f-%.3f | %.1f | %.3f | %.3f-%.3f |\n",
               s.label.c_str(), entries_read(s), batch, p.measured_ns.median / 1e3, p.floor_ns.median / 1e3,
               p.ratio.median, p.ratio.p10, p.ratio.p90, p.ratio.min, p.ratio.max, w.floor_ns.median / 1e3,
               w.ratio.median, w.ratio.p10, w.ratio.p90);
        fflush(stdout);
        summary_row("switch / floor, " + s.label, fmt("%.3f", p.ratio.median),
                    spread_text(p.ratio, "%.3f") + "; to the whole-walk floor " + fmt("%.3f", w.ratio.median),
                    "<= 1.10: " + verdict(p.ratio, 1.10));
    }
}

void print_heap()
{
    if (!heap_available()) {
        printf("\nPeak heap: not measured in sanitizer builds.\n");
        return;
    }
    printf("\nPeak heap during one listing.\n\n");
    printf("| set | output B | largest file B | peak B | peak - output B | peak / (output + largest) |\n");
    printf("|---|---:|---:|---:|---:|---:|\n");
    for (const bench_set &s : sets) {
        use_set(s);
        bolvi_free_string(bolvi_list()); /* anything done once per process happens here */
        heap_arm();
        char *text = bolvi_list();
        size_t peak = heap_disarm();
        size_t out = text ? strlen(text) : 0;
        bolvi_free_string(text);
        size_t largest = s.tree.largest > system_largest ? s.tree.largest : system_largest;
        printf("| %s | %zu | %zu | %zu | %lld | %.2f |\n", s.label.c_str(), out, largest, peak,
               static_cast<long long>(peak) - static_cast<long long>(out),
               static_cast<double>(peak) / static_cast<double>(out + largest));
    }
}

/* --- Processes: the load and the command -------------------------------- */

#if defined(BOLVI_BENCH_LOAD_TIME) && defined(BOLVI_BENCH_LIB) && defined(BOLVI_BENCH_EMPTY_LIB)
void load_figures(const rounds_config &rc)
{
    const int rounds = 2 * rc.rounds;
    const std::vector<std::string> env = environment_without({"LD_PRELOAD", "LD_LIBRARY_PATH"});
    std::string objects;
    if (!run_process({BOLVI_BENCH_LOAD_TIME, BOLVI_BENCH_LIB, "--objects"}, env, &objects).ok) {
        printf("\nLoad: %s could not load %s\n", BOLVI_BENCH_LOAD_TIME, BOLVI_BENCH_LIB);
        return;
    }
    std::vector<double> lib_ns, empty_ns;
    for (int r = 0; r < rounds; r++) {
        for (int k = 0; k < 2; k++) {
            bool lib = (k == 0) == ((r & 1) == 0);
            std::string out;
            if (!run_process({BOLVI_BENCH_LOAD_TIME, lib ? BOLVI_BENCH_LIB : BOLVI_BENCH_EMPTY_LIB}, env, &out).ok)
                continue;
            (lib ? lib_ns : empty_ns).push_back(strtod(out.c_str(), nullptr));
        }
    }
    spread l = spread_of(lib_ns), e = spread_of(empty_ns);
    printf("\nLoad: dlopen(RTLD_NOW) in a fresh process, %d processes each, alternating (page cache warm).\n\n",
           rounds);
    printf("| shared object | median us | p10-p90 us | min-max us |\n|---|---:|---|---|\n");
    printf("| libbolvi | %.0f | %.0f-%.0f | %.0f-%.0f |\n", l.median / 1e3, l.p10 / 1e3, l.p90 / 1e3, l.min / 1e3,
           l.max / 1e3);
    printf("| an empty shared object | %.0f | %.0f-%.0f | %.0f-%.0f |\n", e.median / 1e3, e.p10 / 1e3,
           e.p90 / 1e3, e.min / 1e3, e.max / 1e3);
    std::string list;
    for (size_t a = 0, b; a < objects.size(); a = b + 1) {
        b = objects.find('\n', a);
        if (b == std::string::npos)
            b = objects.size();
        std::string line = objects.substr(a, b - a);
        if (a == 0 || line.empty())
            continue; /* the first line is the time */
        const char *base = strrchr(line.c_str(), '/');
        list += (list.empty() ? "" : ", ") + std::string(base ? base + 1 : line.c_str());
    }
    printf("\nObjects the load brings in: %s\n", list.c_str());
    bool runtime = list.find("libstdc++") != std::string::npos;
    summary_row("dlopen of libbolvi", fmt("%.0f us", l.median / 1e3),
                "p10-p90 " + fmt("%.0f", l.p10 / 1e3) + "-" + fmt("%.0f", l.p90 / 1e3) + " us; empty object " +
                    fmt("%.0f us", e.median / 1e3),
                std::string("no C++ runtime: ") + (runtime ? "not met (" : "met (") + list + ")");
}
#else
void load_figures(const rounds_config &) { printf("\nLoad: not built.\n"); }
#endif

#if defined(BOLVI_BENCH_TOOL) && defined(BOLVI_BENCH_MIN_LIST)
void process_figures(const rounds_config &rc)
{
    struct case_ {
        std::string label;
        std::vector<std::string> env;
        int entries;
    };
    std::vector<case_> cases;
    /* This machine's entries: the real user directory and the system ones. */
    {
        std::string out;
        std::vector<std::string> env = environment_without({"XDG_CONFIG_HOME", "LD_PRELOAD"});
        run_process({BOLVI_BENCH_MIN_LIST}, env, &out);
        cases.push_back({"this machine's entries", env, static_cast<int>(count_of(out.c_str(), "\n")) - 1});
    }
    for (const bench_set &s : sets) {
        if (s.label == "corpus" || s.label == "N=100") {
            std::vector<std::string> env = environment_without({"XDG_CONFIG_HOME", "LD_PRELOAD"});
            env.push_back("XDG_CONFIG_HOME=" + s.tree.config_home);
            cases.push_back({s.label, env, entries_read(s)});
        }
    }
    printf("\nThe command: `bolvi list` (output to /dev/null) against bolvi_min_list, a C process that walks the "
           "same\ndirectories, reads each entry and prints a line for it; spawn to reaped, %d interleaved rounds.\n\n",
           2 * rc.rounds);
    printf("| entries | bolvi list us | minimal us | ratio | p10-p90 | min-max |\n");
    printf("|---|---:|---:|---:|---|---|\n");
    for (const case_ &c : cases) {
        auto tool = [&]() { return run_process({BOLVI_BENCH_TOOL, "list"}, c.env, nullptr).ok; };
        auto minimal = [&]() { return run_process({BOLVI_BENCH_MIN_LIST}, c.env, nullptr).ok; };
        paired p = interleave(minimal, tool, 2 * rc.rounds, 1, rc.warm);
        std::string label = c.label + " (" + std::to_string(c.entries) + ")";
        if (!p.ok) {
            printf("| %s | failed | | | | |\n", label.c_str());
            continue;
        }
        printf("| %s | %.0f | %.0f | %.2f | %.2f-%.2f | %.2f-%.2f |\n", label.c_str(), p.measured_ns.median / 1e3,
               p.floor_ns.median / 1e3, p.ratio.median, p.ratio.p10, p.ratio.p90, p.ratio.min, p.ratio.max);
        fflush(stdout);
        summary_row("bolvi list / minimal C process, " + label, fmt("%.2f", p.ratio.median),
                    spread_text(p.ratio, "%.2f") + "; " + fmt("%.0f", p.measured_ns.median / 1e3) + " vs " +
                        fmt("%.0f us", p.floor_ns.median / 1e3),
                    c.label == "this machine's entries" ? "<= 1.5: " + verdict(p.ratio, 1.5) : "-");
    }
}
#else
void process_figures(const rounds_config &) { printf("\nThe command: not built.\n"); }
#endif

const char *fs_name(const std::string &path)
{
    struct statfs s;
    if (statfs(path.c_str(), &s) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794c7630: return "overlayfs";
    case 0x2fc12fc1: return "zfs";
    default: return "other";
    }
}

/* --- Setting up ---------------------------------------------------------- */

bool make_root()
{
    const char *parent = getenv("BOLVI_BENCH_DIR");
    if (!parent || !*parent)
        parent = getenv("TMPDIR");
    if (!parent || !*parent)
        parent = "/tmp";
    std::string tmpl = std::string(parent) + "/bolvi-bench.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char real[PATH_MAX];
    if (!mkdtemp(buf.data()) || !realpath(buf.data(), real)) {
        fprintf(stderr, "bolvi_bench: cannot create a directory in %s: %s\n", parent, strerror(errno));
        return false;
    }
    root = real;
    return true;
}

bool make_sets(const std::vector<int> &sizes, const std::string &corpus)
{
    for (int n : sizes) {
        bench_set s;
        s.label = "N=" + std::to_string(n);
        if (!bench_generate(root + "/n" + std::to_string(n), n, &s.tree))
            return false;
        sets.push_back(s);
    }
    if (!corpus.empty()) {
        bench_set s;
        s.label = "corpus";
        if (!bench_copy_files(corpus, root + "/corpus", &s.tree))
            return false;
        sets.push_back(s);
    }
    /* Written out now, so that the switches' flushes don't pay for it. */
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
    return !sets.empty();
}

/* The library must see every entry of each set, and the id to switch must
 * be ours; otherwise the figures would measure something else. */
bool check_sets()
{
    bool ok = true;
    for (bench_set &s : sets) {
        use_set(s);
        char *text = bolvi_list();
        if (!text) {
            fprintf(stderr, "bolvi_bench: bolvi_list returned NULL\n");
            return false;
        }
        size_t objects = count_of(text, "{\"id\":");
        if (objects != static_cast<size_t>(entries_read(s))) {
            fprintf(stderr, "bolvi_bench: %s: the listing holds %zu entries (expected %d)\n", s.label.c_str(),
                    objects, entries_read(s));
            ok = false;
        }
        s.out_per_entry = strlen(text) / static_cast<size_t>(entries_read(s));
        check_switch(s, text);
        bolvi_free_string(text);
    }
    return ok;
}

void describe()
{
    printf("Entries under %s (%s), XDG_CONFIG_HOME=%s/<set>.\n", root.c_str(), fs_name(root), root.c_str());
    printf("System entries read by every listing as well: %d", system_entries);
    if (present_system_dirs.empty())
        printf(" (no system autostart directory)");
    for (size_t i = 0; i < present_system_dirs.size(); i++)
        printf("%s%s", i ? ", " : " (in ", present_system_dirs[i].c_str());
    printf("%s; they add to every set.\n", present_system_dirs.empty() ? "" : ")");
    for (const bench_set &s : sets) {
        printf("  %-8s %6d files, %9zu bytes, largest %zu", s.label.c_str(), s.tree.count, s.tree.bytes,
               s.tree.largest);
        if (s.tree.generated)
            printf(s.switch_ok ? ", switching %s" : ", switch refused: %s",
                   s.switch_ok ? s.tree.middle.c_str() : s.switch_refusal.c_str());
        printf("\n");
    }
    /* The shape of the generated entries, set beside real ones. */
    std::vector<double> sizes;
    for (int i = 0; i < 10000; i++)
        sizes.push_back(static_cast<double>(bench_entry_text(bench_seed, i).size()));
    spread z = spread_of(sizes);
    size_t small = 0;
    for (double v : sizes)
        small += v >= 200 && v <= 400;
    printf("Generated file sizes (first 10000): min %.0f, median %.0f, p90 %.0f, max %.0f B; %.0f%% of them "
           "200-400 B.\n\n",
           z.min, z.median, z.p90, z.max, 100.0 * static_cast<double>(small) / static_cast<double>(sizes.size()));
    fflush(stdout);
}

std::string default_corpus()
{
    const char *env = getenv("BOLVI_BENCH_CORPUS");
    std::string dir = env && *env ? env : BOLVI_BENCH_CORPUS_DEFAULT;
    return !dir.empty() && is_dir(dir.c_str()) ? dir : "";
}

size_t run_mode(int mode, int times, const bench_set &s)
{
    size_t total = 0;
    if (mode == 0) {
        for (int i = 0; i < times; i++) {
            char *text = bolvi_list();
            total += text ? strlen(text) : 0;
            bolvi_free_string(text);
        }
    } else {
        std::vector<std::string> dirs = listing_dirs(s);
        static char buf[floor_buffer_size];
        int entries = 0;
        for (int i = 0; i < times; i++)
            total += floor_list(dirs, buf, s.out_per_entry,
                                s.out_per_entry * static_cast<size_t>(entries_read(s)) + 2, &entries);
    }
    return total;
}

}

/* The measured listings: out of line and named plainly, so callgrind can
 * collect in it alone. */
extern "C" __attribute__((noinline)) size_t bolvi_bench_measured(int mode, int times, const void *set)
{
    return run_mode(mode, times, *static_cast<const bench_set *>(set));
}

namespace {

int callgrind_mode(int mode, int argc, char **argv)
{
    const char *which = argc > 2 ? argv[2] : "1000";
    bool corpus = strcmp(which, "corpus") == 0;
    int n = corpus ? 0 : atoi(which);
    int times = argc > 3 ? atoi(argv[3]) : 10;
    std::string corpus_dir = corpus ? default_corpus() : "";
    if ((!corpus && n < 1) || times < 1) {
        fprintf(stderr, "usage: %s --callgrind-list|--callgrind-floor N|corpus [K]\n", argv[0]);
        return 2;
    }
    if (corpus && corpus_dir.empty()) {
        fprintf(stderr, "bolvi_bench: no corpus directory (set BOLVI_BENCH_CORPUS)\n");
        return 3;
    }
    if (!make_root())
        return 1;
    count_system_entries();
    bool ok = make_sets(corpus ? std::vector<int>{} : std::vector<int>{n}, corpus_dir) && check_sets();
    if (ok) {
        const bench_set &s = sets.front();
        use_set(s);
        run_mode(mode, 1, s); /* warm up */
        /* Two failing calls that mark the measured stretch for syscalls.sh
         * (under strace); nothing else asks for these paths. */
        access("/bolvi-bench-measured-begin", F_OK);
        CALLGRIND_START_INSTRUMENTATION;
        size_t bytes = bolvi_bench_measured(mode, times, &s);
        CALLGRIND_STOP_INSTRUMENTATION;
        access("/bolvi-bench-measured-end", F_OK);
        printf("callgrind: mode=%s set=%s system=%d entries=%d listings=%d output=%zu bytes=%zu\n",
               mode ? "floor" : "list", s.label.c_str(), system_entries, entries_read(s), times,
               bytes / static_cast<size_t>(times), s.tree.bytes);
    }
    bench_remove_tree(root);
    return ok ? 0 : 1;
}

}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--callgrind-macros") == 0) {
#ifdef BOLVI_HAVE_CALLGRIND_H
        puts("yes");
#else
        puts("no");
#endif
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--callgrind-list") == 0)
        return callgrind_mode(0, argc, argv);
    if (argc > 1 && strcmp(argv[1], "--callgrind-floor") == 0)
        return callgrind_mode(1, argc, argv);

    std::vector<int> sizes{10, 100, 1000, 10000};
    rounds_config rc;
    bool gbench = true;
    std::string corpus = default_corpus();
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--sizes=", 8) == 0) {
            if (!parse_sizes(argv[i] + 8, &sizes)) {
                fprintf(stderr, "bolvi_bench: bad --sizes (want e.g. --sizes=10,100)\n");
                return 2;
            }
        } else if (strncmp(argv[i], "--rounds=", 9) == 0) {
            rc.rounds = atoi(argv[i] + 9);
            if (rc.rounds < 3) {
                fprintf(stderr, "bolvi_bench: --rounds wants 3 or more\n");
                return 2;
            }
        } else if (strcmp(argv[i], "--no-gbench") == 0) {
            gbench = false;
        } else if (strncmp(argv[i], "--corpus=", 9) == 0) {
            corpus = argv[i] + 9;
        } else if (strcmp(argv[i], "--no-corpus") == 0) {
            corpus.clear();
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    if (const char *path = getenv("BOLVI_BENCH_SUMMARY"); path && *path) {
        summary = fopen(path, "ae");
        if (!summary)
            fprintf(stderr, "bolvi_bench: cannot open %s: %s\n", path, strerror(errno));
    }

    if (!make_root())
        return 1;
    const std::string system_before = system_snapshot();
    count_system_entries();
    bool ok = make_sets(sizes, corpus);
    if (ok) {
        use_set(sets.front());
        ok = check_sets();
        describe();
    }
    if (ok) {
        if (corpus.empty())
            printf("No corpus directory: the corpus set is left out (--corpus=DIR or BOLVI_BENCH_CORPUS).\n");
        list_rounds(rc);
        switch_rounds(rc);
        load_figures(rc);
        process_figures(rc);
        print_heap();
        if (gbench) {
            printf("\nEach call alone (Google Benchmark, median of 3 repetitions):\n");
            fflush(stdout);
            register_gbench();
            benchmark::RunSpecifiedBenchmarks();
        }
    }
    if (system_snapshot() != system_before) {
        fprintf(stderr, "bolvi_bench: the system directories changed during the run\n");
        ok = false;
    } else {
        printf("\nThe system directories' entries are as they were before the run (inode, size, times).\n");
    }
    const char *keep = getenv("BOLVI_BENCH_KEEP");
    if (keep && strcmp(keep, "1") == 0)
        printf("\nKept %s\n", root.c_str());
    else
        bench_remove_tree(root);
    if (summary)
        fclose(summary);
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
