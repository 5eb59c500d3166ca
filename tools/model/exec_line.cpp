/* SPDX-License-Identifier: MIT */
#include "model/exec_line.h"

#include "util/buf.h"
#include "util/utf8.h"

#include <cstdio>
#include <cstring>

namespace {

/* The characters that an argument may hold only inside double quotes;
 * carriage returns go there too, as no reader takes them for a blank. */
constexpr char reserved[] = " \t\n\r\"'\\><~|&;$*?#()`";

/* Appends one character of a string value, escaped as its type requires. */
bool put_escaped(zu_buf *out, char c)
{
    switch (c) {
    case '\\':
        return zu_buf_append(out, "\\\\", 2);
    case '\n':
        return zu_buf_append(out, "\\n", 2);
    case '\t':
        return zu_buf_append(out, "\\t", 2);
    case '\r':
        return zu_buf_append(out, "\\r", 2);
    default:
        return zu_buf_append(out, &c, 1);
    }
}

/* Whether s holds a space beyond ASCII: U+00A0 (C2 A0), U+2000 to U+200A
 * (E2 80 80 to 8A), U+202F (E2 80 AF), U+205F (E2 81 9F), U+3000 (E3 80 80). */
bool has_wide_space(const char *s)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (p[0] == 0xc2 && p[1] == 0xa0)
            return true;
        if (p[0] == 0xe2 && p[1] == 0x80 && ((p[2] >= 0x80 && p[2] <= 0x8a) || p[2] == 0xaf))
            return true;
        if (p[0] == 0xe2 && p[1] == 0x81 && p[2] == 0x9f)
            return true;
        if (p[0] == 0xe3 && p[1] == 0x80 && p[2] == 0x80)
            return true;
    }
    return false;
}

/* One argument, quoted when it must be, '%' doubled, then escaped. */
bool put_argument(zu_buf *out, const char *arg)
{
    const bool quoted = !*arg || strpbrk(arg, reserved) || has_wide_space(arg);
    if (quoted && !put_escaped(out, '"'))
        return false;
    for (const char *p = arg; *p; p++) {
        if (quoted && strchr("\"`$\\", *p) && !put_escaped(out, '\\'))
            return false;
        if (*p == '%' && !put_escaped(out, '%'))
            return false;
        if (!put_escaped(out, *p))
            return false;
    }
    return !quoted || put_escaped(out, '"');
}

/* The characters of a string value with its escapes undone; an unknown
 * escape is kept as it stands. */
struct unescaped {
    std::string_view s;
    size_t i = 0;
    bool next(char *c)
    {
        if (i >= s.size())
            return false;
        *c = s[i++];
        if (*c != '\\' || i >= s.size())
            return true;
        const char e = s[i];
        const char *from = "sntr\\", *to = " \n\t\r\\";
        const char *k = strchr(from, e);
        if (k && e) {
            *c = to[k - from];
            i++;
        }
        return true;
    }
};

/* Adds c to the word being read, as long as room is left. */
void add(char *out, size_t size, size_t *n, char c)
{
    if (*n + 1 < size)
        out[(*n)++] = c;
}

}

int cli_string_escape(std::string_view s, zu_buf *out)
{
    size_t i = 0;
    for (; i < s.size() && (s[i] == ' ' || s[i] == '\t'); i++) {
        if (!zu_buf_append(out, s[i] == ' ' ? "\\s" : "\\t", 2))
            return 0;
    }
    for (; i < s.size(); i++) {
        if (!put_escaped(out, s[i]))
            return 0;
    }
    return 1;
}

int cli_exec_quote(const char *const *argv, int argc, zu_buf *out)
{
    for (int i = 0; i < argc; i++) {
        if ((i && !zu_buf_append(out, " ", 1)) || !put_argument(out, argv[i]))
            return 0;
    }
    return 1;
}

bool cli_exec_program(std::string_view exec, char *out, size_t size)
{
    unescaped in{exec};
    size_t n = 0;
    char c;
    bool more = in.next(&c);
    while (more && (c == ' ' || c == '\t' || c == '\n'))
        more = in.next(&c);
    if (!more)
        return false;
    for (; more && c != ' ' && c != '\t' && c != '\n'; more = in.next(&c)) {
        if (c == '"') {
            while (in.next(&c) && c != '"') {
                char e;
                if (c == '\\' && in.next(&e)) {
                    if (!strchr("\"`$\\\n", e))
                        add(out, size, &n, '\\');
                    c = e;
                }
                add(out, size, &n, c);
            }
        } else if (c == '\'') {
            while (in.next(&c) && c != '\'')
                add(out, size, &n, c);
        } else if (c == '\\') {
            if (in.next(&c))
                add(out, size, &n, c);
        } else {
            add(out, size, &n, c);
            /* "%%" is a percent sign. */
            if (c == '%' && in.i < in.s.size() && in.s[in.i] == '%')
                in.i++;
        }
    }
    if (size)
        out[n < size ? n : size - 1] = '\0';
    return true;
}

cli_value_fault cli_value_check(std::string_view s, unsigned *code)
{
    if (!zu_utf8_valid(s.data(), s.size()))
        return cli_value_not_utf8;
    for (size_t i = 0; i < s.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const bool c0 = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        /* Valid UTF-8: C2 80 to C2 9F are U+0080 to U+009F. */
        const bool c1 = c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0;
        if (c0 || c == 0x7f || c1) {
            *code = c1 ? static_cast<unsigned char>(s[i + 1]) : c;
            return cli_value_control;
        }
    }
    return cli_value_ok;
}

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* A word that a shell reads as a redirection: digits, then > or <; or &>. */
bool is_redirect(const char *w)
{
    while (is_digit(*w))
        w++;
    return *w == '>' || *w == '<' || (w[0] == '&' && w[1] == '>');
}

bool is_operator(const char *w)
{
    for (const char *op : {"&&", "||", "|", "|&", ";", ";;", "&"}) {
        if (!strcmp(w, op))
            return true;
    }
    return false;
}

/* $NAME, ${ or $( */
bool has_expansion(const char *w)
{
    for (const char *p = strchr(w, '$'); p; p = strchr(p + 1, '$')) {
        const char c = p[1];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '{' || c == '(')
            return true;
    }
    return false;
}

/* Blanks and an operator or redirection among the words they part. */
bool is_line(const char *w)
{
    return strpbrk(w, " \t") && (strstr(w, "&&") || strstr(w, "||") || strpbrk(w, "|;<>"));
}

}

cli_shell_need cli_shell_only(const char *const *argv, int argc, int *at)
{
    *at = -1;
    /* A shell's own words are the shell's. */
    const char *slash = argc ? strrchr(argv[0], '/') : nullptr;
    const char *program = argc ? (slash ? slash + 1 : argv[0]) : "";
    for (const char *shell : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "yash", "fish", "csh", "tcsh", "busybox"}) {
        if (!strcmp(program, shell))
            return cli_shell_none;
    }
    for (int i = 0; i < argc; i++) {
        const char *w = argv[i];
        *at = i;
        if (is_operator(w))
            return cli_shell_operator;
        if (is_redirect(w))
            return cli_shell_redirect;
        if (w[0] == '~')
            return cli_shell_tilde;
        if (has_expansion(w))
            return cli_shell_variable;
        if (strchr(w, '`'))
            return cli_shell_backquote;
        if (is_line(w))
            return cli_shell_line;
    }
    *at = -1;
    return cli_shell_none;
}

bool cli_absolute_program(const char *program, const char *dir, char *out, size_t size)
{
    if (program[0] == '/' || !strchr(program, '/'))
        return false;
    const char *rest = program;
    while (rest[0] == '.' && rest[1] == '/') {
        rest += 2;
        while (*rest == '/')
            rest++;
    }
    const size_t d = strlen(dir);
    const bool slash = d && dir[d - 1] == '/';
    const int n = snprintf(out, size, "%s%s%s", dir, slash ? "" : "/", rest);
    return n > 0 && static_cast<size_t>(n) < size;
}
