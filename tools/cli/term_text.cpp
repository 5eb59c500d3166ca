/* SPDX-License-Identifier: MIT */
#include "cli/term_text.h"

#include <cassert>
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>

namespace {

constexpr char ellipsis[] = "\xe2\x80\xa6"; /* U+2026, one cell */
constexpr size_t message_size = 8192;

/* One character of a text: its bytes, its code point, its cells. A
 * character that must not reach the terminal has `shown` false and takes
 * one cell, as the '?' that stands for it. */
struct character {
    size_t len;
    size_t cells;
    bool shown;
};

// Besides C0, DEL and C1, this takes in the line and paragraph separators (U+2028, U+2029) and the
// direction marks, embeddings, overrides and isolates, which could reorder the text around them.
bool acts_on_terminal(wchar_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x200e && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The caller keeps i below s.size(). Each result has a len of at least 1, so loops that step by it
// come to an end.
character next_character(std::string_view s, size_t i)
{
    /* ASCII, most of every text, needs no conversion: one byte, one cell,
     * shown unless it is a control character. */
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
        return {1, 1, b >= 0x20 && b != 0x7f};
    cli_text_init();
    // A fresh state for each call: a sequence that broke off earlier can't colour how this one is
    // read.
    mbstate_t st;
    memset(&st, 0, sizeof st);
    wchar_t wc = 0;
    size_t n = mbrtowc(&wc, s.data() + i, s.size() - i, &st);
    // Bytes that are invalid, or a sequence cut off by the end of s, cost one byte and one '?',
    // and reading resumes at the next byte. In UTF-8, a text ending in E2 80 thus shows two '?'.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
        return {1, 1, false};
    if (n == 0) /* a NUL byte inside the text */
        return {1, 1, false};
    if (acts_on_terminal(wc))
        return {n, 1, false};
    int w = wcwidth(wc);
    if (w < 0)
        return {n, 1, false};
    return {n, static_cast<size_t>(w), true};
}

void put_character(FILE *out, std::string_view s, size_t i, const character &c)
{
    if (c.shown)
        fwrite(s.data() + i, 1, c.len, out);
    else
        fputc('?', out);
}

}

void cli_text_init(void)
{
    // Only LC_CTYPE is touched, so number and time formats stay as they were. The user's own
    // locale is kept when it is UTF-8 already.
    static bool done = false;
    if (done)
        return;
    done = true;
    if (setlocale(LC_CTYPE, "") && !strcmp(nl_langinfo(CODESET), "UTF-8"))
        return;
    if (!setlocale(LC_CTYPE, "C.UTF-8"))
        (void)setlocale(LC_CTYPE, "C.utf8"); /* with neither, the locale stays as it is */
}

// Measures with the same next_character that the writers use, so the result matches what
// cli_put_text shows, each '?' included.
size_t cli_text_width(std::string_view s)
{
    size_t w = 0;
    for (size_t i = 0; i < s.size();) {
        character c = next_character(s, i);
        w += c.cells;
        i += c.len;
    }
    return w;
}

void cli_put_text(FILE *out, std::string_view s)
{
    /* Runs of characters that are shown go out in one write. */
    size_t run = 0;
    for (size_t i = 0; i < s.size();) {
        character c = next_character(s, i);
        if (!c.shown) {
            // Flushes what was shown before this character, then starts the next run after it:
            // "a", TAB, "b" goes out as "a", "?", "b".
            fwrite(s.data() + run, 1, i - run, out);
            fputc('?', out);
            run = i + c.len;
        }
        i += c.len;
    }
    fwrite(s.data() + run, 1, s.size() - run, out);
}

size_t cli_put_cut(FILE *out, std::string_view s, size_t cells)
{
    size_t width = cli_text_width(s);
    if (width <= cells) {
        cli_put_text(out, s);
        return width;
    }
    // Without this, cells - 1 would wrap round to the largest size_t and the whole text would be
    // written.
    if (cells == 0)
        return 0;
    size_t used = 0;
    for (size_t i = 0; i < s.size();) {
        character c = next_character(s, i);
        // One cell is kept for the ellipsis. "abcdef" in 5 cells gives "abcd" and the ellipsis, 5
        // in all; three wide characters in 4 cells give one and the ellipsis, only 3, so callers
        // that pad must use the returned width. Combining marks add no cells and still follow the
        // last character that fits.
        if (used + c.cells > cells - 1)
            break;
        put_character(out, s, i, c);
        used += c.cells;
        i += c.len;
    }
    fputs(ellipsis, out);
    return used + 1;
}

void cli_put_spaces(FILE *out, size_t n)
{
    static constexpr char spaces[] = "                                                                ";
    while (n) {
        size_t k = n < sizeof spaces - 1 ? n : sizeof spaces - 1;
        fwrite(spaces, 1, k, out);
        n -= k;
    }
}

static void put_formatted(FILE *out, const char *prefix, const char *fmt, va_list ap)
{
    char text[message_size];
    int n = vsnprintf(text, sizeof text, fmt, ap);
    // vsnprintf returns the length the text wanted, not what was stored; the clamp keeps the view
    // inside the buffer, at most 8191 bytes. A formatting error leaves an empty message.
    size_t len = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
    fputs(prefix, out);
    // Filtering comes after formatting, so a line feed within an argument becomes '?' and the
    // message stays one line.
    cli_put_text(out, std::string_view(text, len));
    fputc('\n', out);
}

void cli_say(FILE *out, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    put_formatted(out, "bolvi: ", fmt, ap);
    va_end(ap);
}

void cli_line(FILE *out, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    put_formatted(out, "", fmt, ap);
    va_end(ap);
}

size_t cli_fold(std::string_view s, char *out, size_t out_size)
{
    size_t o = 0;
    mbstate_t in_st, out_st;
    memset(&in_st, 0, sizeof in_st);
    memset(&out_st, 0, sizeof out_st);
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) { /* ASCII folds without a conversion */
            // Room for this byte and the NUL. With out_size 4, "ABCD" becomes "abc" and 3 is
            // returned.
            if (o + 2 > out_size)
                break;
            out[o++] = static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
            i++;
            continue;
        }
        cli_text_init();
        wchar_t wc = 0;
        size_t n = mbrtowc(&wc, s.data() + i, s.size() - i, &in_st);
        char bytes[MB_LEN_MAX];
        size_t blen;
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            // After a failed conversion the state may hold part of a sequence, so it is cleared.
            // The byte is then copied unchanged, and equal malformed texts still fold alike.
            memset(&in_st, 0, sizeof in_st);
            bytes[0] = s[i];
            blen = 1;
            n = 1;
        } else {
            blen = wcrtomb(bytes, static_cast<wchar_t>(towlower(static_cast<wint_t>(wc))), &out_st);
            if (blen == static_cast<size_t>(-1)) {
                memcpy(bytes, s.data() + i, n);
                blen = n;
            }
        }
        // Tested with the length of the folded character, which can differ from that of the
        // original. A character that doesn't fit whole ends the copy, so none is split.
        if (o + blen + 1 > out_size)
            break;
        memcpy(out + o, bytes, blen);
        o += blen;
        i += n;
    }
    if (out_size)
        out[o] = '\0';
    return o;
}

void cli_shell_quote(const char *arg, char *out, size_t size)
{
    // An empty argument is not plain: it comes out as '' and is not lost from the command.
    bool plain = *arg != '\0';
    for (const char *p = arg; *p; p++)
        plain = plain && (isalnum(static_cast<unsigned char>(*p)) || strchr("@%+=:,./-_", *p));
    if (plain) {
        (void)snprintf(out, size, "%s", arg);
        return;
    }
    size_t o = 0;
    out[o++] = '\'';
    for (const char *p = arg; *p && o + 6 < size; p++) {
        if (*p == '\'') {
            // Nothing can be escaped within single quotes, so the quoting is closed, an escaped
            // quote added and the quoting opened again: it's becomes 'it'\''s'.
            memcpy(out + o, "'\\''", 4);
            o += 4;
        } else {
            out[o++] = *p;
        }
    }
    /* A step writes at most 4 bytes: room is left for the quote and the NUL. */
    assert(o + 2 <= size);
    out[o++] = '\'';
    out[o] = '\0';
}
