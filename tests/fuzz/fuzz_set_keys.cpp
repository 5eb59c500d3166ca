/* SPDX-License-Identifier: MIT */
/*
 * Setting keys rewrites a desktop file: any bytes, a few sets of changes.
 *
 * The first input byte picks the changes, the rest is the file. After the
 * change, the main group's reader takes each key set as its new value and
 * none of a key removed; every other key it read before it reads the same
 * after; the same changes made again change nothing; and the bytes past a
 * NUL are kept as they were.
 */
#include "catalogue/desktop_file.h"
#include "util/buf.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct change_set {
    std::vector<zu_desktop_change> changes;
};

const change_set sets[] = {
    {{{"Name", "New", false}}},
    {{{"Comment", "", true}, {"Exec", "prog \"a b\"", false}}},
    {{{"OnlyShowIn", "GNOME;", false}, {"NotShowIn", "", true}, {"X-GNOME-Autostart-Delay", "5", false}}},
    {{{"Name", "", false}, {"Name[de]", "Neu", false}, {"Hidden", "", true}}},
};

/* Keys read before and after, whatever is changed. */
const char *const others[] = {"Name", "Name[de]", "Exec", "Comment", "Type", "Hidden", "OnlyShowIn", "NotShowIn",
                              "X-GNOME-Autostart-Delay", "TryExec", "X-Other"};

/* The reader's value of key, or "\x01none" when no line has it. */
std::string read_key(const std::string &text, const char *key)
{
    zu_desktop_key k = {key, nullptr, 0, nullptr, 0, 0, 0};
    zu_desktop_keys(text.data(), text.size(), &k, 1);
    return k.value ? std::string(k.value, k.value_len) : std::string("\x01none");
}

std::string set_keys(const std::string &in, const change_set &s)
{
    zu_buf out;
    FUZZ_CHECK(zu_desktop_set_keys(in.data(), in.size(), s.changes.data(), s.changes.size(), &out) == 1);
    std::string text = out.data ? std::string(out.data, out.length) : std::string();
    zu_buf_free(&out);
    return text;
}

const zu_desktop_change *changed(const change_set &s, const char *key)
{
    for (const zu_desktop_change &c : s.changes) {
        if (c.key == key)
            return &c;
    }
    return nullptr;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const change_set &s = sets[data[0] % (sizeof sets / sizeof sets[0])];
    const std::string in(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string out = set_keys(in, s);
    for (const char *key : others) {
        const zu_desktop_change *c = changed(s, key);
        const std::string want = !c ? read_key(in, key) : c->remove ? "\x01none" : std::string(c->value);
        FUZZ_CHECK(read_key(out, key) == want);
    }
    FUZZ_CHECK(set_keys(out, s) == out);
    const size_t nul = in.find('\0');
    if (nul != std::string::npos) {
        const std::string tail = in.substr(nul);
        FUZZ_CHECK(out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0);
    }
    return 0;
}
