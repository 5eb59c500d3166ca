/* SPDX-License-Identifier: MIT */
/* zu_desktop_set_keys: the keys of the main group set or removed, every
 * other byte kept. */
#include "catalogue/desktop_file.h"
#include "util/buf.h"

#include "support/fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Applies lists of key changes to desktop file texts and compares the result byte for byte. A
// change travels from this short form through set_keys, which turns it into the library's own
// form, and the text that comes back is compared and then read again through read_key. The second
// look matters because a text can have the expected bytes and still be checked against what the
// library's reader makes of them. A null value means removal throughout, while an empty one is a
// value like others.
struct change {
    const char *key;
    const char *value; /* nullptr: removed */
};

std::string set_keys(const std::string &in, const std::vector<change> &changes)
{
    std::vector<zu_desktop_change> c;
    // Removal is carried by the third member, not by the value: {"Comment", nullptr} becomes
    // "Comment", "", true, and {"Comment", ""} becomes "Comment", "", false, which writes
    // "Comment=". The pointers are borrowed from changes, which outlives the call.
    for (const change &k : changes)
        c.push_back({k.key, k.value ? k.value : "", k.value == nullptr});
    zu_buf out;
    EXPECT_EQ(zu_desktop_set_keys(in.data(), in.size(), c.data(), c.size(), &out), 1);
    // The stated length is used because one row has a NUL inside its text; stopping there would
    // lose the tail that must be kept.
    std::string s = out.data ? std::string(out.data, out.length) : std::string();
    zu_buf_free(&out);
    return s;
}

/* What the main group's reader takes for key. */
std::string read_key(const std::string &text, const char *key)
{
    // Enough for the short values in the rows; the 70000-byte test does not come through here.
    char value[256];
    const long n = zu_desktop_get(text.data(), text.size(), key, value, sizeof value);
    // A negative result means no line has the key. An empty value gives 0 or more and so returns
    // "", which keeps "set to nothing" apart from "(none)".
    return n < 0 ? std::string("(none)") : std::string(value);
}

}

// Lines that no change touches must come back with their own breaks, blanks and comments, unlike
// in a switch's rewrite, which brings the whole text into normal form.
TEST(SetKeys, EveryOtherByteKept)
{
    struct row {
        const char *what;
        std::string in;
        // The order counts: missing keys are added in the order listed here.
        std::vector<change> changes;
        std::string out;
    };
    // Three rules need care. A new key goes after the group's last key line, so Comment=c lands
    // after Exec=a and ahead of the empty line and "# actions". Lines before any header count as
    // the main group's. In the byte-order mark row, removing the first Hidden=1 would put the
    // marked line first, where a reader skips the mark and finds a Hidden key; the empty line left
    // in front prevents that. The NUL row gives its length, 30, because a plain literal would end
    // at the NUL: 16 for the header, 7 for Name=A, 1 for the NUL, 6 for Name=Z.
    const row rows[] = {
        {"a key replaced in place", "[Desktop Entry]\nName=A\nExec=a\n", {{"Name", "B"}},
         "[Desktop Entry]\nName=B\nExec=a\n"},
        {"localized names, comments and other groups kept",
         "# top\n[Desktop Entry]\nName=A\nName[de]=A de\n# about Exec\nExec=a\n\n[Desktop Action x]\nName=X\n",
         {{"Name", "B"}},
         "# top\n[Desktop Entry]\nName=B\nName[de]=A de\n# about Exec\nExec=a\n\n[Desktop Action x]\nName=X\n"},
        {"blanks around the = and an indent: the line written anew", "[Desktop Entry]\n  Name = A  \nExec=a\n",
         {{"Name", "B"}}, "[Desktop Entry]\nName=B\nExec=a\n"},
        {"a missing key added after the group's last line, not after its comments or blanks",
         "[Desktop Entry]\nName=A\nExec=a\n\n# actions\n[Desktop Action x]\nExec=x\n", {{"Comment", "c"}},
         "[Desktop Entry]\nName=A\nExec=a\nComment=c\n\n# actions\n[Desktop Action x]\nExec=x\n"},
        {"keys added in the order given", "[Desktop Entry]\nName=A\n",
         {{"X-GNOME-Autostart-Delay", "5"}, {"OnlyShowIn", "GNOME;"}},
         "[Desktop Entry]\nName=A\nX-GNOME-Autostart-Delay=5\nOnlyShowIn=GNOME;\n"},
        {"the first line of a key replaced, the others gone", "[Desktop Entry]\nExec=a\nName=A\nExec=b\n\tExec=c\n",
         {{"Exec", "z"}}, "[Desktop Entry]\nExec=z\nName=A\n"},
        {"every line of a removed key gone, with its break",
         "[Desktop Entry]\nName=A\nOnlyShowIn=GNOME;\nExec=a\nOnlyShowIn=KDE;", {{"OnlyShowIn", nullptr}},
         "[Desktop Entry]\nName=A\nExec=a\n"},
        {"removing a key that is not there changes nothing", "[Desktop Entry]\r\nName=A", {{"Comment", nullptr}},
         "[Desktop Entry]\r\nName=A"},
        {"CRLF kept, and used for a line added", "[Desktop Entry]\r\nName=A\r\n", {{"Name", "B"}, {"Comment", "c"}},
         "[Desktop Entry]\r\nName=B\r\nComment=c\r\n"},
        {"no break after the last line: one put before the line added", "[Desktop Entry]\nName=A",
         {{"Comment", "c"}}, "[Desktop Entry]\nName=A\nComment=c\n"},
        {"a byte-order mark kept", "\xEF\xBB\xBF[Desktop Entry]\nName=A\n", {{"Name", "B"}},
         "\xEF\xBB\xBF[Desktop Entry]\nName=B\n"},
        {"the key of another group left alone", "[Desktop Entry]\nName=A\n[Other]\nComment=o\n",
         {{"Comment", "c"}}, "[Desktop Entry]\nName=A\nComment=c\n[Other]\nComment=o\n"},
        {"a key of a second main group is the key", "[Desktop Entry]\nName=A\n[X]\n[Desktop Entry]\nComment=o\n",
         {{"Comment", "c"}}, "[Desktop Entry]\nName=A\n[X]\n[Desktop Entry]\nComment=c\n"},
        {"lines added to the first main group", "[Desktop Entry]\nName=A\n[X]\nY=1\n[Desktop Entry]\nExec=a\n",
         {{"Comment", "c"}}, "[Desktop Entry]\nName=A\nComment=c\n[X]\nY=1\n[Desktop Entry]\nExec=a\n"},
        {"a header with trailing blanks is the header", "[Desktop Entry]  \nName=A\n", {{"Comment", "c"}},
         "[Desktop Entry]  \nName=A\nComment=c\n"},
        {"no header: one put first", "Name=A\nExec=a\n", {{"Comment", "c"}},
         "[Desktop Entry]\nName=A\nExec=a\nComment=c\n"},
        {"no header, another group: the key before it", "Name=A\n[Other]\nX=1\n", {{"Comment", "c"}},
         "[Desktop Entry]\nName=A\nComment=c\n[Other]\nX=1\n"},
        {"an empty text", "", {{"Name", "A"}}, "[Desktop Entry]\nName=A\n"},
        {"a header alone", "[Desktop Entry]", {{"Name", "A"}}, "[Desktop Entry]\nName=A\n"},
        {"keys that only look like it stay", "[Desktop Entry]\nNameX=1\nName[de]=d\nname=n\nName\nX-Name=x\n",
         {{"Name", "A"}}, "[Desktop Entry]\nNameX=1\nName[de]=d\nname=n\nName\nX-Name=x\nName=A\n"},
        {"a comment holding the key stays", "[Desktop Entry]\n#Name=old\nName=A\n", {{"Name", "B"}},
         "[Desktop Entry]\n#Name=old\nName=B\n"},
        {"an empty value written", "[Desktop Entry]\nComment=c\n", {{"Comment", ""}}, "[Desktop Entry]\nComment=\n"},
        {"after a NUL, the bytes kept as they are", std::string("[Desktop Entry]\nName=A\n\0Name=Z\n", 30),
         {{"Name", "B"}}, std::string("[Desktop Entry]\nName=B\n\0Name=Z\n", 30)},
        {"a lone CR is a break", "[Desktop Entry]\rName=A\rExec=a", {{"Name", "B"}, {"Comment", "c"}},
         "[Desktop Entry]\rName=B\rExec=a\rComment=c\r"},
        {"set, added and removed at once", "[Desktop Entry]\nName=A\nNotShowIn=KDE;\nExec=a\n",
         {{"Name", "B"}, {"OnlyShowIn", "GNOME;"}, {"NotShowIn", nullptr}},
         "[Desktop Entry]\nName=B\nExec=a\nOnlyShowIn=GNOME;\n"},
        {"a byte-order mark that a removal would put first goes after an empty line",
         "Hidden=1\n\xEF\xBB\xBFHidden=1\n[Desktop Entry]\nName=A\n", {{"Hidden", nullptr}},
         "\n\xEF\xBB\xBFHidden=1\n[Desktop Entry]\nName=A\n"},
        {"the anchor line removed: the added line takes its place",
         "[Desktop Entry]\nName=A\nNotShowIn=KDE;\n[X]\n", {{"NotShowIn", nullptr}, {"OnlyShowIn", "GNOME;"}},
         "[Desktop Entry]\nName=A\nOnlyShowIn=GNOME;\n[X]\n"},
    };
    // A change is checked in two ways, so a row whose expected text is itself mistaken can still
    // fail at the reader.
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string out = set_keys(r.in, r.changes);
        EXPECT_EQ(out, r.out);
        /* The reader takes what was set, and no line of what was removed. */
        for (const change &c : r.changes)
            EXPECT_EQ(read_key(out, c.key), c.value ? c.value : "(none)") << c.key;
    }
}

/* Lines far longer than any buffer are carried whole. */
TEST(SetKeys, LongLinesCarriedWhole)
{
    // Well beyond 65535, so a 16-bit length would cut it.
    const std::string value(70000, 'x');
    const std::string in = "[Desktop Entry]\nExec=" + value + "\nName=A\n";
    // The long line is passed over here and the change falls after it, so the place of Name=A has
    // to be found beyond 70000 bytes.
    EXPECT_EQ(set_keys(in, {{"Name", "B"}}), "[Desktop Entry]\nExec=" + value + "\nName=B\n");
    // Now the long line is itself the one replaced: all of it must go, with no remainder left
    // ahead of Name=A.
    EXPECT_EQ(set_keys(in, {{"Exec", "a"}}), "[Desktop Entry]\nExec=a\nName=A\n");
}
