/* SPDX-License-Identifier: MIT */
#include "provider_posix/desktop_file.h"

#include "util/fileio.h"
#include "util/owned.h"
#include "util/utf8.h"

#include <cstdlib>
#include <cstring>

using std::string_view;

namespace {
constexpr string_view bom = "\xEF\xBB\xBF";
constexpr string_view name_key = "Name=";
constexpr string_view exec_key = "Exec=";
constexpr string_view hidden_key = "Hidden=";
constexpr string_view header_line = "[Desktop Entry]\n";
constexpr string_view hidden_true_line = "Hidden=true\n";
constexpr string_view hidden_false_line = "Hidden=false\n";

/* Inline, so that a comparison with a short constant is a few loads. */
inline __attribute__((always_inline)) bool starts_with(string_view s, string_view prefix)
{
    return s.size() >= prefix.size() && memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

/* Tracks whether the lines met so far belong to the main group; lines before
 * any group header do. Returns true when the line is a key line to read. */
struct group_tracker {
    bool in_main = true;
    bool key_line(string_view line)
    {
        if (zu_is_group_header(line)) {
            in_main = zu_is_main_header(line);
            return false;
        }
        return in_main;
    }
};

/* Copies a "Key=" value, cut on a character boundary, into out. */
void take_value(string_view value, size_t max, char *out)
{
    size_t n = zu_utf8_cut(value.data(), value.size(), max);
    memcpy(out, value.data(), n);
    out[n] = '\0';
}

/* scanf "%d" on the value: white space, a sign, at least one digit. */
int parse_number(string_view v, int *hidden)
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
        return 0;
    *hidden = nonzero;
    return 1;
}

/* The words true and false, spaces before, spaces or tabs after. */
int parse_word(string_view v, int *hidden)
{
    size_t i = 0;
    while (i < v.size() && v[i] == ' ')
        i++;
    string_view w = zu_rtrim(v.substr(i));
    if (w == "true") {
        *hidden = 1;
        return 1;
    }
    if (w == "false") {
        *hidden = 0;
        return 1;
    }
    return 0;
}

/* Where the next line that may open the main group begins, at or after pos;
 * NULL when none does. Lines of other groups can be passed over at once. */
const char *next_main_header(const char *begin, const char *pos, const char *end)
{
    while (pos < end) {
        const void *hit = memmem(pos, static_cast<size_t>(end - pos), zu::main_group.data(), zu::main_group.size());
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

/* The value of one "Hidden=" line, if it has one. */
int hidden_value(string_view line, int *hidden)
{
    string_view v = line.substr(hidden_key.size());
    return parse_number(v, hidden) || parse_word(v, hidden);
}
}

void zu_lines_init(zu_line_reader *r, const char *text)
{
    size_t n = strlen(text);
    if (starts_with(string_view(text, n), bom)) {
        text += bom.size();
        n -= bom.size();
    }
    r->pos = text;
    r->end = text + n;
}

string_view zu_rtrim(string_view s)
{
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        n--;
    return s.substr(0, n);
}

int zu_is_group_header(string_view line)
{
    return !line.empty() && line[0] == '[';
}

int zu_is_main_header(string_view line)
{
    return zu_rtrim(line) == zu::main_group;
}

void zu_desktop_scan(const char *text, const char *path, zu_desktop_info *info)
{
    info->name[0] = '\0';
    info->command[0] = '\0';
    info->hidden = 0;
    bool hidden_known = false;

    zu_line_reader r;
    zu_lines_init(&r, text);
    const char *begin = r.pos;
    group_tracker group;
    string_view line;
    while (zu_lines_next(&r, &line)) {
        /* Only group headers and the three keys matter. */
        char first = line.empty() ? '\0' : line[0];
        if (first != '[' && first != 'N' && first != 'E' && first != 'H')
            continue;
        if (!group.key_line(line)) {
            if (!group.in_main) {
                const char *next = next_main_header(begin, r.pos, r.end);
                if (!next)
                    break;
                r.pos = next;
            }
            continue;
        }
        if (starts_with(line, name_key) && line.size() > name_key.size())
            take_value(line.substr(name_key.size()), zu::name_max, info->name);
        else if (starts_with(line, exec_key) && line.size() > exec_key.size()) {
            if (!info->command[0])
                take_value(line.substr(exec_key.size()), zu::command_max, info->command);
        } else if (!hidden_known && starts_with(line, hidden_key))
            hidden_known = hidden_value(line, &info->hidden);
    }

    if (!info->name[0] && path) {
        const char *slash = strrchr(path, '/');
        const char *base = slash ? slash + 1 : path;
        size_t n = strlen(base);
        if (n < zu::name_size)
            memcpy(info->name, base, n + 1);
    }
}

int zu_desktop_text_is_hidden(const char *text)
{
    zu_line_reader r;
    zu_lines_init(&r, text);
    group_tracker group;
    string_view line;
    int hidden;
    while (zu_lines_next(&r, &line)) {
        if (group.key_line(line) && starts_with(line, hidden_key) && hidden_value(line, &hidden))
            return hidden;
    }
    return 0;
}

int zu_desktop_is_hidden(const char *path)
{
    char *text = nullptr;
    if (!zu_read_file(path, &text))
        return 0;
    zu_text_ptr owned(text);
    return zu_desktop_text_is_hidden(text);
}

namespace {
/* The next line the rewrite keeps: "Hidden=" lines are dropped. The first
 * line of the new text must not begin with a byte-order mark, or a reader
 * would skip it there and take the rest of the line for a key: the first
 * kept line loses any it begins with (one after a break, or a second one),
 * as a reader of the new text would. */
int next_kept_line(zu_line_reader *r, string_view *line, bool *first)
{
    while (zu_lines_next(r, line)) {
        if (*first) {
            while (starts_with(*line, bom)) {
                line->remove_prefix(bom.size());
                while (!line->empty() && (*line)[0] == ' ')
                    line->remove_prefix(1);
            }
        }
        if (starts_with(*line, hidden_key))
            continue;
        *first = false;
        return 1;
    }
    return 0;
}
}

int zu_desktop_rewrite(const char *text, int hidden, zu_buf *out)
{
    const string_view hidden_line = hidden ? hidden_true_line : hidden_false_line;

    zu_line_reader r;
    string_view line;
    bool has_header = false, first = true;
    zu_lines_init(&r, text);
    while (!has_header && next_kept_line(&r, &line, &first))
        has_header = zu_is_main_header(line);

    /* Every kept line is at most as long as it was, plus its line feed, and
     * the lines of the input are separated by at least one break: the input
     * length, one final line feed, a header and the hidden line bound it. */
    zu_buf b;
    zu_buf_init(&b);
    size_t bound = strlen(text) + 1 + header_line.size() + hidden_false_line.size();
    if (!zu_buf_reserve(&b, bound))
        return 0;

    if (!has_header) {
        zu_buf_append(&b, header_line.data(), header_line.size());
        zu_buf_append(&b, hidden_line.data(), hidden_line.size());
    }
    bool inserted = !has_header;
    first = true;
    zu_lines_init(&r, text);
    while (next_kept_line(&r, &line, &first)) {
        string_view kept = zu_rtrim(line);
        zu_buf_append(&b, kept.data(), kept.size());
        zu_buf_append(&b, "\n", 1);
        if (!inserted && zu_is_main_header(line)) {
            zu_buf_append(&b, hidden_line.data(), hidden_line.size());
            inserted = true;
        }
    }
    *out = b;
    return 1;
}
