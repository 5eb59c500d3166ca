/* SPDX-License-Identifier: MIT */
#include "model/resolve.h"

#include "cli/nearest.h"
#include "cli/term_text.h"

#include "catalogue/catalogue.h"
#include "catalogue/desktop_file.h"
#include "catalogue/switch_status.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Sizes the two ranking arrays in suggest(). The sentence buffer there is sized for three names,
// so a larger value here needs a larger buffer too.
constexpr size_t max_suggestions = 3;

std::string_view name_of(const cli_entries *l, const cli_entry *e)
{
    return cli_text_of(l, e->name);
}

std::string_view file_of(const cli_entries *l, const cli_entry *e)
{
    return cli_text_of(l, e->file);
}

// The suffix is cut only when something stands before it: "foo.desktop" gives "foo", while a file
// called just ".desktop" keeps its whole name instead of becoming an empty text.
std::string_view file_stem(const cli_entries *l, const cli_entry *e)
{
    std::string_view f = file_of(l, e);
    if (f.size() > zu::entry_suffix.size() && zu_has_entry_suffix(f.data(), f.size()))
        f.remove_suffix(zu::entry_suffix.size());
    return f;
}

/* Whether arg is e's id, written as the listing writes it. */
bool is_id_of(const cli_entry *e, std::string_view arg)
{
    char id[zu::id_size];
    // The length test comes first, so an argument too long to be an id is turned down before the
    // entry's id is written out.
    return arg.size() < sizeof id && cli_entry_id(e, id) == arg;
}

/* How close `want` (folded) is to the entry: by name or by file name, a
 * text holding it counting as near. SIZE_MAX when not close at all. */
size_t closeness(const cli_entries *l, const cli_entry *e, std::string_view want)
{
    char name[cli_fold_size], stem[cli_fold_size];
    size_t nl = cli_fold(name_of(l, e), name, sizeof name);
    size_t sl = cli_fold(file_stem(l, e), stem, sizeof stem);
    std::string_view n(name, nl), s(stem, sl);
    const size_t limit = cli_slip_limit(want.size());
    size_t best = SIZE_MAX;
    for (std::string_view text : {n, s}) {
        if (text.empty())
            continue;
        size_t d = cli_distance(want, text);
        // A text that merely contains the typed word is scored as the worst distance still
        // accepted, so real near-misses rank ahead of it. Words under three bytes get no such
        // help, since they would turn up inside far too many names.
        if (d > limit && want.size() >= 3 && text.find(want) != std::string_view::npos)
            d = limit;
        if (d <= limit && d < best)
            best = d;
    }
    return best;
}

// Keeps the best few entries in one pass by insertion into a short sorted array, then joins their
// names into one sentence. Overridden entries are passed over, as cli_resolve() would not accept
// their names either.
void suggest(const cli_entries *l, const char *arg)
{
    char want_buf[cli_fold_size];
    std::string_view want(want_buf, cli_fold(arg, want_buf, sizeof want_buf));
    const cli_entry *picked[max_suggestions] = {};
    size_t score[max_suggestions];
    size_t n = 0;
    for (size_t i = 0; i < l->count; i++) {
        const cli_entry *e = &l->items[i];
        if (e->overridden_by != cli_none)
            continue;
        size_t d = closeness(l, e, want);
        if (d == SIZE_MAX)
            continue;
        size_t at = n;
        // Moves left only past strictly worse scores, so entries with equal scores stay in listing
        // order. With scores 1 and 3 kept, a new 2 lands at index 1 and the 3 moves to index 2.
        while (at > 0 && score[at - 1] > d)
            at--;
        if (at >= max_suggestions)
            continue;
        // While there is room the shift runs into the first free slot; once the array is full it
        // starts at the last slot, and the worst pick falls off the end.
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
        const std::string_view name = name_of(l, picked[i]);
        // The separator depends on the position: three picks read "a", "b" or "c", and two read
        // "a" or "b".
        int w = snprintf(names + len, sizeof names - len, "%s\"%.*s\"", i ? (i + 1 == n ? " or " : ", ") : "",
                         static_cast<int>(name.size()), name.data());
        // Stopping at the first name that doesn't fit keeps len below the buffer's size, so the
        // remaining size computed from it can't wrap round.
        if (w < 0 || static_cast<size_t>(w) >= sizeof names - len)
            break;
        len += static_cast<size_t>(w);
    }
    cli_say(stderr, "%s: no entry has this id, name or file name; did you mean %s?", arg, names);
}

/* The listing gives at most zu::name_max bytes of a name (cut at a
 * character): a longer name typed whole still names the entry. */
constexpr size_t longest_character = 4;

// Cutting at a character boundary can drop up to three bytes below the limit, so a listed name of
// zu::name_max - 3 bytes or more may be a cut one, and the typed text then only has to begin with
// it. A shorter listed name has to match exactly.
bool name_matches(std::string_view listed, std::string_view typed)
{
    if (listed == typed)
        return true;
    return listed.size() + longest_character > zu::name_max && typed.size() > listed.size() &&
           std::string_view(typed.data(), listed.size()) == listed;
}

/* The ways an argument can name an entry, in the order they are tried. */
enum match_kind { by_name, by_file, by_folded_name, by_folded_file };

bool matches(const cli_entries *l, const cli_entry *e, match_kind kind, std::string_view arg,
             std::string_view folded)
{
    switch (kind) {
    case by_name:
        return name_matches(name_of(l, e), arg);
    case by_file:
        return arg == file_of(l, e) || arg == file_stem(l, e);
    case by_folded_name:
    case by_folded_file: {
        char buf[cli_fold_size];
        if (kind == by_folded_name)
            return name_matches(std::string_view(buf, cli_fold(name_of(l, e), buf, sizeof buf)), folded);
        if (std::string_view(buf, cli_fold(file_of(l, e), buf, sizeof buf)) == folded)
            return true;
        return std::string_view(buf, cli_fold(file_stem(l, e), buf, sizeof buf)) == folded;
    }
    }
    return false;
}

// Repeats the test cli_resolve() counted with, override check included, so that the lines printed
// agree with n. Both must change together.
void refuse_several(const cli_entries *l, const char *arg, match_kind kind, std::string_view folded, size_t n)
{
    cli_say(stderr, "%s: %zu entries have this %s; give one of their ids:", arg, n,
            kind == by_name || kind == by_folded_name ? "name" : "file name");
    for (size_t i = 0; i < l->count; i++) {
        const cli_entry *e = &l->items[i];
        if (e->overridden_by != cli_none || !matches(l, e, kind, arg, folded))
            continue;
        char id[zu::id_size], path[zu::entry_path_size];
        cli_entry_path(l, e, path);
        fputs("  ", stderr);
        cli_put_text(stderr, cli_entry_id(e, id));
        fputs("  ", stderr);
        cli_put_text(stderr, cli_scope_name(e->scope));
        fputs("  ", stderr);
        cli_put_text(stderr, path);
        fputc('\n', stderr);
    }
}

}

// Ids are tried first, and they alone can reach an overridden entry. After that each way of
// matching gets a full pass over the listing, from the strictest to the loosest, and the first
// pass with any match decides.
const cli_entry *cli_resolve(const cli_entries *l, const char *arg, bool *as_id)
{
    *as_id = false;
    std::string_view want(arg);
    for (size_t i = 0; i < l->count; i++) {
        if (is_id_of(&l->items[i], want))
            return &l->items[i];
    }
    char folded_buf[cli_fold_size];
    std::string_view folded(folded_buf, cli_fold(want, folded_buf, sizeof folded_buf));
    for (match_kind kind : {by_name, by_file, by_folded_name, by_folded_file}) {
        const cli_entry *found = nullptr;
        size_t n = 0;
        for (size_t i = 0; i < l->count; i++) {
            const cli_entry *e = &l->items[i];
            if (e->overridden_by == cli_none && matches(l, e, kind, want, folded)) {
                found = e;
                n++;
            }
        }
        if (n == 1)
            return found;
        // An ambiguous pass ends the search, as a looser one could only blur the choice. With
        // entries "Foo" and "foo", typing "Foo" finds one by exact name, while "FOO" gets as far
        // as the folded pass, matches both and is refused.
        if (n > 1) {
            refuse_several(l, arg, kind, folded, n);
            return nullptr;
        }
    }
    // Nothing is printed on this path: the caller has to look at *as_id before taking nullptr as
    // an error already reported.
    if (zu_id_check_src(arg, zu::xdg_source)) {
        *as_id = true;
        return nullptr;
    }
    suggest(l, arg);
    return nullptr;
}

// Accepts whatever cli_resolve() could return for the same argument, and more: it neither stops at
// the strictest way that matches nor asks that the match be the only one. True therefore doesn't
// mean that e will be the one chosen.
bool cli_may_name(const cli_entries *l, const cli_entry *e, const char *arg)
{
    const std::string_view want(arg);
    if (is_id_of(e, want))
        return true;
    char folded_buf[cli_fold_size];
    const std::string_view folded(folded_buf, cli_fold(want, folded_buf, sizeof folded_buf));
    for (match_kind kind : {by_name, by_file, by_folded_name, by_folded_file}) {
        if (matches(l, e, kind, want, folded))
            return true;
    }
    return false;
}

void cli_say_not_listed(const char *arg)
{
    uint64_t hash;
    // The hash itself isn't used; the parse is run only to learn whether the id is well formed.
    if (!zu_id_parse(arg, zu::xdg_source, &hash))
        cli_say(stderr, "%s: %s", arg, zu_switch_message(zu_switch_bad_id));
    else
        cli_say(stderr, "%s: no entry has this id (see 'bolvi list')", arg);
}
