/* SPDX-License-Identifier: MIT */
/*
 * A plain reading of the hidden state, written from the line format's rules
 * with nothing of the library's line reader: whole strings, one line at a
 * time. The fuzz targets hold the library's fast reading to it.
 */
#pragma once

#include <string>
#include <vector>

namespace fuzz {

struct ref_line {
    std::string text;   /* leading blanks removed */
    bool indented;
};

inline const std::string &bom()
{
    static const std::string b = "\xEF\xBB\xBF";
    return b;
}

/* Lines of the text as the library reads it: up to the first NUL, a leading
 * byte-order mark skipped, split at CR and LF, empty lines left out. */
inline std::vector<ref_line> ref_lines(const std::string &bytes)
{
    std::string text(bytes.c_str());
    if (text.compare(0, bom().size(), bom()) == 0)
        text.erase(0, bom().size());
    std::vector<ref_line> lines;
    size_t i = 0;
    while (i <= text.size()) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(i, end - i);
        i = end + 1;
        if (line.empty())
            continue;
        size_t n = line.find_first_not_of(" \t");
        if (n == std::string::npos)
            n = line.size();
        lines.push_back({line.substr(n), n > 0});
    }
    return lines;
}

inline std::string ref_rtrim(std::string s)
{
    size_t last = s.find_last_not_of(" \t");
    s.erase(last == std::string::npos ? 0 : last + 1);
    return s;
}

inline bool ref_is_header(const std::string &s)
{
    return !s.empty() && s[0] == '[';
}

inline bool ref_is_main_header(const std::string &s)
{
    return ref_rtrim(s) == "[Desktop Entry]";
}

/* The key, blanks, "=": true and the value (blanks after "=" skipped). */
inline bool ref_key(const std::string &s, const std::string &key, std::string *value)
{
    if (s.compare(0, key.size(), key) != 0)
        return false;
    size_t eq = s.find_first_not_of(" \t", key.size());
    if (eq == std::string::npos || s[eq] != '=')
        return false;
    size_t v = s.find_first_not_of(" \t", eq + 1);
    *value = v == std::string::npos ? std::string() : s.substr(v);
    return true;
}

/* A Hidden key line for the switch: spaces and tabs before the key count
 * too, since some desktops skip both. */
inline bool ref_hidden_line(const std::string &s)
{
    std::string v;
    size_t i = s.find_first_not_of(" \t");
    return i != std::string::npos && ref_key(s.substr(i), "Hidden", &v);
}

/* -1 when the value gives no state: a number as scanf reads one (white
 * space, a sign, digits; non-zero is hidden), else true or false. */
inline int ref_value(const std::string &v)
{
    size_t i = v.find_first_not_of(" \t\v\f");
    if (i == std::string::npos)
        i = v.size();
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        i++;
    size_t d = i;
    bool nonzero = false;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; i++)
        nonzero = nonzero || v[i] != '0';
    if (i > d)
        return nonzero;
    const std::string w = ref_rtrim(v);
    if (w == "true")
        return 1;
    if (w == "false")
        return 0;
    return -1;
}

/* The last Hidden line with a value, among the main group's lines and the
 * lines before any header, decides. */
inline int ref_hidden(const std::string &bytes)
{
    bool in_main = true;
    int hidden = 0;
    std::string v;
    for (const ref_line &l : ref_lines(bytes)) {
        if (ref_is_header(l.text))
            in_main = ref_is_main_header(l.text);
        else if (in_main && ref_key(l.text, "Hidden", &v) && ref_value(v) >= 0)
            hidden = ref_value(v);
    }
    return hidden;
}

/* Every desktop reads the state from the text as it stands: exactly one
 * Hidden key line among the lines that count (indented or not), itself not
 * indented, after an exact main-group header, reading exactly the canonical
 * line; or none at all for the shown state; and no byte-order mark in
 * front. */
inline bool ref_in_state(const std::string &bytes, int hidden)
{
    if (bytes.compare(0, bom().size(), bom()) == 0)
        return false; /* some readers can't read such a file at all */
    bool in_main = true, exact_header = false, exact = false;
    int count = 0;
    std::string v;
    for (const ref_line &l : ref_lines(bytes)) {
        if (ref_is_header(l.text)) {
            in_main = ref_is_main_header(l.text);
            exact_header = in_main && !l.indented && l.text == "[Desktop Entry]";
        } else if (in_main && ref_hidden_line(l.text)) {
            count++;
            exact = exact_header && !l.indented && l.text == (hidden ? "Hidden=true" : "Hidden=false");
        }
    }
    return count == 0 ? !hidden : count == 1 && exact;
}

}
