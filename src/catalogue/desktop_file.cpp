/* SPDX-License-Identifier: MIT */
#include "catalogue/desktop_file.h"

#include "catalogue/line_blocks.inc"
#include "util/owned.h"
#include "util/utf8.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using std::string_view;

namespace {
constexpr string_view bom = "\xEF\xBB\xBF";
constexpr string_view main_group = "[Desktop Entry]";
constexpr string_view name_key = "Name";
constexpr string_view exec_key = "Exec";
constexpr string_view hidden_key = "Hidden";
constexpr string_view header_line = "[Desktop Entry]\n";
constexpr string_view hidden_true = "Hidden=true";
constexpr string_view hidden_false = "Hidden=false";

/* Inline, so that a comparison with a short constant is a few loads. */
inline __attribute__((always_inline)) bool starts_with(string_view s, string_view prefix)
{
    return s.size() >= prefix.size() && memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

/* The part of s from i on; i is at most s.size(). */
inline string_view tail(string_view s, size_t i)
{
    return string_view(s.data() + i, s.size() - i);
}

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

string_view rtrim(string_view s)
{
    size_t n = s.size();
    while (n > 0 && is_blank(s[n - 1]))
        n--;
    return string_view(s.data(), n);
}

/* ---- The line reader ---------------------------------------------------- */

/*
 * Lines are found a block of 64 bytes at a time (line_blocks.inc), and only
 * the set bits are visited. Two ways of reading share it:
 *
 * - Every line (lines_init, lines_next): the bits are the bytes that may
 *   end a line, and each line is taken.
 * - Only lines of a few first bytes (keys_init, next_key_start): the bits
 *   are the starts of those lines alone, found by the block finder, so a
 *   line the reader has no use for costs nothing beyond the block's vector
 *   work. The scan, which reads every file of a listing, reads this way.
 *
 * The text ends at its first NUL. lines_init, and keys_init unless asked
 * for the whole text, find it before the reading starts. The scan asks for
 * the whole text instead: it reads on, asks the finder at the end whether
 * its blocks held a NUL (met_nul), and only then, which is rare, reads
 * again up to it. To the reader itself a NUL is a byte like any other,
 * never a break.
 */
struct line_reader {
    const char *begin;   /* after a leading byte-order mark */
    const char *end;     /* the end of the text */
    const char *base;    /* the block the bits are for */
    uint64_t bits;       /* what is left of the block: breaks, or line starts */
    bool at_start;       /* the line at base is still to come */
};

struct line {
    string_view text;    /* leading blanks skipped, up to the break */
    bool indented;       /* there were leading blanks */
};

inline bool is_break(char c)
{
    return c == '\n' || c == '\r';
}

/* The first CR or LF in [p, end), or end. */
template <class Blocks = default_blocks>
inline const char *find_break(const char *p, const char *end, const Blocks &finder = Blocks())
{
    while (p < end) {
        size_t n = static_cast<size_t>(end - p) < block ? static_cast<size_t>(end - p) : block;
        for (uint64_t m = finder.low(p, n); m; m &= m - 1) {
            const char *b = p + static_cast<unsigned>(__builtin_ctzll(m));
            if (is_break(*b))
                return b;
        }
        p += n;
    }
    return end;
}

/* The text from after a leading byte-order mark, to its first NUL unless
 * whole. */
inline void text_bounds(line_reader *r, const char *text, size_t len, bool whole)
{
    if (!whole) {
        if (const void *nul = memchr(text, '\0', len))
            len = static_cast<size_t>(static_cast<const char *>(nul) - text);
    }
    if (starts_with(string_view(text, len), bom)) {
        text += bom.size();
        len -= bom.size();
    }
    r->begin = text;
    r->end = text + len;
}

/* Every line: starts the reader over at p, the start of a line. */
template <class Blocks = default_blocks>
inline void lines_seek(line_reader *r, const char *p, const Blocks &finder = Blocks())
{
    r->base = p;
    const size_t left = static_cast<size_t>(r->end - p);
    r->bits = finder.low(p, left < block ? left : block);
    r->at_start = true;
}

template <class Blocks = default_blocks>
inline void lines_init(line_reader *r, const char *text, size_t len, const Blocks &finder = Blocks())
{
    text_bounds(r, text, len, false);
    lines_seek(r, r->begin, finder);
}

/* What a line's first byte says to a reader: not a line start (a break or
 * NUL: the next bit, if any, is that byte), a line to pass over, one to
 * look at, or leading blanks (spaces or tabs) to skip first. The two
 * kinds passed over come first, so one comparison tells them. */
enum line_kind : unsigned char { not_start, pass, take, blanks };
static_assert(not_start < take && pass < take && blanks > take, "kinds passed over compare below take");

/* The kinds of first bytes for a reader that takes the bytes in `take_set`
 * (and, when take_empty, lines of only blanks). */
struct kind_table {
    line_kind kind[256];
    bool take_empty;
    constexpr kind_table(const char *take_set, bool all, bool empty) : kind(), take_empty(empty)
    {
        for (int c = 0; c < 256; c++)
            kind[c] = all ? take : pass;
        for (const char *t = take_set; *t; t++)
            kind[static_cast<unsigned char>(*t)] = take;
        kind[0] = kind[static_cast<unsigned char>('\n')] = kind[static_cast<unsigned char>('\r')] = not_start;
        kind[static_cast<unsigned char>(' ')] = kind[static_cast<unsigned char>('\t')] = blanks;
    }
};

/* Whether the line at start, whose first byte is of kind k, is one the
 * table takes: its start past any blanks, and *indented; NULL when not. */
inline const char *line_taken(const kind_table &t, line_kind k, const char *start, const char *end, bool *indented)
{
    if (k == take) {
        *indented = false;
        return start;
    }
    if (k != blanks)
        return nullptr;
    /* A line of only blanks is an empty line. */
    const char *p = start;
    while (p < end && is_blank(*p))
        p++;
    const line_kind after = p == end ? not_start : t.kind[static_cast<unsigned char>(*p)];
    if (after == take || (after == not_start && t.take_empty)) {
        *indented = true;
        return p;
    }
    return nullptr;
}

/* Every line: where the next line that the table takes begins, past its
 * leading blanks (*indented says whether there were any); NULL when there
 * are no more. */
template <class Blocks = default_blocks>
inline const char *next_line_start(line_reader *r, const kind_table &t, bool *indented,
                                   const Blocks &finder = Blocks())
{
    const char *const end = r->end;
    const char *start;
    if (r->at_start) {
        r->at_start = false;
        start = r->base;
        if (start < end)
            goto check;
    }
    for (;;) {
        while (!r->bits) {
            r->base += block;
            if (r->base >= end)
                return nullptr;
            const size_t left = static_cast<size_t>(end - r->base);
            r->bits = finder.low(r->base, left < block ? left : block);
        }
        {
            const char *b = r->base + static_cast<unsigned>(__builtin_ctzll(r->bits));
            r->bits &= r->bits - 1;
            if (!is_break(*b))
                continue;
            start = b + 1;
            if (start == end)
                return nullptr;
        }
    check:
        if (const char *p = line_taken(t, t.kind[static_cast<unsigned char>(*start)], start, end, indented))
            return p;
    }
}

/* Every line: the line that begins at p, which next_line_start has just
 * returned, up to its break. The block's bits not visited yet serve first;
 * a line running past the block is followed with fresh ones. */
template <class Blocks = default_blocks>
inline string_view line_at(const line_reader *r, const char *p, const Blocks &finder = Blocks())
{
    for (uint64_t bits = r->bits; bits; bits &= bits - 1) {
        const char *q = r->base + static_cast<unsigned>(__builtin_ctzll(bits));
        if (is_break(*q))
            return string_view(p, static_cast<size_t>(q - p));
    }
    const char *e = r->base + block >= r->end ? r->end : find_break(r->base + block, r->end, finder);
    return string_view(p, static_cast<size_t>(e - p));
}

/* Lines of a few first bytes, those of the finder's byte_set: starts the
 * reader over at p, the start of a line, which at_start stands for. The
 * block's bits are found by next_key_start, the one caller of the finder
 * (so that, inlined there, it keeps the finder in registers). */
inline void keys_seek(line_reader *r, const char *p)
{
    r->base = p;
    r->bits = 0;
    r->at_start = true;
}

/* Lines of a few first bytes, the text read whole (see above) or to its
 * first NUL. */
inline void keys_init(line_reader *r, const char *text, size_t len, bool whole)
{
    text_bounds(r, text, len, whole);
    keys_seek(r, r->begin);
}

/* Lines of a few first bytes: where the next line that the table takes
 * begins, past its leading blanks; NULL when there are no more. The table
 * takes a subset of the finder's first bytes, blanks among them. */
template <class Blocks>
inline const char *next_key_start(line_reader *r, const kind_table &t, bool *indented, const Blocks &finder)
{
    /* The block and its bits are kept in locals while lines are passed
     * over, and put back once a line is taken. */
    const char *const end = r->end;
    /* A block that starts below this is whole: a block's length of text. */
    const uintptr_t whole_below = reinterpret_cast<uintptr_t>(end) - block + 1;
    const char *base = r->base;
    uint64_t bits = r->bits;
    const char *start;
    if (r->at_start) {
        /* The line at base, then the rest of its block: its own bit is
         * cleared, as it is taken here. */
        r->at_start = false;
        start = base;
        const size_t left = static_cast<size_t>(end - base);
        bits = finder.starts(base, left < block ? left : block, r->begin) & ~uint64_t{1};
        if (start < end)
            goto check;
    }
    for (;;) {
        while (!bits) {
            base += block;
            if (__builtin_expect(reinterpret_cast<uintptr_t>(base) < whole_below, 1)) {
                bits = finder.block_starts(base);
                continue;
            }
            if (base >= end) {
                r->base = base;
                r->bits = 0;
                return nullptr;
            }
            bits = finder.starts(base, static_cast<size_t>(end - base), r->begin);
        }
        start = base + static_cast<unsigned>(__builtin_ctzll(bits));
        bits &= bits - 1;
    check:
        if (const char *p = line_taken(t, t.kind[static_cast<unsigned char>(*start)], start, end, indented)) {
            r->base = base;
            r->bits = bits;
            return p;
        }
    }
}

/* Lines of a few first bytes: the line that begins at p, up to its
 * break. Few lines are taken, and their ends are found with the default
 * finder: the pass's own is left to next_key_start alone. */
inline string_view key_line_at(const line_reader *r, const char *p)
{
    return string_view(p, static_cast<size_t>(find_break(p, r->end) - p));
}

/* Every line, into *l; false when there are no more. */
constexpr kind_table every_line("", true, true);

inline bool lines_next(line_reader *r, line *l)
{
    const char *p = next_line_start(r, every_line, &l->indented);
    if (!p)
        return false;
    l->text = line_at(r, p);
    return true;
}

/* ---- Groups and keys ---------------------------------------------------- */

inline bool is_group_header(string_view s)
{
    return !s.empty() && s[0] == '[';
}

inline bool is_main_header(string_view s)
{
    return rtrim(s) == main_group;
}

/* Whether the text at p, left bytes of it, may be a line of the key: the
 * key and then "=" or a blank. Needs no line end. */
inline __attribute__((always_inline)) bool may_be_key(const char *p, size_t left, string_view key)
{
    return left > key.size() && memcmp(p, key.data(), key.size()) == 0 &&
           (p[key.size()] == '=' || is_blank(p[key.size()]));
}

/* When the line is the key (spaces or tabs may stand before the "="), its
 * value, with the spaces and tabs after the "=" skipped. */
inline __attribute__((always_inline)) bool key_value(string_view s, string_view key, string_view *value)
{
    if (!starts_with(s, key))
        return false;
    size_t i = key.size();
    while (i < s.size() && is_blank(s[i]))
        i++;
    if (i == s.size() || s[i] != '=')
        return false;
    i++;
    while (i < s.size() && is_blank(s[i]))
        i++;
    *value = tail(s, i);
    return true;
}

/* scanf "%d" on the value: white space, a sign, at least one digit. */
bool parse_number(string_view v, int *hidden)
{
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\v' || v[i] == '\f'))
        i++;
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        i++;
    size_t digits = i;
    bool nonzero = false;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        nonzero = nonzero || v[i] != '0';
        i++;
    }
    if (i == digits)
        return false;
    *hidden = nonzero;
    return true;
}

/* The words true and false, spaces or tabs after. */
bool parse_word(string_view v, int *hidden)
{
    string_view w = rtrim(v);
    if (w == "true" || w == "false") {
        *hidden = w == "true";
        return true;
    }
    return false;
}

/* Tracks whether the lines met so far belong to the main group; lines before
 * any group header do. Returns true when the line is a key line to read. */
struct group_tracker {
    bool in_main = true;
    bool key_line(string_view s)
    {
        if (is_group_header(s)) {
            in_main = is_main_header(s);
            return false;
        }
        return in_main;
    }
};

/* The start of the next line, at or after pos, that may open the main
 * group (blanks before its "[" included); NULL when none does before the
 * text ends. Lines of other groups are passed over at once, looking only
 * for a "[" before a "D". The text ends at its first NUL, and none may
 * stand between from, the start of the line passed over, and the line
 * found: those bytes are no block of the reader's. */
template <class Blocks>
inline const char *find_main_header(const Blocks &finder, const char *begin, const char *from, const char *pos,
                                    const char *end)
{
    for (const char *p = pos; p < end;) {
        const char *at = finder.find_pair(p, end, main_group[0], main_group[1]);
        if (!at)
            return nullptr;
        p = at + 1;
        if (static_cast<size_t>(end - at) < main_group.size() || memcmp(at, main_group.data(), main_group.size()) != 0)
            continue;
        const char *start = at;
        while (start > begin && is_blank(start[-1]))
            start--;
        if (start != begin && !is_break(start[-1]))
            continue;
        return memchr(from, '\0', static_cast<size_t>(start - from)) ? nullptr : start;
    }
    return nullptr;
}

/* Copies a value, cut on a character boundary, into out. */
void take_value(string_view value, size_t max, char *out, size_t *len)
{
    size_t n = zu_utf8_cut(value.data(), value.size(), max);
    memcpy(out, value.data(), n);
    out[n] = '\0';
    *len = n;
}

}

namespace {
void clear_info(zu_desktop_info *info)
{
    info->name[0] = '\0';
    info->command[0] = '\0';
    info->name_len = 0;
    info->command_len = 0;
    info->hidden = 0;
    info->exec = nullptr;
    info->exec_len = 0;
}

/* Only group headers and the three keys matter to the scan; a line of
 * another key is told from them by the few bytes after its first. */
constexpr kind_table scan_lines("[NEH", false, false);
constexpr byte_set scan_firsts("[NEH \t");
static_assert(scan_firsts.made_well, "the scan's first bytes differ in their low bits");

/* The scan's reading of the lines, for the block finder `Blocks`. */
template <class Blocks>
inline __attribute__((always_inline)) void scan_lines_of(line_reader *r, const Blocks &finder, zu_desktop_info *info)
{
    bool indented;
    string_view v;
    while (const char *p = next_key_start(r, scan_lines, &indented, finder)) {
        const size_t left = static_cast<size_t>(r->end - p);
        switch (*p) {
        case '[': {
            /* The lines before any header and the main group count; other
             * groups are passed over to the next main-group header. */
            const string_view header = key_line_at(r, p);
            if (is_main_header(header))
                break;
            const char *next = find_main_header(finder, r->begin, p, header.data() + header.size(), r->end);
            if (!next)
                return;
            keys_seek(r, next);
            break;
        }
        case 'N':
            if (may_be_key(p, left, name_key) && key_value(key_line_at(r, p), name_key, &v) && !v.empty())
                take_value(v, zu::name_max, info->name, &info->name_len);
            break;
        case 'E':
            if (!info->command[0] && may_be_key(p, left, exec_key) &&
                key_value(key_line_at(r, p), exec_key, &v) && !v.empty()) {
                take_value(v, zu::command_max, info->command, &info->command_len);
                info->exec = v.data();
                info->exec_len = v.size();
            }
            break;
        default: /* 'H' */
            if (may_be_key(p, left, hidden_key) && key_value(key_line_at(r, p), hidden_key, &v)) {
                int h;
                if (parse_number(v, &h) || parse_word(v, &h))
                    info->hidden = h;
            }
            break;
        }
    }
}

/* The scan reads the whole text and learns at the end whether it held a
 * NUL; only then, which is rare, is it read again up to the first. */
template <class Blocks>
inline __attribute__((always_inline)) void scan_text(const char *text, size_t len, zu_desktop_info *info)
{
    for (bool whole = true;; whole = false) {
        const Blocks finder(scan_firsts);
        line_reader r;
        keys_init(&r, text, len, whole);
        scan_lines_of(&r, finder, info);
        if (!whole || !finder.met_nul())
            return;
        clear_info(info);
    }
}

void scan_portable(const char *text, size_t len, zu_desktop_info *info)
{
    scan_text<portable_blocks>(text, len, info);
}

#ifdef ZU_HAVE_SSE2_BLOCKS
void scan_sse2(const char *text, size_t len, zu_desktop_info *info)
{
    scan_text<sse2_blocks>(text, len, info);
}
#endif

#ifdef ZU_HAVE_AVX2_BLOCKS
/* Everything the pass calls is inlined here, so it is all compiled for
 * AVX2; nothing of it is reached on a processor without. */
__attribute__((target(ZU_AVX2_TARGET), flatten)) void scan_avx2(const char *text, size_t len, zu_desktop_info *info)
{
    scan_text<avx2_blocks>(text, len, info);
}
#endif

}

int zu_desktop_scan_has(zu_line_finder finder)
{
    switch (finder) {
    case zu_finder_portable:
        return 1;
    case zu_finder_sse2:
#ifdef ZU_HAVE_SSE2_BLOCKS
        return 1;
#else
        return 0;
#endif
    case zu_finder_avx2:
#ifdef ZU_HAVE_AVX2_BLOCKS
        return avx2_blocks::available();
#else
        return 0;
#endif
    }
    return 0;
}

void zu_desktop_scan_with(zu_line_finder finder, const char *text, size_t len, const char *path,
                          zu_desktop_info *info)
{
    assert(zu_desktop_scan_has(finder));
    clear_info(info);
    switch (finder) {
#ifdef ZU_HAVE_AVX2_BLOCKS
    case zu_finder_avx2:
        scan_avx2(text, len, info);
        break;
#endif
#ifdef ZU_HAVE_SSE2_BLOCKS
    case zu_finder_sse2:
        scan_sse2(text, len, info);
        break;
#endif
    default:
        scan_portable(text, len, info);
        break;
    }

    if (!info->name[0] && path) {
        const char *slash = strrchr(path, '/');
        const char *base = slash ? slash + 1 : path;
        size_t n = strlen(base);
        if (n < zu::name_size) {
            memcpy(info->name, base, n + 1);
            info->name_len = n;
        }
    }
}

void zu_desktop_scan(const char *text, size_t len, const char *path, zu_desktop_info *info)
{
#if defined(ZU_HAVE_AVX2_BLOCKS)
    const zu_line_finder best = avx2_blocks::available() ? zu_finder_avx2 : zu_finder_sse2;
#elif defined(ZU_HAVE_SSE2_BLOCKS)
    const zu_line_finder best = zu_finder_sse2;
#else
    const zu_line_finder best = zu_finder_portable;
#endif
    zu_desktop_scan_with(best, text, len, path, info);
}

int zu_desktop_in_state(const char *text, size_t len, int hidden)
{
    zu_desktop_info info;
    zu_desktop_scan(text, len, nullptr, &info);
    if (info.hidden != hidden)
        return 0;
    /* A key-file reader that does not skip a byte-order mark can't read the
     * file at all; the rewrite drops it. */
    if (starts_with(string_view(text, len), bom))
        return 0;

    /* Desktops differ on every other spelling: blanks, duplicates, other
     * words and numbers, a line before the header, an indented line. */
    const string_view want = hidden ? hidden_true : hidden_false;
    line_reader r;
    lines_init(&r, text, len);
    bool in_main = true, exact_header = false, exact_line = false;
    size_t hidden_lines = 0;
    line l;
    string_view v;
    while (lines_next(&r, &l)) {
        if (is_group_header(l.text)) {
            in_main = is_main_header(l.text);
            exact_header = in_main && !l.indented && l.text == main_group;
            continue;
        }
        if (in_main && key_value(l.text, hidden_key, &v)) {
            hidden_lines++;
            exact_line = exact_header && !l.indented && l.text == want;
        }
    }
    if (hidden_lines == 0)
        return !hidden;
    return hidden_lines == 1 && exact_line;
}

namespace {
/* The next line the rewrite keeps: "Hidden" key lines, indented or not,
 * are dropped. The first
 * line of the new text must not begin with a byte-order mark, or a reader
 * would skip it there and take the rest of the line for a key: the first
 * kept line loses any it begins with (one after a break, or a second one),
 * as a reader of the new text would. */
bool next_kept_line(line_reader *r, string_view *s, bool *first)
{
    line l;
    string_view v;
    while (lines_next(r, &l)) {
        *s = l.text;
        if (*first) {
            while (starts_with(*s, bom)) {
                s->remove_prefix(bom.size());
                while (!s->empty() && is_blank((*s)[0]))
                    s->remove_prefix(1);
            }
        }
        if (key_value(*s, hidden_key, &v))
            continue;
        *first = false;
        return true;
    }
    return false;
}
}

int zu_desktop_rewrite(const char *text, size_t len, int hidden, zu_buf *out)
{
    const string_view hidden_line = hidden ? "Hidden=true\n" : "Hidden=false\n";

    line_reader r;
    string_view s;
    bool has_header = false, first = true;
    lines_init(&r, text, len);
    while (!has_header && next_kept_line(&r, &s, &first))
        has_header = is_main_header(s);

    /* Every kept line is at most as long as it was, plus its line feed, and
     * the lines of the input are separated by at least one break: the input
     * length, one final line feed, a header and the hidden line bound it. */
    zu_buf b;
    zu_buf_init(&b);
    size_t bound = len + 1 + header_line.size() + hidden_false.size() + 1;
    if (!zu_buf_reserve(&b, bound))
        return 0;

    if (!has_header) {
        zu_buf_append_reserved(&b, header_line.data(), header_line.size());
        zu_buf_append_reserved(&b, hidden_line.data(), hidden_line.size());
    }
    bool inserted = !has_header;
    first = true;
    lines_init(&r, text, len);
    while (next_kept_line(&r, &s, &first)) {
        string_view kept = rtrim(s);
        zu_buf_append_reserved(&b, kept.data(), kept.size());
        zu_buf_append_reserved(&b, "\n", 1);
        if (!inserted && is_main_header(s)) {
            zu_buf_append_reserved(&b, hidden_line.data(), hidden_line.size());
            inserted = true;
        }
    }
    *out = b;
    return 1;
}

namespace {
/* The key of a key line as the main group's reader takes it (zu_desktop_keys):
 * up to the first blank or "=", blanks and an "=" after it; empty when the
 * line is no key line. */
string_view key_of_line(string_view s)
{
    if (s.empty() || s[0] == '#' || s[0] == '[')
        return {};
    size_t k = 0;
    while (k < s.size() && !is_blank(s[k]) && s[k] != '=')
        k++;
    size_t i = k;
    while (i < s.size() && is_blank(s[i]))
        i++;
    if (i == s.size() || s[i] != '=')
        return {};
    return string_view(s.data(), k);
}

/* The length of the line break at p (CR LF, LF or CR), 0 when none is
 * there before end. */
size_t break_at(const char *p, const char *end)
{
    if (p >= end || !is_break(*p))
        return 0;
    return *p == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1;
}

/* One piece of the new text: the bytes of the old one in [from, to)
 * replaced by `with` (empty: taken out). */
struct key_edit {
    const char *from;
    const char *to;
    const zu_desktop_change *with; /* nullptr: taken out */
};

bool put_key_line(zu_buf *b, const zu_desktop_change *c)
{
    return zu_buf_append(b, c->key.data(), c->key.size()) && zu_buf_append(b, "=", 1) &&
           zu_buf_append(b, c->value.data(), c->value.size());
}
}

int zu_desktop_set_keys(const char *text, size_t len, const zu_desktop_change *changes, size_t n, zu_buf *out)
{
    zu_buf_init(out);
    for (size_t j = 0; j < n; j++) {
        assert(!changes[j].key.empty() && changes[j].key[0] != '#' && changes[j].key[0] != '[' &&
               changes[j].key.find_first_of(" \t=\r\n") == string_view::npos &&
               changes[j].key.find('\0') == string_view::npos);
        assert(changes[j].remove || changes[j].value.find_first_of(string_view("\r\n\0", 3)) == string_view::npos);
    }
    line_reader r;
    lines_init(&r, text, len);
    const char *const end = r.end;

    /* The text's own line break, for the lines added. */
    string_view nl = "\n";
    if (const char *b = find_break(r.begin, end); b < end)
        nl = string_view(b, break_at(b, end));

    /* Each change's first line in the main group, whether one was met. The
     * pieces to change come in the order of the text. */
    constexpr size_t changes_max = 16;
    assert(n <= changes_max);
    bool met[changes_max] = {};
    zu_buf_owner edits_buf;
    size_t n_edits = 0;

    /* The main group's lines: those before any group and those of each
     * [Desktop Entry] group; the first such group is where lines are
     * added, after its last line that is neither empty nor a comment (with
     * no such group, after the last such line before any group). */
    bool in_main = true, before_groups = true, seen_main = false, in_first = false;
    const char *anchor = r.begin;
    line l;
    while (lines_next(&r, &l)) {
        const string_view s = l.text;
        const char *start = s.data();
        while (start > r.begin && is_blank(start[-1]))
            start--;
        const char *content_end = s.data() + s.size();
        const size_t brk = break_at(content_end, end);
        if (is_group_header(s)) {
            before_groups = false;
            in_main = is_main_header(s);
            in_first = in_main && !seen_main;
            if (in_first) {
                seen_main = true;
                anchor = content_end + brk;
            }
            continue;
        }
        if (!in_main)
            continue;
        if ((in_first || before_groups) && !s.empty() && s[0] != '#')
            anchor = content_end + brk;
        const string_view key = key_of_line(s);
        if (key.empty())
            continue;
        for (size_t j = 0; j < n; j++) {
            if (changes[j].key != key)
                continue;
            key_edit e;
            if (changes[j].remove || met[j])
                e = {start, content_end + brk, nullptr};
            else
                e = {start, content_end, &changes[j]};
            met[j] = true;
            if (!zu_buf_append(&edits_buf.b, &e, sizeof e))
                return 0;
            n_edits++;
            break;
        }
    }
    bool to_add = false;
    for (size_t j = 0; j < n; j++)
        to_add = to_add || (!met[j] && !changes[j].remove);

    const key_edit *edits = reinterpret_cast<const key_edit *>(edits_buf.b.data);
    zu_buf b;
    zu_buf_init(&b);
    bool ok = zu_buf_reserve(&b, len + 1);
    const char *at = text;
    auto copy_to = [&](const char *to) {
        ok = ok && zu_buf_append(&b, at, static_cast<size_t>(to - at));
        at = to;
    };
    if (to_add && !seen_main) {
        copy_to(r.begin);
        ok = ok && zu_buf_append(&b, main_group.data(), main_group.size()) && zu_buf_append(&b, nl.data(), nl.size());
    }
    bool added = false;
    auto add_missing = [&] {
        added = true;
        bool first = true;
        for (size_t j = 0; ok && j < n; j++) {
            if (met[j] || changes[j].remove)
                continue;
            /* After a last line that has no break, one first. */
            if (first && b.length && !is_break(b.data[b.length - 1]))
                ok = zu_buf_append(&b, nl.data(), nl.size());
            first = false;
            ok = ok && put_key_line(&b, &changes[j]) && zu_buf_append(&b, nl.data(), nl.size());
        }
    };
    for (size_t i = 0; ok && i < n_edits; i++) {
        const key_edit &e = edits[i];
        if (!added && e.from >= anchor) {
            copy_to(anchor);
            add_missing();
        }
        copy_to(e.from);
        if (e.with)
            ok = ok && put_key_line(&b, e.with);
        at = e.to;
    }
    if (ok && !added) {
        copy_to(anchor);
        add_missing();
    }
    /* A NUL ends what is read, not what is kept: the rest is copied too. */
    copy_to(text + len);
    /* A line taken out of a text without a byte-order mark may leave one
     * that began the next line at the start, where a reader would skip it
     * and take the rest for a key: an empty line goes first instead. */
    if (ok && r.begin == text && starts_with(string_view(b.data ? b.data : "", b.length), bom)) {
        zu_buf fixed;
        zu_buf_init(&fixed);
        ok = zu_buf_append(&fixed, nl.data(), nl.size()) && zu_buf_append(&fixed, b.data, b.length);
        zu_buf_free(&b);
        b = fixed;
    }
    if (!ok) {
        zu_buf_free(&b);
        return 0;
    }
    *out = b;
    return 1;
}

void zu_desktop_main_lines(const char *text, size_t len, void (*each)(void *ctx, const char *line, size_t n),
                           void *ctx)
{
    line_reader r;
    lines_init(&r, text, len);
    group_tracker groups;
    bool headed = false;
    line l;
    while (lines_next(&r, &l)) {
        const bool header = is_group_header(l.text);
        headed = headed || header;
        if (!headed && l.text[0] == '#')
            continue;
        if (groups.key_line(l.text) || (header && groups.in_main))
            each(ctx, l.text.data(), l.text.size());
    }
}

namespace {
/* The keys asked for, looked up over the main group's lines, the last
 * line winning. */
struct key_table {
    zu_desktop_key *keys;
    size_t n;
};

/* A key line's key and value: the key runs to the first blank or "=",
 * then come any blanks, the "=", any blanks and the value. False when
 * the line (no header or comment) has no "=" there. */
bool split_key_line(string_view s, string_view *key, string_view *value)
{
    /* The "=" is found first, at memchr's pace; the key is what stands
     * before it, its blanks left out, and a blank within it makes the
     * line no key line. */
    const char *eq = static_cast<const char *>(memchr(s.data(), '=', s.size()));
    if (!eq)
        return false;
    size_t i = static_cast<size_t>(eq - s.data());
    size_t k = i;
    while (k > 0 && is_blank(s[k - 1]))
        k--;
    if (string_view(s.data(), k).find_first_of(" \t") != string_view::npos)
        return false;
    *key = string_view(s.data(), k);
    i++;
    while (i < s.size() && is_blank(s[i]))
        i++;
    *value = tail(s, i);
    return true;
}

void clear_keys(zu_desktop_key *keys, size_t n)
{
    for (size_t j = 0; j < n; j++) {
        /* A key with a blank or "=" in it could never be the key of a
         * line read as above. */
        assert(keys[j].key.find_first_of(" \t=") == string_view::npos);
        keys[j].value = nullptr;
        keys[j].value_len = 0;
        keys[j].first = nullptr;
        keys[j].first_len = 0;
        keys[j].lines = 0;
        keys[j].before = 0;
    }
}

void match_key(const key_table *t, string_view key, string_view value)
{
    for (size_t j = 0; j < t->n; j++) {
        zu_desktop_key &k = t->keys[j];
        if (k.key != key)
            continue;
        k.value = value.data();
        k.value_len = value.size();
        if (!k.lines++) {
            k.first = value.data();
            k.first_len = value.size();
        }
    }
}

void take_keys(void *ctx, const char *line, size_t n)
{
    const auto *t = static_cast<const key_table *>(ctx);
    const string_view s(line, n);
    /* Headers and comments are no key lines, whatever the key. */
    if (s.empty() || s[0] == '#' || s[0] == '[')
        return;
    string_view key, value;
    if (split_key_line(s, &key, &value))
        match_key(t, key, value);
}

/* Whether the header line s (leading blanks skipped) is exactly the
 * group's, blanks after it aside. */
bool is_header_of(string_view s, string_view group)
{
    s = rtrim(s);
    return s.size() == group.size() + 2 && s.front() == '[' && s.back() == ']' &&
           memcmp(s.data() + 1, group.data(), group.size()) == 0;
}
}

void zu_desktop_keys(const char *text, size_t len, zu_desktop_key *keys, size_t n)
{
    clear_keys(keys, n);
    key_table t = {keys, n};
    zu_desktop_main_lines(text, len, take_keys, &t);
}

void zu_desktop_read(const char *text, size_t len, string_view group, zu_desktop_key *keys, size_t n,
                     zu_desktop_shape *shape)
{
    clear_keys(keys, n);
    zu_desktop_shape s = {};
    const key_table t = {keys, n};
    line_reader r;
    lines_init(&r, text, len);
    s.bom = r.begin != text;
    bool headed = false, in_group = false;
    line l;
    while (lines_next(&r, &l)) {
        const string_view text_line = l.text;
        if (text_line.empty() || text_line[0] == '#')
            continue;
        if (text_line[0] == '[') {
            const bool ours = is_header_of(text_line, group);
            if (!headed)
                s.group_first = ours;
            headed = true;
            in_group = ours;
            if (ours && !s.headers++) {
                /* Only blanks stand before it in the text. */
                const char *p = r.begin;
                while (p < text_line.data() && is_blank(*p))
                    p++;
                s.header_first_line = p == text_line.data();
            }
            continue;
        }
        string_view key, value;
        if (!split_key_line(text_line, &key, &value)) {
            s.stray_lines = true;
            continue;
        }
        if (!zu_utf8_valid(text_line.data(), text_line.size()))
            s.ill_formed_keys = true;
        if (!headed) {
            s.lines_before = true;
            for (size_t j = 0; j < n; j++)
                keys[j].before += keys[j].key == key;
        } else if (in_group) {
            match_key(&t, key, value);
        }
    }
    if (shape)
        *shape = s;
}

long zu_desktop_get(const char *text, size_t len, const char *key, char *out, size_t size)
{
    zu_desktop_key k = {key, nullptr, 0, nullptr, 0, 0, 0};
    zu_desktop_keys(text, len, &k, 1);
    if (size) {
        const size_t copied = !k.value ? 0 : k.value_len < size - 1 ? k.value_len : size - 1;
        if (copied)
            memcpy(out, k.value, copied);
        out[copied] = '\0';
    }
    return k.value ? static_cast<long>(k.value_len) : -1;
}

int zu_desktop_hidden_value(const char *value, size_t n, int *hidden)
{
    const string_view v(value, n);
    return parse_number(v, hidden) || parse_word(v, hidden);
}
