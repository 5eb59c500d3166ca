/* SPDX-License-Identifier: MIT */
/*
 * Odd but real spellings of the Hidden key, each with the state the listing
 * gives and what a switch to either state leaves in the file: the file
 * untouched, or the normal form with one canonical line. The switch tests
 * check the library against it; the key-file tests check that GLib's parser
 * reads the requested state from every file a switch leaves.
 */
#pragma once

#include <string>

namespace spell {

/* After a switch: nullptr means the file is left byte for byte. */
struct Spelling {
    const char *what;
    std::string text;
    bool listed_enabled;
    const char *after_disable;
    const char *after_enable;
};

constexpr const char *off = "[Desktop Entry]\nHidden=true\nName=A\n";
constexpr const char *on = "[Desktop Entry]\nHidden=false\nName=A\n";

inline const Spelling spellings[] = {
    {"no Hidden line", "[Desktop Entry]\nName=A\n", true, off, nullptr},
    {"no Hidden line, CR LF", "[Desktop Entry]\r\nName=A\r\n", true, off, nullptr},
    {"canonical true after a byte-order mark", "\xEF\xBB\xBF[Desktop Entry]\nHidden=true\nName=A\n", false, off, on},
    {"canonical true", "[Desktop Entry]\nHidden=true\nName=A\n", false, nullptr, on},
    {"canonical true, CR LF", "[Desktop Entry]\r\nName=A\r\nHidden=true\r\n", false, nullptr, on},
    {"canonical false", "[Desktop Entry]\nName=A\nHidden=false\n", true, off, nullptr},
    {"blanks around =", "[Desktop Entry]\nName=A\nHidden = true\n", false, off, on},
    {"tabs around =", "[Desktop Entry]\nName=A\nHidden\t=\tfalse\n", true, off, on},
    {"true then false", "[Desktop Entry]\nHidden=true\nName=A\nHidden=false\n", true, off, on},
    {"false then true", "[Desktop Entry]\nHidden=false\nName=A\nHidden=true\n", false, off, on},
    {"True", "[Desktop Entry]\nName=A\nHidden=True\n", true, off, on},
    {"TRUE", "[Desktop Entry]\nName=A\nHidden=TRUE\n", true, off, on},
    {"yes", "[Desktop Entry]\nName=A\nHidden=yes\n", true, off, on},
    {"on", "[Desktop Entry]\nName=A\nHidden=on\n", true, off, on},
    {"1", "[Desktop Entry]\nName=A\nHidden=1\n", false, off, on},
    {"2", "[Desktop Entry]\nName=A\nHidden=2\n", false, off, on},
    {"0", "[Desktop Entry]\nName=A\nHidden=0\n", true, off, on},
    {"empty", "[Desktop Entry]\nName=A\nHidden=\n", true, off, on},
    {"trailing blanks", "[Desktop Entry]\nName=A\nHidden=true \t\n", false, off, on},
    {"before the header", "Hidden=true\n[Desktop Entry]\nName=A\n", false, off, on},
    {"leading blank", "[Desktop Entry]\nName=A\n Hidden=true\n", false, off, on},
    {"leading tab", "[Desktop Entry]\nName=A\n\tHidden=true\n", false, off, on},
    {"header with a trailing blank", "[Desktop Entry] \nHidden=true\nName=A\n", false, off, on},
    {"only in another group", "[Desktop Entry]\nName=A\n[Desktop Action x]\nHidden=true\n", true,
     "[Desktop Entry]\nHidden=true\nName=A\n[Desktop Action x]\n", nullptr},
    {"canonical true and another group's false",
     "[Desktop Entry]\nHidden=true\nName=A\n[Desktop Action x]\nHidden=false\n", false, nullptr,
     "[Desktop Entry]\nHidden=false\nName=A\n[Desktop Action x]\n"},
};

}
