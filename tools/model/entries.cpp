/* SPDX-License-Identifier: MIT */
#include "model/entries.h"

#include "cli/term_text.h"
#include "model/desktop_switch.h"
#include "model/owner.h"
#include "model/resolve.h"

#include "catalogue/catalogue.h"
#include "catalogue/desktop_file.h"
#include "catalogue/switch_status.h"
#include "util/fileio.h"
#include "util/hash.h"
#include "util/owned.h"
#include "util/utf8.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

/* The sort key is the name folded as far as this room allows, as the
 * order has always been. */
constexpr size_t sort_key_size = 512;

/* The most of an app's id that is kept: any id Flatpak takes. */
constexpr size_t app_size = 256;
static_assert(app_size <= zu::name_size, "a field put is mended in a name's room");

/* System entries are decided a batch at a time, each batch with the user
 * directory's owner's rights taken on once: at most this many, and this
 * many bytes of their texts. */
constexpr size_t batch_entries = 256;
constexpr size_t batch_bytes = 512 * 1024;

/* An entry waiting for its decision: its record and where its text is in
 * the batch; for a user's entry stacked over a system file, where that
 * file's text is too (beneath_len 0 and beneath_at SIZE_MAX when none). */
struct waiting {
    uint32_t index;
    size_t at;
    size_t len;
    size_t beneath_at;
    size_t beneath_len;
    cli_decide_mode mode;
};

/* A user entry's text, kept while system files may be stacked under it. */
struct kept_text {
    size_t at;
    size_t len;
};

struct loader {
    cli_entries *l;
    const cli_load_options *o;
    cli_rules rules;
    zu_buf_owner read;        /* each file's text in turn */
    zu_buf_owner switched_off, switched_on; /* for which desktops it is switched, of each file in turn */
    size_t largest;           /* the longest text so far: the room each read is given */
    zu_buf_owner batch;       /* the waiting entries' texts */
    waiting waits[batch_entries];
    size_t n_waiting;
    std::unique_ptr<uint32_t, zu_free_deleter> user_by_file; /* the user entries, by file name, once the system's come */
    size_t n_user;
    bool user_sorted;
    const char *dir_path;     /* the directory of the last candidate */
    bool out_of_memory;
    /* A starter that reads a user's file over the system file beneath it
     * (key by key) is asked: the user entries' texts are kept, by index. */
    bool stacks;
    zu_buf_owner user_texts;
    std::unique_ptr<kept_text, zu_free_deleter> user_text_at;
    size_t user_text_cap;
};

bool grow(void **p, size_t *cap, size_t need, size_t unit)
{
    if (need <= *cap)
        return true;
    size_t n = *cap ? *cap : 64;
    while (n < need)
        n *= 2;
    void *q = realloc(*p, n * unit);
    if (!q)
        return false;
    *p = q;
    *cap = n;
    return true;
}

/* Puts s, and a NUL, onto the arena. */
bool put_text(cli_entries *l, std::string_view s, cli_text *t)
{
    if (l->arena.length > UINT32_MAX - s.size() - 1 || !zu_buf_reserve(&l->arena, s.size() + 1))
        return false;
    t->at = static_cast<uint32_t>(l->arena.length);
    t->len = static_cast<uint32_t>(s.size());
    zu_buf_append_reserved(&l->arena, s.data(), s.size());
    zu_buf_append_reserved(&l->arena, "", 1);
    return true;
}

/* A field as the listing writes it: as it is when it is valid UTF-8, else
 * mended. */
bool put_field(cli_entries *l, const char *s, size_t n, cli_text *t)
{
    if (zu_utf8_valid(s, n))
        return put_text(l, std::string_view(s, n), t);
    char mended[zu_utf8_mend_size(zu::name_size)];
    zu_utf8_mend(s, mended, sizeof mended);
    return put_text(l, mended, t);
}

/* A field of any length as the listing writes it: as it is when it is
 * valid UTF-8, else mended. */
bool put_long_field(cli_entries *l, const char *s, size_t n, cli_text *t)
{
    if (zu_utf8_valid(s, n))
        return put_text(l, std::string_view(s, n), t);
    std::unique_ptr<char, zu_free_deleter> in(static_cast<char *>(malloc(n + 1)));
    std::unique_ptr<char, zu_free_deleter> mended(static_cast<char *>(malloc(zu_utf8_mend_size(n))));
    if (!in || !mended)
        return false;
    memcpy(in.get(), s, n);
    in.get()[n] = '\0';
    zu_utf8_mend(in.get(), mended.get(), zu_utf8_mend_size(n));
    return put_text(l, mended.get(), t);
}

/* ---- The decisions, packed ----------------------------------------------
 * A table's cell keeps the deciding reason's verdict (a byte) and brief,
 * NUL-terminated. A full decision keeps each reason's verdict, the number
 * of the ending its text has (cli_reason_endings, or none), the rest of its
 * text and its brief, each NUL-terminated: a watch shows a table of entries
 * decided in full. */

constexpr unsigned char no_ending = 0xff;
static_assert(no_ending > 0, "an ending's number is a byte");

/* The ending of text, of cli_reason_endings, and the length of the rest;
 * no_ending and the whole length when it has none. */
unsigned char ending_of(const char *text, size_t *rest)
{
    const size_t n = strlen(text);
    *rest = n;
    for (size_t i = 0; i < cli_reason_ending_count && i < no_ending; i++) {
        const size_t e = strlen(cli_reason_endings[i]);
        if (e <= n && !memcmp(text + n - e, cli_reason_endings[i], e)) {
            *rest = n - e;
            return static_cast<unsigned char>(i);
        }
    }
    return no_ending;
}

/* Each starter's decision, in the order of the set: its answer and the
 * number of its reasons (a byte each), then, for a table's cell, the
 * deciding reason's brief; in full, who starts it, the unit, and each
 * reason's verdict, ending and the rest of its text. Every text is
 * NUL-terminated. */
bool pack_one(cli_entries *l, const cli_decision *d, cli_decide_mode mode)
{
    cli_text t;
    const cli_reason *deciding = cli_deciding_reason(d);
    const char counts[2] = {static_cast<char>(d->starts),
                            static_cast<char>(mode == cli_decide_cell ? (deciding ? 1 : 0) : d->count)};
    if (!zu_buf_append(&l->arena, counts, sizeof counts))
        return false;
    if (mode == cli_decide_cell)
        return put_text(l, deciding ? deciding->brief : "", &t);
    if (!put_text(l, d->how, &t) || !put_text(l, d->unit, &t))
        return false;
    for (size_t i = 0; i < d->count; i++) {
        const cli_reason *r = &d->reasons[i];
        size_t rest;
        const char head[2] = {static_cast<char>(r->verdict), static_cast<char>(ending_of(r->text, &rest))};
        if (!zu_buf_append(&l->arena, head, sizeof head) || !put_text(l, std::string_view(r->text, rest), &t) ||
            !put_text(l, r->brief, &t))
            return false;
    }
    return true;
}

/* Decides the entry at index for every starter asked, its text read once,
 * and packs the decisions. beneath is the system file's text under a
 * user's file, for the starters that stack them. */
void decide(loader *ld, uint32_t index, const char *text, size_t len, cli_decide_mode mode,
            const char *beneath = nullptr, size_t beneath_len = 0)
{
    cli_entries *l = ld->l;
    cli_entry *e = &l->items[index];
    char over[zu::entry_path_size];
    const cli_entry *u = e->overridden_by == cli_none ? nullptr : &l->items[e->overridden_by];
    if (u)
        cli_entry_path(l, u, over);
    cli_reading reading, under;
    cli_read_entry(&ld->rules, text, len, &reading);
    if (beneath)
        cli_read_entry(&ld->rules, beneath, beneath_len, &under);
    /* Copies: the arena moves as the decisions are packed onto it. */
    char file[zu::entry_path_size], dir[zu::dir_path_size];
    (void)snprintf(file, sizeof file, "%s", cli_str(l, e->file));
    (void)snprintf(dir, sizeof dir, "%s", cli_str(l, l->dirs[e->dir].path));
    cli_entry_input in;
    in.reading = &reading;
    in.enabled = e->enabled;
    in.file = file;
    in.dir = dir;
    in.system = e->scope == cli_scope_system;
    in.overridden_by = u ? over : nullptr;
    in.overrider_takes = u ? u->takes : 0;
    in.beneath = beneath ? &under : nullptr;
    const cli_starter_set *set = &ld->o->question->starters;
    e->kept = mode;
    e->takes = 0;
    e->reasons = static_cast<uint32_t>(l->arena.length);
    /* One decision at a time: each is large. */
    cli_decision d;
    for (size_t k = 0; k < set->n; k++) {
        cli_decide(&ld->rules, &in, set->ids[k], &d);
        if (k == set->main)
            e->starts = d.starts;
        if (d.takes_place)
            e->takes = static_cast<uint8_t>(e->takes | 1u << set->ids[k]);
        if (!pack_one(l, &d, mode)) {
            ld->out_of_memory = true;
            return;
        }
    }
    /* The delays and phases, as the reading found them. */
    const cli_key timing_keys[] = {key_gnome_delay, key_mate_delay, key_gnome_phase, key_kde_phase};
    cli_text *timing[] = {&e->gnome_delay, &e->mate_delay, &e->gnome_phase, &e->kde_phase};
    for (size_t i = 0; i < sizeof timing_keys / sizeof timing_keys[0]; i++) {
        const zu_desktop_key &k = reading.keys[timing_keys[i]];
        *timing[i] = {cli_none, 0};
        if (k.value && !put_text(l, std::string_view(k.value, k.value_len), timing[i])) {
            ld->out_of_memory = true;
            return;
        }
    }
}

/* Decides the waiting system entries, with the user directory's owner's
 * rights as every decision is made; where those can't be had, as the
 * caller, with no configuration directory to look in. */
void decide_waiting(loader *ld)
{
    if (!ld->n_waiting)
        return;
    {
        cli_owner owner;
        ld->rules.config_dir = cli_owner_enter(&owner, nullptr) ? ld->rules.config_path : "";
        for (size_t i = 0; i < ld->n_waiting; i++) {
            const waiting &w = ld->waits[i];
            decide(ld, w.index, ld->batch.b.data + w.at, w.len, w.mode,
                   w.beneath_at != SIZE_MAX ? ld->batch.b.data + w.beneath_at : nullptr,
                   w.beneath_len);
        }
    }
    ld->rules.config_dir = ld->rules.config_path;
    ld->n_waiting = 0;
    ld->batch.b.length = 0;
}

void wait_for_decision(loader *ld, uint32_t index, const char *text, size_t len, cli_decide_mode mode,
                       const char *beneath = nullptr, size_t beneath_len = 0)
{
    if (!zu_buf_reserve(&ld->batch.b, len + beneath_len)) {
        ld->out_of_memory = true;
        return;
    }
    const size_t at = ld->batch.b.length;
    zu_buf_append_reserved(&ld->batch.b, text, len);
    const size_t beneath_at = beneath ? ld->batch.b.length : SIZE_MAX;
    if (beneath)
        zu_buf_append_reserved(&ld->batch.b, beneath, beneath_len);
    ld->waits[ld->n_waiting++] = {index, at, len, beneath_at, beneath_len, mode};
    if (ld->n_waiting == batch_entries || ld->batch.b.length >= batch_bytes)
        decide_waiting(ld);
}

/* Keeps a user entry's text, for a system file that may come beneath it. */
void keep_user_text(loader *ld, uint32_t index, const char *text, size_t len)
{
    kept_text *at = ld->user_text_at.get();
    if (index >= ld->user_text_cap) {
        size_t cap = ld->user_text_cap ? ld->user_text_cap : 64;
        while (cap <= index)
            cap *= 2;
        at = static_cast<kept_text *>(realloc(ld->user_text_at.get(), cap * sizeof *at));
        if (!at) {
            ld->out_of_memory = true;
            return;
        }
        (void)ld->user_text_at.release();
        ld->user_text_at.reset(at);
        for (size_t i = ld->user_text_cap; i < cap; i++)
            at[i] = {0, 0};
        ld->user_text_cap = cap;
    }
    if (!zu_buf_append(&ld->user_texts.b, text, len)) {
        ld->out_of_memory = true;
        return;
    }
    at[index] = {ld->user_texts.b.length - len, len};
}

/* ---- Overrides ----------------------------------------------------------- */

int compare_files(const void *a, const void *b, void *ctx)
{
    const auto *l = static_cast<const cli_entries *>(ctx);
    return strcmp(cli_str(l, l->items[*static_cast<const uint32_t *>(a)].file),
                  cli_str(l, l->items[*static_cast<const uint32_t *>(b)].file));
}

/* The user entries by file name, once all are in: the walk reads the user
 * directory first. */
bool sort_user_entries(loader *ld)
{
    ld->user_sorted = true;
    cli_entries *l = ld->l;
    if (!l->count)
        return true;
    ld->user_by_file.reset(static_cast<uint32_t *>(malloc(l->count * sizeof(uint32_t))));
    uint32_t *by_file = ld->user_by_file.get();
    if (!by_file)
        return false;
    for (size_t i = 0; i < l->count; i++) {
        if (l->items[i].scope == cli_scope_user)
            by_file[ld->n_user++] = static_cast<uint32_t>(i);
    }
    qsort_r(by_file, ld->n_user, sizeof *by_file, compare_files, l);
    return true;
}

/* The user entry of the file name, a user's file overriding a system file
 * of the same name; cli_none when there is none. */
uint32_t user_entry_of(const loader *ld, const char *file)
{
    const uint32_t *by_file = ld->user_by_file.get();
    size_t lo = 0, hi = ld->n_user;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = strcmp(cli_str(ld->l, ld->l->items[by_file[mid]].file), file);
        if (c == 0)
            return by_file[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return cli_none;
}

/* ---- The walk ------------------------------------------------------------ */

/* The directory of the candidate in the table: the walk's descriptor is
 * closed as it moves on, so a duplicate of it is kept. -1 when it can't
 * be had. */
int dir_of(loader *ld, const zu_candidate &c)
{
    cli_entries *l = ld->l;
    if (ld->dir_path == c.dir->path)
        return l->n_dirs - 1;
    ld->dir_path = c.dir->path;
    if (l->n_dirs == zu::dir_slots)
        return -1;
    const int fd = fcntl(c.dir->fd, F_DUPFD_CLOEXEC, 0);
    cli_dir *d = &l->dirs[l->n_dirs];
    if (fd < 0 || !put_text(l, std::string_view(c.dir->path, c.dir->path_len), &d->path)) {
        if (fd >= 0)
            (void)close(fd);
        ld->dir_path = nullptr;
        return -1;
    }
    d->fd = fd;
    d->scope = c.dir->scope == zu_scope_user ? cli_scope_user : cli_scope_system;
    d->prefix = c.dir->prefix;
    if (d->scope == cli_scope_user)
        l->user_index = l->n_dirs;
    return l->n_dirs++;
}

void note_unread(loader *ld, const zu_candidate &c)
{
    cli_entries *l = ld->l;
    if (c.dir->scope != zu_scope_user)
        return;
    if (!grow(reinterpret_cast<void **>(&l->unread), &l->unread_cap, l->n_unread + 1, sizeof *l->unread) ||
        !put_text(l, std::string_view(c.name, c.name_len), &l->unread[l->n_unread])) {
        ld->out_of_memory = true;
        return;
    }
    l->n_unread++;
}

bool named_by_any(const loader *ld, const cli_entry *e)
{
    for (int i = 0; i < ld->o->n_named; i++) {
        if (cli_may_name(ld->l, e, ld->o->named[i]))
            return true;
    }
    return false;
}

/* Reads the candidate's file once and keeps its record. A file that can't
 * be read is left out, as the library's listing leaves it out. */
void read_entry(loader *ld, const zu_candidate &c)
{
    cli_entries *l = ld->l;
    const int dir = dir_of(ld, c);
    if (dir < 0) {
        ld->out_of_memory = true;
        return;
    }
    if (c.dir->scope == zu_scope_system && !ld->user_sorted && !sort_user_entries(ld)) {
        ld->out_of_memory = true;
        return;
    }
    zu_buf *text = &ld->read.b;
    {
        zu_fd f(zu_entry_open(c.dir->fd, c.name, c.type));
        text->length = 0;
        /* Room, in one read, for a text as long as the longest so far. */
        const size_t room = ld->largest > zu::read_chunk ? ld->largest : zu::read_chunk;
        if (f.fd < 0 || !zu_buf_reserve(text, room + 1) || !zu_entry_read_listed(f.fd, text)) {
            note_unread(ld, c);
            return;
        }
    }
    if (text->length > ld->largest)
        ld->largest = text->length;

    zu_desktop_info info;
    zu_desktop_scan(text->data, text->length, c.name, &info);
    if (!grow(reinterpret_cast<void **>(&l->items), &l->cap, l->count + 1, sizeof *l->items)) {
        ld->out_of_memory = true;
        return;
    }
    const uint32_t index = static_cast<uint32_t>(l->count);
    cli_entry *e = &l->items[index];
    memset(e, 0, sizeof *e);
    e->hash = c.hash;
    e->seq = index;
    e->dir = static_cast<uint8_t>(dir);
    e->scope = l->dirs[dir].scope;
    e->enabled = !info.hidden;
    e->overridden_by = cli_none;
    e->reasons = cli_none;
    e->text = {cli_none, 0};
    e->gnome_delay = e->mate_delay = e->gnome_phase = e->kde_phase = {cli_none, 0};
    e->switched_off = e->switched_on = {cli_none, 0};
    char key[sort_key_size];
    if (!put_text(l, std::string_view(c.name, c.name_len), &e->file) ||
        !put_field(l, info.name, info.name_len, &e->name) ||
        !put_field(l, info.command, info.command_len, &e->command)) {
        ld->out_of_memory = true;
        return;
    }
    /* The whole value is kept apart only where the command is cut. */
    e->exec = e->command;
    if (ld->o->keep_exec && info.exec_len > info.command_len &&
        !put_long_field(l, info.exec, info.exec_len, &e->exec)) {
        ld->out_of_memory = true;
        return;
    }
    /* Folded once here, not in every comparison of the sort; a name that
     * folding leaves as it is is its own key. */
    const size_t n = cli_fold(cli_text_of(l, e->name), key, sizeof key);
    if (cli_text_of(l, e->name) == std::string_view(key, n))
        e->sort_key = e->name;
    else if (!put_text(l, std::string_view(key, n), &e->sort_key)) {
        ld->out_of_memory = true;
        return;
    }
    {
        bool oom = false;
        if (cli_switched_for(text->data, text->length, &ld->switched_off.b, &ld->switched_on.b, &oom) &&
            (!put_text(l, std::string_view(ld->switched_off.b.data ? ld->switched_off.b.data : "",
                                           ld->switched_off.b.length), &e->switched_off) ||
             !put_text(l, std::string_view(ld->switched_on.b.data ? ld->switched_on.b.data : "",
                                           ld->switched_on.b.length), &e->switched_on)))
            oom = true;
        if (oom) {
            ld->out_of_memory = true;
            return;
        }
    }
    std::string_view app;
    e->writer = cli_writer_of(text->data, text->length, &app);
    if (e->writer != cli_writer_none) {
        /* Put NUL-terminated, as a field is mended; an id is short. */
        char id[app_size];
        const size_t n = zu_utf8_cut(app.data(), app.size(), sizeof id - 1);
        memcpy(id, app.data(), n);
        id[n] = '\0';
        if (!put_field(l, id, n, &e->app)) {
            ld->out_of_memory = true;
            return;
        }
        e->installed = e->writer == cli_writer_flatpak ? cli_flatpak_installed(app) : cli_installed_unknown;
    }
    l->count++;

    if (e->scope == cli_scope_system) {
        e->overridden_by = user_entry_of(ld, cli_str(l, e->file));
        if (e->overridden_by != cli_none)
            l->items[e->overridden_by].overrides = true;
    }
    const bool named = ld->o->n_named && named_by_any(ld, e);
    if (named && ld->o->keep_named_text && !put_text(l, std::string_view(text->data, text->length), &e->text)) {
        ld->out_of_memory = true;
        return;
    }
    if (ld->o->settled)
        e->settled = zu_desktop_in_state(text->data, text->length, !e->enabled);
    const cli_decide_mode mode = named && ld->o->decide_named ? cli_decide_all : ld->o->decide;
    /* A user entry is decided while the walk has its owner's rights on; a
     * system entry waits for them, as it was read with the caller's. */
    if (e->scope == cli_scope_user) {
        if (mode == cli_decide_none)
            return;
        if (ld->stacks)
            keep_user_text(ld, index, text->data, text->length);
        decide(ld, index, text->data, text->length, mode);
        return;
    }
    if (mode != cli_decide_none)
        wait_for_decision(ld, index, text->data, text->length, mode);
    /* The user's entry over it, decided again with this file beneath,
     * whether or not this one is decided. */
    const uint32_t u = e->overridden_by;
    if (ld->stacks && u != cli_none && u < ld->user_text_cap && l->items[u].reasons != cli_none) {
        const kept_text kt = ld->user_text_at.get()[u];
        wait_for_decision(ld, u, ld->user_texts.b.data + kt.at, kt.len, static_cast<cli_decide_mode>(l->items[u].kept),
                          text->data, text->length);
    }
}

int compare_entries(const void *a, const void *b, void *ctx)
{
    const auto *l = static_cast<const cli_entries *>(ctx);
    const auto *x = static_cast<const cli_entry *>(a);
    const auto *y = static_cast<const cli_entry *>(b);
    if (x->scope != y->scope)
        return x->scope < y->scope ? -1 : 1;
    int c = strcmp(cli_str(l, x->sort_key), cli_str(l, y->sort_key));
    if (c)
        return c;
    c = cli_text_of(l, x->name).compare(cli_text_of(l, y->name));
    if (c)
        return c;
    c = strcmp(cli_str(l, x->file), cli_str(l, y->file));
    if (c)
        return c;
    return x->hash < y->hash ? -1 : x->hash > y->hash ? 1 : 0;
}

/* Sorts the records, the user's first and then by name, so that rows stay
 * put, and points each override at its entry's new place. */
bool sort_entries(cli_entries *l)
{
    if (!l->count)
        return true;
    qsort_r(l->items, l->count, sizeof *l->items, compare_entries, l);
    std::unique_ptr<uint32_t, zu_free_deleter> owned(static_cast<uint32_t *>(malloc(l->count * sizeof(uint32_t))));
    uint32_t *moved = owned.get();
    if (!moved)
        return false;
    for (size_t i = 0; i < l->count; i++)
        moved[l->items[i].seq] = static_cast<uint32_t>(i);
    for (size_t i = 0; i < l->count; i++) {
        cli_entry *e = &l->items[i];
        e->seq = static_cast<uint32_t>(i);
        if (e->overridden_by != cli_none)
            e->overridden_by = moved[e->overridden_by];
    }
    return true;
}

}

int cli_entries_load(cli_entries *l, const cli_load_options *o)
{
    memset(l, 0, sizeof *l);
    zu_buf_init(&l->arena);
    l->user_index = -1;
    loader ld;
    ld.l = l;
    ld.o = o;
    static const cli_question none = {};
    const cli_question *q = o->question ? o->question : &none;
    cli_rules_init(&ld.rules, &q->desktop, &q->session, &q->starters);
    l->n_starters = q->starters.n;
    ld.stacks = false;
    for (size_t k = 0; k < q->starters.n; k++)
        ld.stacks = ld.stacks || cli_starters[q->starters.ids[k]].merge == merge_key_by_key;
    ld.user_text_cap = 0;
    ld.largest = 0;
    ld.n_waiting = 0;
    ld.n_user = 0;
    ld.user_sorted = false;
    ld.dir_path = nullptr;
    ld.out_of_memory = false;
    bool identity_lost;
    {
        /* The user directory is read with its owner's rights, as the
         * library reads it: a privileged caller lists only what that user
         * could read. */
        zu_walk_scope walk(0);
        snprintf(l->user_dir, sizeof l->user_dir, "%s", zu_walk_user_dir(&walk.w));
        zu_candidate c;
        while (!ld.out_of_memory && zu_walk_next(&walk.w, &c))
            read_entry(&ld, c);
        zu_walk_end(&walk.w);
        identity_lost = walk.w.identity_lost;
    }
    if (!ld.out_of_memory)
        decide_waiting(&ld);
    cli_rules_free(&ld.rules);
    if (identity_lost) {
        cli_say(stderr, "cannot list the entries: %s", zu::identity_lost_message);
        cli_entries_free(l);
        return 0;
    }
    if (ld.out_of_memory || !sort_entries(l)) {
        cli_say(stderr, "out of memory");
        cli_entries_free(l);
        return 0;
    }
    return 1;
}

void cli_entries_free(cli_entries *l)
{
    for (int i = 0; i < l->n_dirs; i++)
        (void)close(l->dirs[i].fd);
    l->n_dirs = 0;
    l->user_index = -1;
    free(l->items);
    l->items = nullptr;
    l->count = l->cap = 0;
    free(l->unread);
    l->unread = nullptr;
    l->n_unread = l->unread_cap = 0;
    zu_buf_free(&l->arena);
}

std::string_view cli_entry_id(const cli_entry *e, char (&out)[zu::id_size])
{
    return std::string_view(out, zu_id_format(out, zu::xdg_source, e->hash));
}

void cli_entry_path(const cli_entries *l, const cli_entry *e, char (&out)[zu::entry_path_size])
{
    const cli_dir *d = &l->dirs[e->dir];
    /* A candidate's joined path always fits (catalogue.h). */
    assert(d->path.len + 1 + e->file.len < sizeof out);
    (void)snprintf(out, sizeof out, "%s/%s", cli_str(l, d->path), cli_str(l, e->file));
}

int cli_entry_dir_fd(const cli_entries *l, const cli_entry *e)
{
    return l->dirs[e->dir].fd;
}

const cli_entry *cli_overrider(const cli_entries *l, const cli_entry *e)
{
    return e->overridden_by == cli_none ? nullptr : &l->items[e->overridden_by];
}

const cli_entry *cli_overridden(const cli_entries *l, const cli_entry *u)
{
    if (!u->overrides)
        return nullptr;
    for (size_t i = 0; i < l->count; i++) {
        if (l->items[i].overridden_by == u->seq)
            return &l->items[i];
    }
    return nullptr;
}

const char *cli_scope_name(cli_scope s)
{
    return s == cli_scope_user ? "user" : "system";
}

const char *cli_entry_state(const cli_entry *e)
{
    return e->overridden_by != cli_none ? "overridden" : e->enabled ? "on" : "off";
}

namespace {

/* The packed decision of the starter at index k of the set. */
const char *packed(const cli_entries *l, const cli_entry *e, size_t k)
{
    const char *p = l->arena.data + e->reasons;
    for (size_t i = 0; i < k; i++) {
        const unsigned count = static_cast<unsigned char>(p[1]);
        p += 2;
        if (e->kept == cli_decide_cell) {
            p += strlen(p) + 1;
            continue;
        }
        p += strlen(p) + 1; /* how */
        p += strlen(p) + 1; /* unit */
        for (unsigned r = 0; r < count; r++) {
            p += 2 + strlen(p + 2) + 1; /* the verdict, the ending and the text */
            p += strlen(p) + 1;         /* the brief */
        }
    }
    return p;
}

}

bool cli_entry_decision(const cli_entries *l, const cli_entry *e, size_t k, cli_decision *out)
{
    out->count = 0;
    out->starts = e->starts;
    out->how[0] = out->unit[0] = '\0';
    out->takes_place = true;
    if (e->reasons == cli_none || e->kept != cli_decide_all || k >= l->n_starters)
        return false;
    const char *p = packed(l, e, k);
    out->starts = static_cast<cli_starts>(p[0]);
    const unsigned count = static_cast<unsigned char>(p[1]);
    p += 2;
    (void)snprintf(out->how, sizeof out->how, "%s", p);
    p += strlen(p) + 1;
    (void)snprintf(out->unit, sizeof out->unit, "%s", p);
    p += strlen(p) + 1;
    for (unsigned i = 0; i < count && out->count < cli_reasons_max; i++) {
        cli_reason *r = &out->reasons[out->count++];
        r->verdict = static_cast<cli_starts>(p[0]);
        const unsigned char ending = static_cast<unsigned char>(p[1]);
        p += 2;
        (void)snprintf(r->text, sizeof r->text, "%s%s", p, ending == no_ending ? "" : cli_reason_endings[ending]);
        p += strlen(p) + 1;
        (void)snprintf(r->brief, sizeof r->brief, "%s", p);
        p += strlen(p) + 1;
    }
    return true;
}

void cli_entry_cell(const cli_entries *l, const cli_entry *e, size_t k, char *out, size_t size)
{
    assert(e->reasons == cli_none || e->kept == cli_decide_cell);
    if (e->reasons == cli_none || k >= l->n_starters) {
        cli_starts_cell(e->starts, nullptr, out, size);
        return;
    }
    const char *p = packed(l, e, k);
    const char *brief = p[1] ? p + 2 : nullptr;
    cli_starts_cell(static_cast<cli_starts>(p[0]), brief, out, size);
}

int cli_entries_add_user_dir(cli_entries *l, int fd)
{
    if (l->n_dirs == zu::dir_slots) {
        (void)close(fd);
        return -1;
    }
    cli_dir *d = &l->dirs[l->n_dirs];
    if (!put_text(l, l->user_dir, &d->path)) {
        (void)close(fd);
        return -1;
    }
    d->fd = fd;
    d->scope = cli_scope_user;
    d->prefix = zu_hash_path_more(zu_hash_path(l->user_dir), "/");
    l->user_index = l->n_dirs;
    return l->n_dirs++;
}

cli_key cli_entry_timing(const cli_entries *l, const cli_entry *e, cli_timing_kind kind, cli_starter_id starter,
                         std::string_view *value)
{
    /* The key the starter reads comes first. */
    const cli_text *first = kind == cli_timing_delay ? &e->gnome_delay : &e->gnome_phase;
    const cli_text *second = kind == cli_timing_delay ? &e->mate_delay : &e->kde_phase;
    cli_key keys[2] = {kind == cli_timing_delay ? key_gnome_delay : key_gnome_phase,
                       kind == cli_timing_delay ? key_mate_delay : key_kde_phase};
    if (kind == cli_timing_phase && starter == cli_plasma) {
        const cli_text *t = first;
        first = second;
        second = t;
        const cli_key k = keys[0];
        keys[0] = keys[1];
        keys[1] = k;
    }
    if (first->at != cli_none) {
        *value = cli_text_of(l, *first);
        return keys[0];
    }
    if (second->at != cli_none) {
        *value = cli_text_of(l, *second);
        return keys[1];
    }
    return key_count;
}
