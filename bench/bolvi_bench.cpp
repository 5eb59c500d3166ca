/* SPDX-License-Identifier: MIT */
/*
 * bolvi_bench: the listing and the switch against the floor of their work.
 *
 * Generated autostart directories of N entries (N = 10, 100, 1000, 10000)
 * are written under a fresh temporary directory, and XDG_CONFIG_HOME is
 * pointed at the one being measured. The machine's own system directories
 * ("/etc/xdg/autostart", "/etc/autostart") are read by every listing too, so
 * their entries add to N; the suite says how many there are, and per-entry
 * figures divide by N plus that number.
 *
 * Benchmarks (median of 5 repetitions, wall-clock time):
 *   BM_List/N          bolvi_list() and bolvi_free_string()
 *   BM_ListFloor/N     only the system calls a listing can't avoid: walk each
 *                      directory, open every entry relative to it, one read
 *                      into a reused buffer, close, and copy a comparable
 *                      amount of output into one growing buffer
 *   BM_Switch/N        bolvi_set_enabled() on the middle entry, switching it
 *                      off and on in turn, so every call rewrites the file
 *   BM_SwitchFloor/N   the walk to that entry, one read, and the calls of a
 *                      safe write: temporary file, write, fsync, rename,
 *                      directory fsync
 * Then a table of library/floor ratios, and the peak heap of one listing.
 *
 * Other modes, for callgrind.sh:
 *   bolvi_bench --callgrind-list N [K]    list K times under instrumentation
 *   bolvi_bench --callgrind-floor N [K]   the listing floor, K times
 *   bolvi_bench --callgrind-macros        "yes" when built with callgrind.h
 * Own options: --sizes=10,100,... picks the sizes. Environment:
 * BOLVI_BENCH_DIR is where the temporary tree goes (default $TMPDIR or
 * /tmp), BOLVI_BENCH_KEEP=1 keeps it afterwards.
 */
#include "generate.h"
#include "heap_count.h"

#include <bolvi.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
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

namespace {

constexpr const char *system_dirs[] = {"/etc/xdg/autostart", "/etc/autostart"};
constexpr size_t read_buffer_size = 64 * 1024;

std::map<int, bench_tree> trees;
std::vector<std::string> present_system_dirs;
int system_entries = 0;
size_t system_largest = 0;
/* Output bytes per entry that the floor copies, per N: the library's own. */
std::map<int, size_t> output_per_entry;

bool is_dir(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_entry_name(const char *name)
{
    size_t n = strlen(name);
    return n >= 8 && memcmp(name + n - 8, ".desktop", 8) == 0 && name[0] != '.';
}

/* Counts the listable entries of the system directories, as the listing
 * sees them. */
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
            if (!is_entry_name(e->d_name))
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

int entries_read(const bench_tree &t) { return t.count + system_entries; }

const bench_tree &use_tree(benchmark::State &state)
{
    const bench_tree &t = trees.at(static_cast<int>(state.range(0)));
    setenv("XDG_CONFIG_HOME", t.config_home.c_str(), 1);
    return t;
}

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

size_t count_of(const char *text, const char *needle)
{
    size_t n = 0, len = strlen(needle);
    for (const char *p = strstr(text, needle); p; p = strstr(p + len, needle))
        n++;
    return n;
}

/* per_entry: time per entry read; out_B: bytes of output per listing, or of
 * the file written per switch. */
void set_counters(benchmark::State &state, int entries, size_t out_bytes, bool listing)
{
    state.counters["per_entry"] = benchmark::Counter(
        entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["entries"] = entries;
    state.counters["out_B"] = static_cast<double>(out_bytes);
    if (listing)
        state.counters["out_B/entry"] = static_cast<double>(out_bytes) / entries;
}

/* --- The library ------------------------------------------------------- */

void BM_List(benchmark::State &state)
{
    const bench_tree &t = use_tree(state);
    size_t out = 0;
    for (auto _ : state) {
        char *s = bolvi_list();
        if (!s) {
            state.SkipWithError("bolvi_list returned NULL");
            break;
        }
        if (!out)
            out = strlen(s);
        benchmark::DoNotOptimize(s);
        bolvi_free_string(s);
    }
    set_counters(state, entries_read(t), out, true);
}

void BM_Switch(benchmark::State &state)
{
    const bench_tree &t = use_tree(state);
    const std::string path = t.autostart + "/" + t.middle;
    const std::string id = entry_id(path);
    if (!bolvi_set_enabled(id.c_str(), 1)) {
        state.SkipWithError(bolvi_last_error());
        return;
    }
    int enabled = 0;
    for (auto _ : state) {
        if (!bolvi_set_enabled(id.c_str(), enabled)) {
            state.SkipWithError(bolvi_last_error());
            break;
        }
        enabled = !enabled;
    }
    struct stat st;
    set_counters(state, entries_read(t), stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0, false);
}

/* --- The floors -------------------------------------------------------- */

struct out_text {
    char *data;
    size_t length, capacity;
};

void out_append(out_text *o, const char *p, size_t n)
{
    if (o->length + n > o->capacity) {
        size_t cap = o->capacity * 2 > o->length + n ? o->capacity * 2 : o->length + n;
        o->data = static_cast<char *>(realloc(o->data, cap));
        if (!o->data)
            abort();
        o->capacity = cap;
    }
    memcpy(o->data + o->length, p, n);
    o->length += n;
}

/* One file: open relative to the directory, one read (more only for a file
 * larger than the buffer), close. Returns the bytes read, or -1. */
ssize_t floor_read(int dir_fd, const char *name, char *buf)
{
    int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t total = 0, n;
    while ((n = read(fd, buf, read_buffer_size)) > 0) {
        total += n;
        if (static_cast<size_t>(n) < read_buffer_size)
            break;
    }
    close(fd);
    return n < 0 ? -1 : total;
}

void floor_list_dir(const char *dir, char *buf, size_t per_entry, out_text *out, int *entries)
{
    DIR *d = opendir(dir);
    if (!d)
        return;
    int dir_fd = dirfd(d);
    while (const struct dirent *e = readdir(d)) {
        if (!is_entry_name(e->d_name))
            continue;
        if (e->d_type != DT_REG) {
            struct stat st;
            if ((e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) ||
                fstatat(dir_fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        ssize_t n = floor_read(dir_fd, e->d_name, buf);
        if (n < 0)
            continue;
        if ((*entries)++)
            out_append(out, ",", 1);
        out_append(out, buf, per_entry < static_cast<size_t>(n) ? per_entry : static_cast<size_t>(n));
    }
    closedir(d);
}

size_t floor_list(const std::vector<std::string> &dirs, char *buf, size_t per_entry, size_t expected, int *entries)
{
    out_text out{static_cast<char *>(malloc(expected)), 0, expected};
    if (!out.data)
        abort();
    *entries = 0;
    out_append(&out, "[", 1);
    for (const std::string &dir : dirs)
        floor_list_dir(dir.c_str(), buf, per_entry, &out, entries);
    out_append(&out, "]", 1);
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
    size_t len = out.length;
    free(out.data);
    return len;
}

std::vector<std::string> listing_dirs(const bench_tree &t)
{
    std::vector<std::string> dirs{t.autostart};
    dirs.insert(dirs.end(), present_system_dirs.begin(), present_system_dirs.end());
    return dirs;
}

size_t per_entry_output(int n)
{
    auto it = output_per_entry.find(n);
    return it != output_per_entry.end() && it->second ? it->second : 150;
}

void BM_ListFloor(benchmark::State &state)
{
    const bench_tree &t = use_tree(state);
    const std::vector<std::string> dirs = listing_dirs(t);
    const size_t per_entry = per_entry_output(t.count);
    /* Sized like the library's result, so it grows at most once. */
    const size_t expected = per_entry * static_cast<size_t>(entries_read(t)) + 2;
    std::vector<char> buf(read_buffer_size);
    size_t out = 0;
    int entries = 0;
    for (auto _ : state)
        out = floor_list(dirs, buf.data(), per_entry, expected, &entries);
    if (entries != entries_read(t))
        state.SkipWithError("the floor walk read a different number of entries");
    set_counters(state, entries_read(t), out, true);
}

/* The walk to the entry, one read, then a safe write of what was read. */
bool floor_switch(const std::string &dir, const std::string &name, char *buf, size_t *written)
{
    static const char tmp_name[] = ".bolvi-bench-switch.tmp";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    int dir_fd = dirfd(d);
    bool found = false;
    while (const struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, name.c_str()) == 0) {
            found = true;
            break;
        }
    }
    bool ok = false;
    ssize_t n = found ? floor_read(dir_fd, name.c_str(), buf) : -1;
    if (n >= 0) {
        int fd = openat(dir_fd, tmp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ok = write(fd, buf, static_cast<size_t>(n)) == n;
            ok = fsync(fd) == 0 && ok;
            ok = close(fd) == 0 && ok;
            ok = ok && renameat(dir_fd, tmp_name, dir_fd, name.c_str()) == 0;
            if (!ok)
                unlinkat(dir_fd, tmp_name, 0);
        }
        if (ok) {
            int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ok = dfd >= 0 && fsync(dfd) == 0;
            if (dfd >= 0)
                close(dfd);
        }
        *written = static_cast<size_t>(n);
    }
    closedir(d);
    return ok;
}

void BM_SwitchFloor(benchmark::State &state)
{
    const bench_tree &t = use_tree(state);
    std::vector<char> buf(read_buffer_size);
    size_t written = 0;
    for (auto _ : state) {
        if (!floor_switch(t.autostart, t.middle, buf.data(), &written)) {
            state.SkipWithError(strerror(errno));
            break;
        }
    }
    set_counters(state, entries_read(t), written, false);
}

/* --- Reporting --------------------------------------------------------- */

/* The console report as usual, and the median time of every run kept. */
class table_reporter : public benchmark::ConsoleReporter {
public:
    table_reporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }

    /* function name -> N -> nanoseconds per iteration */
    std::map<std::string, std::map<int, double>> median, single;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            double ns = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
            int n = atoi(r.run_name.args.c_str());
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median[r.run_name.function_name][n] = ns;
            else if (r.run_type == Run::RT_Iteration)
                single[r.run_name.function_name][n] = ns;
        }
    }

    /* The median, or with one repetition that run's own time; <0 if none. */
    double time_ns(const char *name, int n) const
    {
        for (const auto *m : {&median, &single}) {
            auto f = m->find(name);
            if (f != m->end()) {
                auto it = f->second.find(n);
                if (it != f->second.end())
                    return it->second;
            }
        }
        return -1;
    }
};

std::string cell(double v, const char *fmt)
{
    if (v < 0)
        return "-";
    char s[32];
    snprintf(s, sizeof s, fmt, v);
    return s;
}

void print_table(const table_reporter &rep)
{
    printf("\nLibrary against floor (medians, wall-clock; per entry = per listing / (N + %d system entries)).\n"
           "Targets: list ratio <= 1.25 at N >= 100, switch ratio <= 1.25 at every N.\n\n",
           system_entries);
    printf("%8s %16s %17s %7s %11s %10s %7s\n", "N,", "list ns/entry,", "floor ns/entry,", "ratio,", "switch us,",
           "floor us,", "ratio");
    for (const auto &kv : trees) {
        int n = kv.first;
        double e = entries_read(kv.second);
        double l = rep.time_ns("BM_List", n), lf = rep.time_ns("BM_ListFloor", n);
        double s = rep.time_ns("BM_Switch", n), sf = rep.time_ns("BM_SwitchFloor", n);
        printf("%7d, %15s, %16s, %6s, %10s, %9s, %6s\n", n, cell(l < 0 ? -1 : l / e, "%.0f").c_str(),
               cell(lf < 0 ? -1 : lf / e, "%.0f").c_str(), cell(l < 0 || lf <= 0 ? -1 : l / lf, "%.2f").c_str(),
               cell(s < 0 ? -1 : s / 1e3, "%.1f").c_str(), cell(sf < 0 ? -1 : sf / 1e3, "%.1f").c_str(),
               cell(s < 0 || sf <= 0 ? -1 : s / sf, "%.2f").c_str());
    }
}

void print_heap()
{
    if (!heap_available()) {
        printf("\nPeak heap: not measured in sanitizer builds.\n");
        return;
    }
    printf("\nPeak heap during one listing (target: about 2 or less, not growing with N).\n\n");
    printf("%8s %11s %14s %11s %16s %22s\n", "N,", "output B,", "largest file,", "peak B,", "peak-output B,",
           "peak/(output+largest)");
    for (const auto &kv : trees) {
        setenv("XDG_CONFIG_HOME", kv.second.config_home.c_str(), 1);
        bolvi_free_string(bolvi_list()); /* anything done once per process happens here */
        heap_arm();
        char *s = bolvi_list();
        size_t peak = heap_disarm();
        size_t out = s ? strlen(s) : 0;
        bolvi_free_string(s);
        size_t largest = kv.second.largest > system_largest ? kv.second.largest : system_largest;
        printf("%7d, %10zu, %13zu, %10zu, %15lld, %21.2f\n", kv.first, out, largest, peak,
               static_cast<long long>(peak) - static_cast<long long>(out),
               static_cast<double>(peak) / static_cast<double>(out + largest));
    }
}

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

/* --- Setting up -------------------------------------------------------- */

std::string make_root()
{
    const char *parent = getenv("BOLVI_BENCH_DIR");
    if (!parent || !*parent)
        parent = getenv("TMPDIR");
    if (!parent || !*parent)
        parent = "/tmp";
    std::string tmpl = std::string(parent) + "/bolvi-bench.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        fprintf(stderr, "bolvi_bench: cannot create a directory in %s: %s\n", parent, strerror(errno));
        return "";
    }
    return buf.data();
}

bool generate(const std::string &root, const std::vector<int> &sizes)
{
    for (int n : sizes) {
        bench_tree t;
        if (!bench_generate(root + "/n" + std::to_string(n), n, &t))
            return false;
        trees[n] = t;
    }
    /* Written out now, so that the switches' flushes don't pay for it. */
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
    return true;
}

/* The library must see every generated entry and the one to switch;
 * otherwise the figures would measure something else. */
bool check_trees()
{
    bool ok = true;
    for (const auto &kv : trees) {
        const bench_tree &t = kv.second;
        setenv("XDG_CONFIG_HOME", t.config_home.c_str(), 1);
        char *s = bolvi_list();
        if (!s) {
            fprintf(stderr, "bolvi_bench: bolvi_list returned NULL\n");
            return false;
        }
        size_t objects = count_of(s, "{\"id\":");
        std::string id = "\"" + entry_id(t.autostart + "/" + t.middle) + "\"";
        if (objects != static_cast<size_t>(entries_read(t)) || !strstr(s, id.c_str())) {
            fprintf(stderr, "bolvi_bench: N=%d: the listing holds %zu entries (expected %d)%s\n", kv.first, objects,
                    entries_read(t), strstr(s, id.c_str()) ? "" : " and lacks the entry to switch");
            ok = false;
        }
        output_per_entry[kv.first] = strlen(s) / static_cast<size_t>(entries_read(t));
        bolvi_free_string(s);
    }
    return ok;
}

void describe(const std::string &root)
{
    printf("Generated entries under %s (%s), XDG_CONFIG_HOME=%s/n<N>.\n", root.c_str(), fs_name(root), root.c_str());
    printf("System entries read by every listing as well: %d", system_entries);
    if (present_system_dirs.empty())
        printf(" (no system autostart directory)");
    for (size_t i = 0; i < present_system_dirs.size(); i++)
        printf("%s%s", i ? ", " : " (in ", present_system_dirs[i].c_str());
    printf("%s; they add to N.\n", present_system_dirs.empty() ? "" : ")");
    for (const auto &kv : trees)
        printf("  N=%-6d %9zu bytes, largest file %zu, switching %s\n", kv.first, kv.second.bytes,
               kv.second.largest, kv.second.middle.c_str());
    printf("\n");
    fflush(stdout);
}

void register_all()
{
    auto common = [](benchmark::internal::Benchmark *b, int n) {
        b->Arg(n)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMicrosecond);
    };
    /* Library and floor side by side for each N. */
    for (const auto &kv : trees) {
        common(benchmark::RegisterBenchmark("BM_List", BM_List), kv.first);
        common(benchmark::RegisterBenchmark("BM_ListFloor", BM_ListFloor), kv.first);
    }
    for (const auto &kv : trees) {
        common(benchmark::RegisterBenchmark("BM_Switch", BM_Switch), kv.first);
        common(benchmark::RegisterBenchmark("BM_SwitchFloor", BM_SwitchFloor), kv.first);
    }
}

bool parse_sizes(const char *arg, std::vector<int> *sizes)
{
    sizes->clear();
    for (const char *p = arg; *p;) {
        char *end;
        long v = strtol(p, &end, 10);
        if (end == p || v < 1 || v > 1000000)
            return false;
        sizes->push_back(static_cast<int>(v));
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',')
            return false;
    }
    return !sizes->empty();
}

size_t run_mode(int mode, int times, const bench_tree *t)
{
    size_t total = 0;
    if (mode == 0) {
        for (int i = 0; i < times; i++) {
            char *s = bolvi_list();
            total += s ? strlen(s) : 0;
            bolvi_free_string(s);
        }
    } else {
        std::vector<std::string> dirs = listing_dirs(*t);
        static char buf[read_buffer_size];
        size_t per_entry = per_entry_output(t->count);
        int entries = 0;
        for (int i = 0; i < times; i++)
            total += floor_list(dirs, buf, per_entry, per_entry * static_cast<size_t>(entries_read(*t)) + 2, &entries);
    }
    return total;
}

}

/* The measured listings: out of line and named plainly, so callgrind can
 * collect in it alone. */
extern "C" __attribute__((noinline)) size_t bolvi_bench_measured(int mode, int times, const bench_tree *t)
{
    return run_mode(mode, times, t);
}

namespace {

int callgrind_mode(int mode, int argc, char **argv)
{
    int n = argc > 2 ? atoi(argv[2]) : 1000;
    int times = argc > 3 ? atoi(argv[3]) : 10;
    if (n < 1 || times < 1) {
        fprintf(stderr, "usage: %s --callgrind-list|--callgrind-floor N [K]\n", argv[0]);
        return 2;
    }
    std::string root = make_root();
    if (root.empty() || !generate(root, {n}))
        return 1;
    count_system_entries();
    const bench_tree &t = trees.at(n);
    setenv("XDG_CONFIG_HOME", t.config_home.c_str(), 1);
    if (!check_trees()) {
        bench_remove_tree(root);
        return 1;
    }
    run_mode(mode, 1, &t); /* warm up */
    CALLGRIND_START_INSTRUMENTATION;
    size_t bytes = bolvi_bench_measured(mode, times, &t);
    CALLGRIND_STOP_INSTRUMENTATION;
    printf("callgrind: mode=%s n=%d system=%d entries=%d listings=%d output=%zu\n", mode ? "floor" : "list", n,
           system_entries, entries_read(t), times, bytes / static_cast<size_t>(times));
    bench_remove_tree(root);
    return 0;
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
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--sizes=", 8) == 0) {
            if (!parse_sizes(argv[i] + 8, &sizes)) {
                fprintf(stderr, "bolvi_bench: bad --sizes (want e.g. --sizes=10,100)\n");
                return 2;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    std::string root = make_root();
    if (root.empty())
        return 1;
    count_system_entries();
    bool ok = generate(root, sizes);
    if (ok) {
        /* The first tree until each benchmark points at its own. */
        setenv("XDG_CONFIG_HOME", trees.begin()->second.config_home.c_str(), 1);
        describe(root);
        ok = check_trees();
    }
    if (ok) {
        register_all();
        table_reporter rep;
        benchmark::RunSpecifiedBenchmarks(&rep);
        print_table(rep);
        print_heap();
    }
    const char *keep = getenv("BOLVI_BENCH_KEEP");
    if (keep && strcmp(keep, "1") == 0)
        printf("\nKept %s\n", root.c_str());
    else
        bench_remove_tree(root);
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
