/* SPDX-License-Identifier: MIT */
#include "model/exec_line.h"

#include "util/buf.h"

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

/* One argument, quoted when it must be, '%' doubled, then escaped. */
bool put_argument(zu_buf *out, const char *arg)
{
    const bool quoted = !*arg || strpbrk(arg, reserved);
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
