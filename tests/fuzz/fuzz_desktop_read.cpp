/* SPDX-License-Identifier: MIT */
/*
 * Reading a desktop file: name, command and hidden state from any bytes.
 *
 * Beyond not crashing: the name and command are short, NUL-terminated and
 * taken from the text (or the name is the file's base name); the hidden
 * state and the "already in state" test agree with a plain reference
 * reading of the same rules; the 63-byte cut never splits a character
 * of valid text; the copies mended for the listing are valid UTF-8, and
 * valid text comes out of mending unchanged; every line finder this
 * machine has reads the text the same.
 */
#include "catalogue/desktop_file.h"
#include "util/utf8.h"

#include "fuzz_check.h"
#include "reference_reader.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char *path = "/home/user/.config/autostart/fuzz.desktop";
constexpr const char *base_name = "fuzz.desktop";

void check_field(const char *field, size_t size, size_t max, const std::string &text, bool text_valid)
{
    size_t n = strnlen(field, size);
    FUZZ_CHECK(n < size);
    FUZZ_CHECK(n <= max);
    FUZZ_CHECK(n == 0 || strstr(text.c_str(), field) != nullptr);
    const std::string value(field, n);
    if (text_valid)
        FUZZ_CHECK(fuzz::valid_utf8(value));

    char mended[zu_utf8_mend_size(zu::name_size)];
    zu_utf8_mend(field, mended, sizeof mended);
    FUZZ_CHECK(fuzz::valid_utf8(mended));
    if (fuzz::valid_utf8(value))
        FUZZ_CHECK(value == mended);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* The library reads a file as text ending at its first NUL. */
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::string text(bytes.c_str());
    const bool text_valid = fuzz::valid_utf8(text);

    zu_desktop_info info;
    zu_desktop_scan(bytes.data(), bytes.size(), path, &info);
    FUZZ_CHECK(info.hidden == fuzz::ref_hidden(bytes));
    FUZZ_CHECK(info.name_len == strlen(info.name) && info.command_len == strlen(info.command));
    for (zu_line_finder f : {zu_finder_portable, zu_finder_sse2, zu_finder_avx2}) {
        if (!zu_desktop_scan_has(f))
            continue;
        zu_desktop_info other;
        zu_desktop_scan_with(f, bytes.data(), bytes.size(), path, &other);
        FUZZ_CHECK(strcmp(other.name, info.name) == 0);
        FUZZ_CHECK(strcmp(other.command, info.command) == 0);
        FUZZ_CHECK(other.hidden == info.hidden);
    }
    for (int hidden = 0; hidden <= 1; hidden++) {
        const int in_state = zu_desktop_in_state(bytes.data(), bytes.size(), hidden);
        FUZZ_CHECK(in_state == fuzz::ref_in_state(bytes, hidden));
        FUZZ_CHECK(!in_state || info.hidden == hidden);
    }

    FUZZ_CHECK(info.name[0] != '\0');
    if (strcmp(info.name, base_name) != 0)
        check_field(info.name, sizeof info.name, zu::name_max, text, text_valid);
    check_field(info.command, sizeof info.command, zu::command_max, text, text_valid);

    zu_desktop_scan(bytes.data(), bytes.size(), nullptr, &info);
    check_field(info.name, sizeof info.name, zu::name_max, text, text_valid);
    return 0;
}
