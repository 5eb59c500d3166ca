/* SPDX-License-Identifier: MIT */
#include "cli/watch.h"

#include "cli/commands.h"
#include "cli/term_text.h"
#include "model/entries.h"
#include "model/records.h"

#include "catalogue/dirs.h"
#include "util/owned.h"

#include <yyjson.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

/* A burst is read once it has been quiet this long, and at the latest
 * this long after its first event. */
constexpr long quiet_ms = 15;
constexpr long burst_max_ms = 60;

/* The entries' directories, the folders they are in. */
constexpr uint32_t dir_events = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t parent_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

/* One entry as last read: its id, its name (for the plain lines) and its
 * record, each malloc'ed. */
struct item {
    char id[zu::id_size];
    char *name;
    char *record;
};

struct snapshot {
    item *items = nullptr;
    size_t count = 0;
};

void snapshot_free(snapshot *s)
{
    for (size_t i = 0; i < s->count; i++) {
        free(s->items[i].name);
        free(s->items[i].record);
    }
    free(s->items);
    s->items = nullptr;
    s->count = 0;
}

/* The snapshot owned for a scope. */
struct snapshot_owner {
    snapshot s;
    snapshot_owner() = default;
    snapshot_owner(const snapshot_owner &) = delete;
    snapshot_owner &operator=(const snapshot_owner &) = delete;
    ~snapshot_owner() { snapshot_free(&s); }
};

int by_id(const void *a, const void *b)
{
    const auto *x = static_cast<const item *>(a), *y = static_cast<const item *>(b);
    const int c = strcmp(x->id, y->id);
    return c ? c : strcmp(x->record, y->record);
}

/* e's record alone, as list --json writes it, malloc'ed. */
char *record_of(const cli_entries *l, const cli_entry *e, const cli_question *q)
{
    char *text = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&text, &len);
    if (!f)
        return nullptr;
    cli_records r;
    bool ok = cli_records_begin(&r, f, false, q) && cli_records_add(&r, l, e);
    if (ok)
        cli_records_end(&r);
    ok = fclose(f) == 0 && ok;
    /* "[RECORD]\n": the record is what is between the brackets. */
    if (!ok || !text || len < 3 || text[0] != '[') {
        free(text);
        return nullptr;
    }
    size_t end = len;
    while (end > 1 && (text[end - 1] == '\n' || text[end - 1] == ']'))
        end--;
    memmove(text, text + 1, end - 1);
    text[end - 1] = '\0';
    return text;
}

/* The wanted entries of l into *s, sorted by id. False when memory can't
 * be had. */
bool take(const invocation *inv, const cli_watch_view *view, const cli_entries *l, const cli_question *q,
          snapshot *s)
{
    s->items = static_cast<item *>(malloc((l->count ? l->count : 1) * sizeof(item)));
    if (!s->items)
        return false;
    memset(s->items, 0, (l->count ? l->count : 1) * sizeof(item));
    for (size_t i = 0; i < l->count; i++) {
        const cli_entry *e = &l->items[i];
        if (!view->wanted(inv, l, e))
            continue;
        item *it = &s->items[s->count];
        char id[zu::id_size];
        const std::string_view idv = cli_entry_id(e, id);
        snprintf(it->id, sizeof it->id, "%.*s", static_cast<int>(idv.size()), idv.data());
        const std::string_view name = cli_text_of(l, e->name);
        it->name = static_cast<char *>(malloc(name.size() + 1));
        it->record = record_of(l, e, q);
        s->count++;
        if (!it->name || !it->record)
            return false;
        memcpy(it->name, name.data(), name.size());
        it->name[name.size()] = '\0';
    }
    if (s->count)
        qsort(s->items, s->count, sizeof(item), by_id);
    return true;
}

/* The entries read afresh, as o asks. */
bool read_now(const invocation *inv, const cli_load_options *o, const cli_watch_view *view, snapshot *s)
{
    cli_entries l;
    const bool ok = cli_entries_load(&l, o) && take(inv, view, &l, o->question, s);
    cli_entries_free(&l);
    return ok;
}

long now_ms()
{
    struct timespec ts;
    (void)clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Watches each autostart directory that is there and the nearest folder
 * above it that is: its parent, or the first one up that exists. Watching
 * again what is watched already changes nothing; a folder made since is
 * watched from now on. */
void watch_dirs(int ifd)
{
    zu_dir_list dirs;
    int count = 0;
    zu_get_desktop_dir_candidates(dirs, &count);
    for (int i = 0; i < count; i++) {
        char path[zu::dir_path_size];
        snprintf(path, sizeof path, "%s", dirs[i]);
        struct stat st;
        if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
            (void)inotify_add_watch(ifd, path, dir_events);
        for (char *slash = strrchr(path, '/'); slash; slash = strrchr(path, '/')) {
            slash[slash == path] = '\0';
            if (inotify_add_watch(ifd, path, parent_events) >= 0 || slash == path)
                break;
        }
    }
}

/* The members whose values differ between the two records, as a JSON
 * array's text, into out (size bytes). */
void changed_members(const char *before, const char *after, char *out, size_t size)
{
    size_t n = 0;
    auto put = [&](const char *text, size_t len) {
        if (n + len + 2 < size) {
            memcpy(out + n, text, len);
            n += len;
        }
    };
    put("[", 1);
    zu_json_doc_ptr a(yyjson_read(before, strlen(before), 0)), b(yyjson_read(after, strlen(after), 0));
    yyjson_val *x = a ? yyjson_doc_get_root(a.get()) : nullptr, *y = b ? yyjson_doc_get_root(b.get()) : nullptr;
    bool first = true;
    auto name = [&](yyjson_val *key) {
        if (!first)
            put(",", 1);
        first = false;
        put("\"", 1);
        put(yyjson_get_str(key), yyjson_get_len(key));
        put("\"", 1);
    };
    size_t idx, max;
    yyjson_val *key, *val;
    yyjson_obj_foreach(y, idx, max, key, val)
    {
        yyjson_val *old = yyjson_obj_getn(x, yyjson_get_str(key), yyjson_get_len(key));
        if (!old || !yyjson_equals(old, val))
            name(key);
    }
    yyjson_obj_foreach(x, idx, max, key, val)
    {
        if (!yyjson_obj_getn(y, yyjson_get_str(key), yyjson_get_len(key)))
            name(key);
    }
    put("]", 1);
    out[n] = '\0';
}

void say_event(bool json, const char *event, const item *it, const char *changed)
{
    if (json) {
        printf("{\"event\":\"%s\",\"entry\":%s", event, it->record);
        if (changed)
            printf(",\"changed\":%s", changed);
        fputs("}\n", stdout);
        return;
    }
    fputs(event, stdout);
    fputs(": ", stdout);
    cli_put_text(stdout, it->name);
    printf(" (%s)", it->id);
    if (changed) {
        /* ["a","b"] said as ": a, b". */
        fputs(":", stdout);
        for (const char *p = changed; *p; p++) {
            if (*p == '"' && (p[-1] == '[' || p[-1] == ','))
                fputc(' ', stdout);
            else if (*p == ',')
                fputc(',', stdout);
            else if (*p != '[' && *p != ']' && *p != '"')
                fputc(*p, stdout);
        }
    }
    fputc('\n', stdout);
}

/* One line for each difference between what was read before and now. */
void say_differences(bool json, const snapshot *before, const snapshot *now)
{
    size_t i = 0, j = 0;
    char changed[1024];
    while (i < before->count || j < now->count) {
        const int c = i == before->count ? 1 : j == now->count ? -1 : strcmp(before->items[i].id, now->items[j].id);
        if (c < 0) {
            say_event(json, "removed", &before->items[i++], nullptr);
        } else if (c > 0) {
            say_event(json, "added", &now->items[j++], nullptr);
        } else {
            if (strcmp(before->items[i].record, now->items[j].record) != 0) {
                changed_members(before->items[i].record, now->items[j].record, changed, sizeof changed);
                say_event(json, "changed", &now->items[j], changed);
            }
            i++;
            j++;
        }
    }
}

/* The files of a burst that were made or written and not yet closed: the
 * burst is not read while a writer may be between its truncation and its
 * last write (within the burst's bound). A few are enough to know; more
 * than that are let go. */
constexpr int writes_max = 32;

struct open_writes {
    int n = 0;
    struct {
        int wd;
        char name[NAME_MAX + 1];
    } files[writes_max];
};

int find_write(const open_writes *w, int wd, const char *name)
{
    for (int i = 0; i < w->n; i++) {
        if (w->files[i].wd == wd && !strcmp(w->files[i].name, name))
            return i;
    }
    return -1;
}

void note_event(open_writes *w, const struct inotify_event *ev)
{
    if (!ev->len || (ev->mask & IN_ISDIR))
        return;
    const int at = find_write(w, ev->wd, ev->name);
    if (ev->mask & (IN_CREATE | IN_MODIFY)) {
        if (at < 0 && w->n < writes_max) {
            w->files[w->n].wd = ev->wd;
            (void)snprintf(w->files[w->n].name, sizeof w->files[w->n].name, "%s", ev->name);
            w->n++;
        }
    } else if ((ev->mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM)) && at >= 0) {
        w->files[at] = w->files[--w->n];
    }
}

/* Reads what inotify has, noting the files being written. */
void drain(int ifd, open_writes *w)
{
    alignas(struct inotify_event) char buf[16 * 1024];
    for (;;) {
        const ssize_t n = read(ifd, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const auto *ev = reinterpret_cast<const struct inotify_event *>(buf + at);
            note_event(w, ev);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        }
    }
}

}

int cli_watch(const invocation *inv, const cli_load_options *o, const cli_watch_view *view)
{
    const bool json = inv->flags & opt_json;
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &ending, nullptr) != 0) {
        cli_say(stderr, "cannot watch: %s", strerror(errno));
        return exit_failed;
    }
    /* A closed output ends the watch at the write, not by a signal. */
    (void)signal(SIGPIPE, SIG_IGN);
    zu_fd sfd(signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK));
    zu_fd ifd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (sfd.fd < 0 || ifd.fd < 0) {
        cli_say(stderr, "cannot watch the autostart directories: %s", strerror(errno));
        return exit_failed;
    }
    /* Watched before the first reading, so nothing between is missed. */
    watch_dirs(ifd.fd);

    snapshot_owner last;
    if (!read_now(inv, o, view, &last.s)) {
        cli_say(stderr, "cannot read the entries");
        return exit_failed;
    }
    if (json) {
        fputs("{\"event\":\"listing\",\"entries\":[", stdout);
        for (size_t i = 0; i < last.s.count; i++)
            printf("%s%s", i ? "," : "", last.s.items[i].record);
        fputs("]}\n", stdout);
    } else {
        /* The table's cells are the decisions' briefs, which the records
         * don't keep: read for it as list reads. */
        cli_load_options table = *o;
        table.decide = cli_decide_cell;
        cli_entries first;
        if (cli_entries_load(&first, &table))
            (void)view->print_table(inv, &first, o);
        cli_entries_free(&first);
    }
    if (fflush(stdout) != 0)
        return exit_ok;

    bool pending = false;
    long first_event = 0, last_event = 0;
    open_writes writes;
    for (;;) {
        int timeout = -1;
        if (pending) {
            const long now = now_ms();
            /* Quiet for a moment, and no file of the burst left open for
             * writing; at the latest at the burst's bound. */
            long due = writes.n ? first_event + burst_max_ms : last_event + quiet_ms;
            if (due > first_event + burst_max_ms)
                due = first_event + burst_max_ms;
            timeout = due > now ? static_cast<int>(due - now) : 0;
        }
        struct pollfd fds[3] = {{ifd.fd, POLLIN, 0}, {sfd.fd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        const int n = poll(fds, 3, timeout);
        if (n < 0 && errno != EINTR) {
            cli_say(stderr, "cannot watch: %s", strerror(errno));
            return exit_failed;
        }
        if (fds[1].revents & POLLIN)
            return exit_ok;
        if (fds[2].revents & (POLLERR | POLLHUP))
            return exit_ok;
        if (fds[0].revents & POLLIN) {
            drain(ifd.fd, &writes);
            last_event = now_ms();
            if (!pending)
                first_event = last_event;
            pending = true;
            continue;
        }
        if (!pending || n != 0)
            continue;
        pending = false;
        writes.n = 0;
        watch_dirs(ifd.fd);
        snapshot_owner now;
        if (!read_now(inv, o, view, &now.s))
            continue;
        say_differences(json, &last.s, &now.s);
        if (fflush(stdout) != 0)
            return exit_ok;
        std::swap(last.s, now.s);
    }
}
