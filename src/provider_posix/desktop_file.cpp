/* SPDX-License-Identifier: MIT */
#include "provider_posix/desktop_file.h"

#include "util/utf8.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

/* Without leading spaces and tabs. The line format skips only spaces, but
 * some desktops skip tabs too: a Hidden line indented by a tab is one the
 * switch must not leave behind. */
string_view ltrim(string_view s)
{
    size_t i = 0;
    while (i < s.size() && is_blank(s[i]))
        i++;
    return tail(s, i);
}

string_view rtrim(string_view s)
{
    size_t n = s.size();
    while (n > 0 && is_blank(s[n - 1]))
        n--;
    return string_view(s.data(), n);
}

/* ---- The line reader ---------------------------------------------------- */

struct line_reader {
    const char *begin; /* after a leading byte-order mark */
    const char *pos;
    const char *end;   /* the first NUL, or the end of the text */
};

struct line {
    string_view text;  /* leading spaces skipped, up to the break */
    bool indented;     /* there were leading spaces */
};

void lines_init(line_reader *r, const char *text, size_t len)
{
    const void *nul = memchr(text, '\0', len);
    if (nul)
        len = static_cast<size_t>(static_cast<const char *>(nul) - text);
    if (starts_with(string_view(text, len), bom)) {
        text += bom.size();
        len -= bom.size();
    }
    r->begin = r->pos = text;
    r->end = text + len;
}

/* The first CR or LF in [p, end), or end. Sixteen bytes at a time where the
 * processor has SSE2 (every x86-64 does), never reading past end. */
inline const char *find_break(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (m)
            return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        p++;
    return p;
}

/* Next line into *l; false when there are no more. */
inline bool lines_next(line_reader *r, line *l)
{
    const char *p = r->pos;
    while (p < r->end && (*p == '\r' || *p == '\n'))
        p++;
    if (p == r->end) {
        r->pos = p;
        return false;
    }
    const char *start = p;
    const char *brk = find_break(p, r->end);
    /* The break itself is passed over now; more of them on the next call. */
    r->pos = brk < r->end ? brk + 1 : brk;
    while (start < brk && *start == ' ')
        start++;
    l->text = string_view(start, static_cast<size_t>(brk - start));
    l->indented = start != p;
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

/* When the line is the key (spaces or tabs may stand before the "="), its
 * value, with the spaces and tabs after the "=" skipped. */
bool key_value(string_view s, string_view key, string_view *value)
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

/* Where the next line that may open the main group begins, at or after pos;
 * NULL when none does. Lines of other groups can be passed over at once. */
const char *next_main_header(const char *begin, const char *pos, const char *end)
{
    while (pos < end) {
        const void *hit = memmem(pos, static_cast<size_t>(end - pos), main_group.data(), main_group.size());
        if (!hit)
            return nullptr;
        const char *at = static_cast<const char *>(hit);
        const char *start = at;
        while (start > begin && start[-1] == ' ')
            start--;
        if (start == begin || start[-1] == '\n' || start[-1] == '\r')
            return start;
        pos = at + 1;
    }
    return nullptr;
}

/* Copies a value, cut on a character boundary, into out. */
void take_value(string_view value, size_t max, char *out)
{
    size_t n = zu_utf8_cut(value.data(), value.size(), max);
    memcpy(out, value.data(), n);
    out[n] = '\0';
}

}

void zu_desktop_scan(const char *text, size_t len, const char *path, zu_desktop_info *info)
{
    info->name[0] = '\0';
    info->command[0] = '\0';
    info->hidden = 0;

    line_reader r;
    lines_init(&r, text, len);
    group_tracker group;
    line l;
    string_view v;
    while (lines_next(&r, &l)) {
        /* Only group headers and the three keys matter. */
        char first = l.text.empty() ? '\0' : l.text[0];
        if (first != '[' && first != 'N' && first != 'E' && first != 'H')
            continue;
        if (!group.key_line(l.text)) {
            if (!group.in_main) {
                const char *next = next_main_header(r.begin, r.pos, r.end);
                if (!next)
                    break;
                r.pos = next;
            }
            continue;
        }
        if (key_value(l.text, name_key, &v)) {
            if (!v.empty())
                take_value(v, zu::name_max, info->name);
        } else if (key_value(l.text, exec_key, &v)) {
            if (!info->command[0] && !v.empty())
                take_value(v, zu::command_max, info->command);
        } else if (key_value(l.text, hidden_key, &v)) {
            int h;
            if (parse_number(v, &h) || parse_word(v, &h))
                info->hidden = h;
        }
    }

    if (!info->name[0] && path) {
        const char *slash = strrchr(path, '/');
        const char *base = slash ? slash + 1 : path;
        size_t n = strlen(base);
        if (n < zu::name_size)
            memcpy(info->name, base, n + 1);
    }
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
        if (in_main && key_value(ltrim(l.text), hidden_key, &v)) {
            hidden_lines++;
            exact_line = exact_header && !l.indented && l.text == want;
        }
    }
    if (hidden_lines == 0)
        return !hidden;
    return hidden_lines == 1 && exact_line;
}

namespace {
/* The next line the rewrite keeps: "Hidden" key lines, indented by spaces
 * or tabs or not, are dropped. The first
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
                while (!s->empty() && (*s)[0] == ' ')
                    s->remove_prefix(1);
            }
        }
        if (key_value(ltrim(*s), hidden_key, &v))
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
    size_t bound = static_cast<size_t>(r.end - text) + 1 + header_line.size() + hidden_false.size() + 1;
    if (!zu_buf_reserve(&b, bound))
        return 0;

    if (!has_header) {
        zu_buf_append(&b, header_line.data(), header_line.size());
        zu_buf_append(&b, hidden_line.data(), hidden_line.size());
    }
    bool inserted = !has_header;
    first = true;
    lines_init(&r, text, len);
    while (next_kept_line(&r, &s, &first)) {
        string_view kept = rtrim(s);
        zu_buf_append(&b, kept.data(), kept.size());
        zu_buf_append(&b, "\n", 1);
        if (!inserted && is_main_header(s)) {
            zu_buf_append(&b, hidden_line.data(), hidden_line.size());
            inserted = true;
        }
    }
    *out = b;
    return 1;
}
