/* SPDX-License-Identifier: MIT */
#include "entries.h"

#include "term_text.h"

#include <bolvi.h>

#include "catalogue/catalogue.h"
#include "catalogue/desktop_file.h"
#include "catalogue/dirs.h"
#include "util/buf.h"
#include "util/entry_id.h"
#include "util/identity.h"
#include "util/owned.h"
#include "util/users.h"

#include <yyjson.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Sizes the ranking arrays of suggest(), whose text buffer is written for three names on its own:
// change the two together.
constexpr size_t max_suggestions = 3;

/* A file of an autostart directory that could be an entry. */
struct candidate {
    uint64_t hash;
    size_t order;   /* where the walk met it */
    size_t path_at; /* offset in the path block */
    cli_scope scope;
    // Set once place() has given the file to an entry, so that two entries with the same id can't
    // both claim it.
    bool used;
};

// Candidates hold offsets into text, not pointers, since realloc may move the block while files
// are still being added.
struct file_table {
    candidate *items;
    size_t count, cap;
    char *text; /* the paths, NUL-terminated one after the other */
    size_t len, text_cap;
};

// Makes room for `need` units by doubling from 64: a need of 65 with a capacity of 64 gives 128.
// When realloc fails, *p and *cap keep their old values, so the caller still owns the old block
// and must free it.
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

bool add_file(file_table *t, const zu_candidate *c)
{
    char path[zu::entry_path_size];
    zu_candidate_path(c, path);
    size_t n = strlen(path) + 1;
    // Both blocks are grown before either is written, and the counts move last: a failure leaves
    // the table with just the files it had.
    if (!grow(reinterpret_cast<void **>(&t->items), &t->cap, t->count + 1, sizeof(candidate)) ||
        !grow(reinterpret_cast<void **>(&t->text), &t->text_cap, t->len + n, 1))
        return false;
    memcpy(t->text + t->len, path, n);
    t->items[t->count] = {c->hash, t->count, t->len,
                          c->dir->scope == zu_scope_user ? cli_scope_user : cli_scope_system, false};
    t->count++;
    t->len += n;
    return true;
}

int compare_candidates(const void *a, const void *b)
{
    const auto *x = static_cast<const candidate *>(a);
    const auto *y = static_cast<const candidate *>(b);
    if (x->hash != y->hash)
        return x->hash < y->hash ? -1 : 1;
    // qsort is not stable, so the walk's order has to be part of the key; place() relies on it to
    // take the first file met.
    return x->order < y->order ? -1 : x->order > y->order ? 1 : 0;
}

/* Every name that the library's listing could have taken, with the hash of
 * its path, from the library's own walk: the same directories, rules and
 * rights. */
bool scan_dirs(file_table *t, char *user_dir)
{
    zu_walk_scope walk(0);
    snprintf(user_dir, cli_path_size, "%s", zu_walk_user_dir(&walk.w));
    zu_candidate c;
    while (zu_walk_next(&walk.w, &c)) {
        if (!add_file(t, &c))
            return false;
    }
    /* By hash, then in the walk's order: each entry finds its files by a
     * binary search, not a pass over all of them. */
    if (t->count)
        qsort(t->items, t->count, sizeof(candidate), compare_candidates);
    return true;
}

// A view into the JSON document, valid until cli_entries_free(). A missing member or one that is
// not a string gives an empty view, as the yyjson getters pass null along.
std::string_view member_text(yyjson_val *obj, const char *key)
{
    yyjson_val *v = yyjson_obj_get(obj, key);
    const char *s = yyjson_get_str(v);
    return s ? std::string_view(s, yyjson_get_len(v)) : std::string_view();
}

std::string_view file_stem(const cli_entry *e)
{
    std::string_view f(e->file);
    // Strictly longer: a file name that is nothing but the suffix stays whole instead of becoming
    // an empty stem.
    if (f.size() > zu::entry_suffix.size() && zu_has_entry_suffix(f.data(), f.size()))
        f.remove_suffix(zu::entry_suffix.size());
    return f;
}

// User entries come first, then system ones, then those not placed, following the order of the
// enum. Within a scope the folded name decides; the exact name, the file and the id only break
// ties, so that equal names don't swap rows between runs.
int compare_entries(const void *a, const void *b)
{
    const auto *x = static_cast<const cli_entry *>(a);
    const auto *y = static_cast<const cli_entry *>(b);
    if (x->scope != y->scope)
        return x->scope < y->scope ? -1 : 1;
    int c = strcmp(x->sort_key, y->sort_key);
    if (c)
        return c;
    c = x->name.compare(y->name);
    if (c)
        return c;
    c = strcmp(x->file, y->file);
    return c ? c : x->id.compare(y->id);
}

/* The place of each entry: the first unused file, in the walk's order,
 * whose path has its id (the table is sorted by hash, then that order). */
void place(cli_entry *e, file_table *t, char *path_slot)
{
    // These values stand at each early return and when no unused file is left, so path and file
    // are never null, only empty.
    e->path = "";
    e->file = "";
    e->scope = cli_scope_unknown;
    char id[zu::id_size];
    uint64_t hash = 0;
    // The id is a view without a terminator; it is copied to get one, and a text too long for the
    // buffer can't be an id.
    if (e->id.size() >= sizeof id)
        return;
    memcpy(id, e->id.data(), e->id.size());
    id[e->id.size()] = '\0';
    if (!zu_id_parse(id, zu::xdg_source, &hash))
        return;
    // Finds the first candidate whose hash is not below the wanted one. With hashes 3, 5, 5, 9 and
    // 5 wanted, hi goes to 2, then 1, then lo goes to 1: the first of the two 5s, where the loop
    // below must start.
    size_t lo = 0, hi = t->count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (t->items[mid].hash < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (size_t i = lo; i < t->count && t->items[i].hash == hash; i++) {
        candidate *c = &t->items[i];
        if (c->used)
            continue;
        c->used = true;
        // Copied into the entry's own slot, as the table's text is freed once all entries are
        // placed.
        snprintf(path_slot, cli_path_size, "%s", t->text + c->path_at);
        e->path = path_slot;
        const char *slash = strrchr(path_slot, '/');
        e->file = slash ? slash + 1 : path_slot;
        e->scope = c->scope;
        return;
    }
}

/* Edit distance of two short texts (Levenshtein, bytes); large for long
 * ones. */
size_t distance(std::string_view a, std::string_view b)
{
    constexpr size_t max_len = 128;
    if (a.size() >= max_len || b.size() >= max_len)
        return SIZE_MAX;
    // A single row of the matrix is kept: row[j] is the distance from the first i bytes of a to
    // the first j of b, and diag saves the cell that was just overwritten. For "cat" and "cart"
    // the row goes 0 1 2 3 4, 1 0 1 2 3, 2 1 0 1 2, 3 2 1 1 1, so the result is 1.
    size_t row[max_len + 1];
    for (size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            size_t up = row[j];
            size_t best = diag + (a[i - 1] == b[j - 1] ? 0 : 1);
            if (up + 1 < best)
                best = up + 1;
            if (row[j - 1] + 1 < best)
                best = row[j - 1] + 1;
            row[j] = best;
            diag = up;
        }
    }
    return row[b.size()];
}

/* How close `want` (folded) is to the entry: by name or by file name, a
 * text holding it counting as near. SIZE_MAX when not close at all. */
size_t closeness(const cli_entry *e, std::string_view want)
{
    char name[cli_fold_size], stem[cli_fold_size];
    size_t nl = cli_fold(e->name, name, sizeof name);
    size_t sl = cli_fold(file_stem(e), stem, sizeof stem);
    std::string_view n(name, nl), s(stem, sl);
    // About one edit for three bytes typed, at least one: 4 bytes allow 1, 5 allow 2, 8 allow 3.
    size_t limit = (want.size() + 1) / 3 ? (want.size() + 1) / 3 : 1;
    size_t best = SIZE_MAX;
    for (std::string_view text : {n, s}) {
        if (text.empty())
            continue;
        size_t d = distance(want, text);
        // A text that holds `want` gets the worst score still accepted, so it ranks no better than
        // a close spelling: "fire" is 3 edits from "firefox" but scores 1. Under three bytes this
        // is not applied, as one or two letters occur in too many names.
        if (d > limit && want.size() >= 3 && text.find(want) != std::string_view::npos)
            d = limit;
        if (d <= limit && d < best)
            best = d;
    }
    return best;
}

// Keeps the closest entries in one pass, sorted by score, and prints them as one sentence.
// Overridden entries are left out because cli_resolve() doesn't accept them by name either.
void suggest(const cli_entries *l, const char *arg)
{
    char want_buf[cli_fold_size];
    std::string_view want(want_buf, cli_fold(arg, want_buf, sizeof want_buf));
    const cli_entry *picked[max_suggestions] = {};
    size_t score[max_suggestions];
    size_t n = 0;
    for (size_t i = 0; i < l->count; i++) {
        const cli_entry *e = &l->items[i];
        if (e->overridden_by)
            continue;
        size_t d = closeness(e, want);
        if (d == SIZE_MAX)
            continue;
        // Finds the place from the end. The comparison is strict, so of two equal scores the entry
        // listed first stays ahead.
        size_t at = n;
        while (at > 0 && score[at - 1] > d)
            at--;
        if (at >= max_suggestions)
            continue;
        // When the list is full the last one drops out: scores 1, 2, 2 and a new 1 become 1, 1, 2.
        size_t last = n < max_suggestions ? n : max_suggestions - 1;
        for (size_t k = last; k > at; k--) {
            picked[k] = picked[k - 1];
            score[k] = score[k - 1];
        }
        picked[at] = e;
        score[at] = d;
        if (n < max_suggestions)
            n++;
    }
    if (!n) {
        cli_say(stderr, "%s: no entry has this id, name or file name (see 'bolvi list')", arg);
        return;
    }
    char names[3 * cli_fold_size];
    size_t len = 0;
    names[0] = '\0';
    for (size_t i = 0; i < n; i++) {
        // Joins the names as "A", "B" or "C": the last one gets " or ", those between a comma.
        int w = snprintf(names + len, sizeof names - len, "%s\"%.*s\"", i ? (i + 1 == n ? " or " : ", ") : "",
                         static_cast<int>(picked[i]->name.size()), picked[i]->name.data());
        if (w < 0 || static_cast<size_t>(w) >= sizeof names - len)
            break;
        len += static_cast<size_t>(w);
    }
    cli_say(stderr, "%s: no entry has this id, name or file name; did you mean %s?", arg, names);
}

/* The listing gives at most zu::name_max bytes of a name (cut at a
 * character): a longer name typed whole still names the entry. */
constexpr size_t longest_character = 4;

bool name_matches(std::string_view listed, std::string_view typed)
{
    if (listed == typed)
        return true;
    // A cut at a character boundary can leave the listed name up to three bytes short of the
    // limit, hence the margin: with a limit of 63, a listed name of 60 bytes or more may have been
    // cut. Only the part that was kept can be compared, so whatever follows it in the typed name
    // is accepted.
    return listed.size() + longest_character > zu::name_max && typed.size() > listed.size() &&
           typed.substr(0, listed.size()) == listed;
}

/* The ways an argument can name an entry, in the order they are tried. */
enum match_kind { by_name, by_file, by_folded_name, by_folded_file };

bool matches(const cli_entry *e, match_kind kind, std::string_view arg, std::string_view folded)
{
    switch (kind) {
    case by_name:
        return name_matches(e->name, arg);
    case by_file:
        // An entry without a file has "" here, which must not match an empty argument. The name is
        // accepted with or without its suffix.
        return *e->file && (arg == e->file || arg == file_stem(e));
    case by_folded_name:
    case by_folded_file: {
        char buf[cli_fold_size];
        if (kind == by_folded_name)
            return name_matches(std::string_view(buf, cli_fold(e->name, buf, sizeof buf)), folded);
        if (!*e->file)
            return false;
        if (std::string_view(buf, cli_fold(e->file, buf, sizeof buf)) == folded)
            return true;
        return std::string_view(buf, cli_fold(file_stem(e), buf, sizeof buf)) == folded;
    }
    }
    return false;
}

// Repeats the filter of cli_resolve(), so the lines printed are the n entries counted there. If
// one test changes, the other must follow.
void refuse_several(const cli_entries *l, const char *arg, match_kind kind, std::string_view folded, size_t n)
{
    cli_say(stderr, "%s: %zu entries have this %s; give one of their ids:", arg, n,
            kind == by_name || kind == by_folded_name ? "name" : "file name");
    for (size_t i = 0; i < l->count; i++) {
        const cli_entry *e = &l->items[i];
        if (e->overridden_by || !matches(e, kind, arg, folded))
            continue;
        fputs("  ", stderr);
        cli_put_text(stderr, e->id);
        fputs("  ", stderr);
        cli_put_text(stderr, cli_scope_name(e->scope));
        fputs("  ", stderr);
        cli_put_text(stderr, *e->path ? e->path : "(file not found)");
        fputc('\n', stderr);
    }
}

}

const char *cli_scope_name(cli_scope s)
{
    return s == cli_scope_user ? "user" : s == cli_scope_system ? "system" : "?";
}

const char *cli_entry_state(const cli_entry *e)
{
    // Being overridden comes before the enabled flag: such an entry shows neither "on" nor "off".
    return e->overridden_by ? "overridden" : e->enabled ? "on" : "off";
}

// Ends the life of every entry, view and path taken from the listing. The pointers are cleared, so
// a second call has nothing left to free, and an empty or half-filled listing can be passed too.
void cli_entries_free(cli_entries *l)
{
    free(l->items);
    free(l->paths);
    free(l->sort_keys);
    yyjson_doc_free(l->doc);
    l->items = nullptr;
    l->paths = nullptr;
    l->sort_keys = nullptr;
    l->doc = nullptr;
    l->count = 0;
}

int cli_entries_from_text(cli_entries *l, const char *text)
{
    memset(l, 0, sizeof *l);
    l->doc = yyjson_read(text, strlen(text), 0);
    yyjson_val *root = yyjson_doc_get_root(l->doc);
    // Text that doesn't parse ends here as well: the document is then null, and so is its root,
    // which is not an array.
    if (!yyjson_is_arr(root)) {
        cli_say(stderr, "the library's listing is not a JSON array");
        cli_entries_free(l);
        return 0;
    }
    size_t n = yyjson_arr_size(root);
    file_table t = {};
    if (n) {
        l->items = static_cast<cli_entry *>(calloc(n, sizeof(cli_entry)));
        l->paths = static_cast<char *>(malloc(n * cli_path_size));
        l->sort_keys = static_cast<char *>(malloc(n * cli_sort_key_size));
    }
    // An empty listing allocates nothing, but the directories are still walked, since that is what
    // fills user_dir.
    if ((n && (!l->items || !l->paths || !l->sort_keys)) || !scan_dirs(&t, l->user_dir)) {
        cli_say(stderr, "out of memory");
        free(t.items);
        free(t.text);
        cli_entries_free(l);
        return 0;
    }
    size_t idx, max;
    yyjson_val *obj;
    yyjson_arr_foreach(root, idx, max, obj) {
        cli_entry *e = &l->items[l->count];
        e->id = member_text(obj, "id");
        e->source = member_text(obj, "source");
        e->name = member_text(obj, "name");
        e->command = member_text(obj, "command");
        // Only a literal false turns an entry off; a missing member counts as enabled.
        e->enabled = !yyjson_is_false(yyjson_obj_get(obj, "enabled"));
        // The slot goes by the entry's position before sorting. The sort moves the structs but not
        // the slots, so the pointers into them stay right.
        place(e, &t, l->paths + l->count * cli_path_size);
        /* Folded once here, not in every comparison of the sort. */
        char *key = l->sort_keys + l->count * cli_sort_key_size;
        cli_fold(e->name, key, cli_sort_key_size);
        e->sort_key = key;
        l->count++;
    }
    free(t.items);
    free(t.text);
    // Must come before the overrides are linked: overridden_by points into this array, and sorting
    // afterwards would leave it pointing at other entries.
    if (l->count)
        qsort(l->items, l->count, sizeof(cli_entry), compare_entries);
    /* A user's file overrides a system file of the same name. */
    for (size_t i = 0; i < l->count; i++) {
        cli_entry *s = &l->items[i];
        if (s->scope != cli_scope_system)
            continue;
        for (size_t j = 0; j < l->count; j++) {
            const cli_entry *u = &l->items[j];
            if (u->scope == cli_scope_user && !strcmp(u->file, s->file)) {
                s->overridden_by = u;
                break;
            }
        }
    }
    return 1;
}

int cli_entries_load(cli_entries *l)
{
    memset(l, 0, sizeof *l);
    char *text = bolvi_list();
    if (!text) {
        cli_say(stderr, "cannot list the entries: %s", bolvi_last_error());
        return 0;
    }
    int ok = cli_entries_from_text(l, text);
    // The parsed document holds its own copy of the strings, so the text can go at once, whether
    // or not the parsing worked.
    bolvi_free_string(text);
    return ok;
}

const cli_entry *cli_resolve(const cli_entries *l, const char *arg, bool *as_id)
{
    *as_id = false;
    std::string_view want(arg);
    // Ids come first and are the only way to reach an overridden entry; the passes below skip
    // those.
    for (size_t i = 0; i < l->count; i++) {
        if (l->items[i].id == want)
            return &l->items[i];
    }
    char folded_buf[cli_fold_size];
    std::string_view folded(folded_buf, cli_fold(want, folded_buf, sizeof folded_buf));
    // Each way is tried on all entries before the next, looser one. With entries "Foo" and "foo",
    // typing "foo" finds one by exact name, while "FOO" fits both when folded and is refused.
    // Several matches end the search, as a looser way could not settle them.
    for (match_kind kind : {by_name, by_file, by_folded_name, by_folded_file}) {
        const cli_entry *found = nullptr;
        size_t n = 0;
        for (size_t i = 0; i < l->count; i++) {
            const cli_entry *e = &l->items[i];
            if (!e->overridden_by && matches(e, kind, want, folded)) {
                found = e;
                n++;
            }
        }
        if (n == 1)
            return found;
        if (n > 1) {
            refuse_several(l, arg, kind, folded, n);
            return nullptr;
        }
    }
    if (zu_id_check_src(arg, zu::xdg_source)) {
        *as_id = true;
        return nullptr;
    }
    suggest(l, arg);
    return nullptr;
}

int cli_read_entry_file(const char *path, zu_buf *buf, struct stat *st)
{
    const char *slash = strrchr(path, '/');
    char dir[cli_path_size];
    // The directory part is everything before the last slash, except for a file right under the
    // root, where the slash itself is kept: "/a/b" gives "/a", "/b" gives "/". A path without a
    // slash, or with a directory that doesn't fit, fails with EINVAL.
    if (!slash || snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash == path ? 1 : slash - path), path) >=
                      static_cast<int>(sizeof dir)) {
        errno = EINVAL;
        return 0;
    }
    zu_fd dir_fd(open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
    zu_fd fd(dir_fd.fd < 0 ? -1 : zu_entry_open(dir_fd.fd, slash + 1, DT_UNKNOWN));
    // The status is taken from the open descriptor, so it describes the very file that is read,
    // even if the path is replaced meanwhile.
    return fd.fd >= 0 && (!st || fstat(fd.fd, st) == 0) && zu_entry_read(fd.fd, buf);
}

int cli_entry_text(const cli_entry *e, zu_buf *buf, char *error, size_t size)
{
    if (!*e->path) {
        snprintf(error, size, "its file was not found again");
        return 0;
    }
    zu_identity_scope as_owner;
    if (e->scope == cli_scope_user && zu_user_dir_enter(&as_owner.id) == zu_identity_refused) {
        char why[cli_refusal_size];
        cli_user_dir_refusal(why, sizeof why);
        snprintf(error, size, "cannot read '%s': %s", e->path, why);
        return 0;
    }
    if (!cli_read_entry_file(e->path, buf, nullptr)) {
        snprintf(error, size, "cannot read '%s': %s", e->path, strerror(errno));
        return 0;
    }
    return 1;
}

void cli_user_name(uid_t uid, char *out, size_t size)
{
    zu_user_record rec;
    if (zu_user_lookup(uid, &rec))
        snprintf(out, size, "%s", rec.name);
    else
        snprintf(out, size, "%u", static_cast<unsigned>(uid));
}

void cli_user_dir_owner_name(char *out, size_t size)
{
    zu_user_dir_owner o;
    zu_user_dir_owner_of(&o);
    if (o.kind == zu_owner_user)
        cli_user_name(o.uid, out, size);
    else
        snprintf(out, size, "?");
}

void cli_user_dir_refusal(char *out, size_t size)
{
    zu_user_dir_owner o;
    zu_user_dir_owner_of(&o);
    char a[cli_owner_name_size], b[cli_owner_name_size];
    switch (o.kind) {
    case zu_owner_missing:
        snprintf(out, size, "the folder it starts from does not exist, so no owner's rights can be taken on");
        return;
    case zu_owner_mixed:
        cli_user_name(o.uid, a, sizeof a);
        cli_user_name(o.other, b, sizeof b);
        snprintf(out, size, "its folders belong to two users, %s and %s, so neither's rights are taken on", a, b);
        return;
    case zu_owner_none:
    case zu_owner_user:
        break;
    }
    cli_user_dir_owner_name(a, sizeof a);
    snprintf(out, size, "the rights of its owner, user %s, can't be taken on", a);
}
