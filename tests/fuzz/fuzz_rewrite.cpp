/* SPDX-License-Identifier: MIT */
/*
 * Switching rewrites a desktop file: any bytes, either state.
 *
 * The first input byte picks the state (odd: hidden), the rest is the file.
 * Every output must be in normal form: no byte-order mark, LF line ends
 * only, exactly one "Hidden=" line and it directly after the first
 * "[Desktop Entry]" line (a header is put in front only when the file has
 * none), reading back as the state asked for, and every other line of the
 * input there, in order, without its leading and trailing spaces and tabs.
 * Hidden key lines ("Hidden", any spaces or tabs, "="; spaces or tabs may
 * stand in front) and empty lines of the input are dropped; a line of only
 * spaces and tabs stays as an empty line. The first line kept also loses
 * any byte-order marks it begins with (after a break, or doubled) and the
 * blanks after each, since a reader of the new text would skip one there
 * and take the rest of the line for a key.
 *
 * The expected lines are worked out here from the input, independently of
 * the library's line reader.
 */
#include "catalogue/desktop_file.h"
#include "util/buf.h"

#include "fuzz_check.h"
#include "reference_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string &bom = fuzz::bom();
const std::string header = "[Desktop Entry]";

bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

/* Leading spaces and tabs removed, as a reader skips them. */
void strip_blanks(std::string *line)
{
    size_t n = line->find_first_not_of(" \t");
    line->erase(0, n == std::string::npos ? line->size() : n);
}

/* The lines the rewrite must keep, in order: the reference's lines of the
 * text, without Hidden key lines and trailing blanks. */
std::vector<std::string> kept_lines(const std::string &bytes)
{
    std::vector<std::string> lines;
    bool first = true;
    for (const fuzz::ref_line &l : fuzz::ref_lines(bytes)) {
        std::string line = l.text;
        /* The first kept line loses any byte-order marks it begins with. */
        while (first && starts_with(line, bom)) {
            line.erase(0, bom.size());
            strip_blanks(&line);
        }
        if (fuzz::ref_hidden_line(line))
            continue;
        first = false;
        lines.push_back(fuzz::ref_rtrim(line));
    }
    return lines;
}

/* The output's lines; each must end with a line feed. */
std::vector<std::string> output_lines(const std::string &out)
{
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < out.size()) {
        size_t end = out.find('\n', i);
        FUZZ_CHECK(end != std::string::npos);
        lines.push_back(out.substr(i, end - i));
        i = end + 1;
    }
    return lines;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int hidden = data[0] & 1;
    /* The file's bytes; its text ends at the first NUL, as the reference's. */
    const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);

    zu_buf b;
    zu_buf_init(&b);
    FUZZ_CHECK(zu_desktop_rewrite(bytes.data(), bytes.size(), hidden, &b) == 1);
    FUZZ_CHECK(b.data != nullptr && b.data[b.length] == '\0');
    const std::string out(b.data, b.length);
    zu_buf_free(&b);
    /* What was written is read as asked by every desktop: a switch of the
     * new text leaves it alone. */
    FUZZ_CHECK(fuzz::ref_hidden(out) == hidden);
    FUZZ_CHECK(fuzz::ref_in_state(out, hidden));

    FUZZ_CHECK(!starts_with(out, bom));
    FUZZ_CHECK(out.find('\r') == std::string::npos);
    FUZZ_CHECK(out.find('\0') == std::string::npos);

    const std::string hidden_line = hidden ? "Hidden=true" : "Hidden=false";
    std::vector<std::string> lines = output_lines(out);
    size_t hidden_lines = 0, hidden_at = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        if (starts_with(lines[i], "Hidden=")) {
            hidden_lines++;
            hidden_at = i;
        }
    }
    FUZZ_CHECK(hidden_lines == 1);
    FUZZ_CHECK(lines[hidden_at] == hidden_line);
    FUZZ_CHECK(hidden_at >= 1 && lines[hidden_at - 1] == header);
    for (size_t i = 0; i + 1 < hidden_at; i++)
        FUZZ_CHECK(lines[i] != header);

    /* What is left once the hidden line (and a header put in front) is
     * taken out is exactly the input's kept lines. */
    std::vector<std::string> want = kept_lines(bytes);
    bool had_header = false;
    for (const auto &l : want)
        had_header = had_header || l == header;
    lines.erase(lines.begin() + static_cast<long>(hidden_at));
    if (!had_header) {
        FUZZ_CHECK(hidden_at == 1);
        lines.erase(lines.begin());
    }
    FUZZ_CHECK(lines == want);
    return 0;
}
