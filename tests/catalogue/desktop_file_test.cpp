/* SPDX-License-Identifier: MIT */
#include "catalogue/desktop_file.h"

#include "support/fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The scans use this path unless a test gives its own. Its base name, tool.desktop, is the name a
// scan falls back to when no Name= line has a value, so many rows below expect that text as the
// name.
constexpr const char *entry_path = "/home/u/.config/autostart/tool.desktop";

// Holds copies of the two texts a scan yields, so a result can be kept or compared after the
// zu_desktop_info it came from is gone.
struct Scanned {
    std::string name;
    std::string command;
};

/* The scan of the text, after checking that every line finder this
 * machine has reads it the same. */
zu_desktop_info scan_info(const std::string &text, const char *path = entry_path)
{
    // Left uninitialised on purpose of the checks: the scan has to fill every field compared
    // below, even for an empty text. The exec field points into the caller's text, so a caller
    // that passes a temporary string may only use name, command and hidden afterwards.
    zu_desktop_info info;
    zu_desktop_scan(text.data(), text.size(), path, &info);
    // The stored lengths must match the terminated texts. A value cut to fit therefore has to
    // report the length after the cut, not that of the whole value.
    EXPECT_EQ(info.name_len, strlen(info.name));
    EXPECT_EQ(info.command_len, strlen(info.command));
    for (zu_line_finder f : {zu_finder_portable, zu_finder_sse2, zu_finder_avx2}) {
        // A finder reported as absent is skipped, not failed, so a pass on a machine without AVX2
        // says nothing about the AVX2 finder.
        if (!zu_desktop_scan_has(f))
            continue;
        SCOPED_TRACE(testing::Message() << "line finder " << f);
        zu_desktop_info other;
        zu_desktop_scan_with(f, text.data(), text.size(), path, &other);
        EXPECT_STREQ(other.name, info.name);
        EXPECT_STREQ(other.command, info.command);
        EXPECT_EQ(other.hidden, info.hidden);
        // This compares addresses, not characters: each finder must point at the same byte of the
        // same text. Picking another Exec line with an equal value would fail here.
        EXPECT_EQ(other.exec, info.exec);
        EXPECT_EQ(other.exec_len, info.exec_len);
    }
    /* The command is the whole first Exec value's cut. */
    const std::string exec = info.exec ? std::string(info.exec, info.exec_len) : "";
    // The command has to be a prefix of the whole value. For a value of 200 ASCII bytes, exec_len
    // is 200 and command_len is 63, and the first 63 bytes must agree.
    EXPECT_EQ(exec.substr(0, info.command_len), info.command);
    // Both are empty or neither is: a value with at least one byte may not be cut down to an empty
    // command, and without a value there is no command.
    EXPECT_EQ(exec.empty(), info.command_len == 0);
    return info;
}

/* Each line finder this machine has, by itself, reads the text as given. */
void expect_every_finder_reads(const std::string &text, const std::string &name, const std::string &command,
                               int hidden)
{
    // Unlike scan_info, which holds the finders against the default scan, this holds each one
    // against values written in the test. A misreading that all finders share fails here too. The
    // label names the finder in a failure message.
    const struct {
        zu_line_finder finder;
        const char *label;
    } finders[] = {{zu_finder_portable, "portable"}, {zu_finder_sse2, "SSE2"}, {zu_finder_avx2, "AVX2"}};
    for (const auto &f : finders) {
        if (!zu_desktop_scan_has(f.finder))
            continue;
        SCOPED_TRACE(std::string("the ") + f.label + " line finder");
        zu_desktop_info info;
        zu_desktop_scan_with(f.finder, text.data(), text.size(), entry_path, &info);
        EXPECT_EQ(info.name, name);
        EXPECT_EQ(info.command, command);
        EXPECT_EQ(info.hidden, hidden);
    }
}

// Runs all of scan_info's cross-checks and then keeps only the name and command, for tests that
// don't look at hidden or exec.
Scanned scan(const std::string &text, const char *path = entry_path)
{
    zu_desktop_info info = scan_info(text, path);
    return {info.name, info.command};
}

/* The same text with every LF written as CRLF, or as a bare CR. */
std::string with_breaks(const std::string &text, const std::string &brk)
{
    std::string out;
    for (char c : text) {
        // Only LF is replaced, and any CR or NUL already in the text is copied as it stands. With
        // "\r\n\r\n" as the break, "A\nB" becomes two lines with an empty one between them.
        if (c == '\n')
            out += brk;
        else
            out += c;
    }
    return out;
}

// The UTF-8 byte-order mark, kept as a string of its own so that text can be joined to it. In one
// literal, a hex escape would swallow a following letter such as the E of Exec, which is a hex
// digit too.
const std::string bom = "\xEF\xBB\xBF";

}

// Name and Exec follow opposite rules: the last Name= with a value wins, but the first Exec= with
// a value does. In both, a line with nothing but blanks after the equals sign is passed over, and
// a kept value retains its trailing blanks.
TEST(DesktopScan, NameAndCommand)
{
    const std::string x100(100, 'x');
    // Lengths that put a character at the edge of the 63-byte limit. 61 + 2 bytes is 63 and fits.
    // 62 + 2, 61 + 3 and 60 + 4 all make 64, so the whole character is dropped and 62, 61 or 60
    // bytes stay. The z after the four-byte one is not pulled forward.
    const std::string a62(62, 'a'), a61(61, 'a'), a60(60, 'a');
    // Each row gives a text written with LF and the two values expected from it. A row without a
    // usable Name= line expects the base name of entry_path, and one without a usable Exec=
    // expects an empty command.
    struct Case {
        const char *label;
        std::string text;
        std::string name;
        std::string command;
    } cases[] = {
        {"plain", "[Desktop Entry]\nName=Tool\nExec=tool --start %U\n", "Tool", "tool --start %U"},
        {"byte-order mark skipped", bom + "Name=Tool\nExec=tool\n", "Tool", "tool"},
        {"only a byte-order mark", bom, "tool.desktop", ""},
        {"empty lines", "\n\n\nName=Tool\n\n\nExec=tool", "Tool", "tool"},
        {"leading spaces skipped", "   Name=Tool\n  Exec=tool\n", "Tool", "tool"},
        {"leading tabs skipped", "\tName=Tool\n \t Exec=tool\n", "Tool", "tool"},
        {"last Name= wins", "Name=First\nName=Second\n", "Second", ""},
        {"first Exec= wins", "Exec=first\nExec=second\n", "tool.desktop", "first"},
        {"bare Exec= is not the first", "Exec=\nExec=second\n", "tool.desktop", "second"},
        {"bare Name= leaves the name", "Name=Tool\nName=\n", "Tool", ""},
        {"other spellings do not match",
         "Name[de]=Werkzeug\nName[de] =W\nGenericName=Generic\nname=tool\nNameX=n\nTryExec=y\nExecX=x\n",
         "tool.desktop", ""},
        {"blanks around the equals sign", "Name = Tool\nExec\t=\t tool --x\n", "Tool", "tool --x"},
        {"only blanks after the equals sign", "Name=Tool\nName = \t\nExec= \nExec =second\n", "Tool", "second"},
        {"values taken raw", "Name=Tool  \nExec=tool \\s %f  \n", "Tool  ", "tool \\s %f  "},
        {"ASCII cut at 63 bytes", "Name=" + x100 + "\nExec=" + x100 + "\n", x100.substr(0, 63), x100.substr(0, 63)},
        {"two-byte character that fits", "Name=" + a61 + "\xC3\xA9\n", a61 + "\xC3\xA9", ""},
        {"two-byte character across the cut", "Name=" + a62 + "\xC3\xA9\n", a62, ""},
        {"three-byte character across the cut", "Exec=" + a61 + "\xE2\x82\xAC\n", "tool.desktop", a61},
        {"four-byte character across the cut", "Name=" + a60 + "\xF0\x9F\x98\x80z\n", a60, ""},
        {"action group after the main one",
         "[Desktop Entry]\nName=Main\nExec=main\n[Desktop Action new]\nName=New Window\nExec=main --new\n",
         "Main", "main"},
        {"action group before the main one",
         "[Desktop Action new]\nName=New Window\nExec=main --new\n[Desktop Entry]\nName=Main\nExec=main\n",
         "Main", "main"},
        {"lines before the first header count", "Name=Early\nExec=early\n[Desktop Entry]\nComment=c\n",
         "Early", "early"},
        {"main group after early lines", "Name=Early\n[Desktop Entry]\nName=Main\n", "Main", ""},
        {"main header with trailing blanks", "[Desktop Entry]  \t \nName=Main\n", "Main", ""},
        {"indented header opens a group", "[Desktop Entry]\nName=Main\n   [Desktop Action a]\nName=Action\n",
         "Main", ""},
        {"tab-indented header opens a group", "[Desktop Entry]\nName=Main\n\t[Desktop Action a]\nName=Late\n",
         "Main", ""},
        {"tab-indented main header after another group", "[X]\nName=X\n\t[Desktop Entry]\nName=Main\n", "Main", ""},
        {"other header text is not the main group", "[Desktop Entry] x\nName=A\n[desktop entry]\nName=B\n",
         "tool.desktop", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The expected values are the same for every kind of break. The doubled CRLF puts an empty
        // line after each line, which must change nothing, not even which group is open.
        for (const char *brk : {"\n", "\r\n", "\r", "\r\n\r\n"}) {
            // Printed in escaped form, since a raw CR or LF in the trace would not show which
            // break failed.
            SCOPED_TRACE(testing::PrintToString(brk));
            Scanned got = scan(with_breaks(c.text, brk));
            EXPECT_EQ(got.name, c.name);
            EXPECT_EQ(got.command, c.command);
        }
    }
}

/* Lines are found 64 bytes at a time: every kind of line, with its start,
 * its break and the next group's header at every offset from a block's
 * edge, reads the same, by every line finder. */
TEST(DesktopScan, LinesAtEveryOffsetOfABlock)
{
    // The filler line is 7 + pad bytes long, so the first header starts at byte 7 for pad 0 and at
    // byte 137 for pad 130. That takes it through every position in a 64-byte block.
    for (size_t pad = 0; pad <= 130; pad++) {
        SCOPED_TRACE(pad);
        const std::string filler = "X-Pad=" + std::string(pad, 'p') + "\n";
        // The main group is opened, left for an action group and opened again by an indented
        // header that ends in CRLF. Name=Last must replace Name=Tool, while the action's Name= and
        // Hidden=false must not count. Missing any one header changes a result below.
        const std::string text = filler + "[Desktop Entry]\n" + filler + "Name=Tool\n" + filler +
                                 "\tExec=run " + std::string(pad, 'r') + "\n" + filler + "Hidden=true\n" +
                                 "[Desktop Action a]\n" + filler + "Name=Action\nHidden=false\n" + filler +
                                 "  [Desktop Entry]\r\n" + filler + "Name[de]=Werkzeug\n" + "Name=Last\n";
        // The value is 4 + pad bytes. With the 63-byte limit seen in the cases above, it is cut
        // from pad 60 on, where it reaches 64 bytes, so this covers both short and cut commands.
        const std::string command = ("run " + std::string(pad, 'r')).substr(0, zu::command_max);
        zu_desktop_info info = scan_info(text);
        EXPECT_STREQ(info.name, "Last");
        EXPECT_EQ(std::string(info.command), command);
        EXPECT_EQ(info.hidden, 1);
        /* CR alone ends lines as well. */
        std::string cr = text;
        // Each LF is swapped for one CR, so the length and every offset stay as they were. The
        // single CRLF in the text turns into two CRs, which only adds an empty line.
        for (char &c : cr)
            c = c == '\n' ? '\r' : c;
        info = scan_info(cr);
        EXPECT_STREQ(info.name, "Last");
        EXPECT_EQ(std::string(info.command), command);
        EXPECT_EQ(info.hidden, 1);
        /* The text ends at its first NUL, wherever it falls. */
        std::string cut = text;
        // The header line is 16 bytes and "Name=T" is 6, so the NUL lands just after the T of
        // Tool. The scan still gets the full size, and must stop by itself: the name is "T", and
        // the Exec and Hidden lines behind the NUL are never read.
        cut.insert(filler.size() + 16 + filler.size() + 6, 1, '\0');
        info = scan_info(cut);
        EXPECT_STREQ(info.name, "T");
        EXPECT_STREQ(info.command, "");
        EXPECT_EQ(info.hidden, 0);
    }
}

/* Only a CR or LF ends a line: a key's first byte after a tab or another
 * low byte (0x01 to 0x0d but those two) is in the middle of its line, and
 * so is header text after other text, which opens no group. Each text at
 * every offset from a block's edge, read by every line finder. */
TEST(DesktopScan, MidLineTextAtEveryOffsetOfABlock)
{
    // Here hidden is expected as well, because the telling mistake is a Hidden=true taken from the
    // middle of a line or from a group that was never opened. The label is a std::string since
    // some are built at run time.
    struct Case {
        std::string label;
        std::string text;
        std::string name;
        std::string command;
        int hidden;
    };
    // A vector, because more rows are added below. In the rows where [Desktop Entry] stands in the
    // middle of a line of [Other], the text stays in [Other], so the Hidden=true after it must
    // give 0 and the name must fall back to tool.desktop.
    std::vector<Case> cases = {
        {"tabs before a key", "X-Note=see\t\t Hidden=true\n", "tool.desktop", "", 0},
        {"tab before a header", "[Desktop Entry]\nName=Main\nX=a\t[Other]\nHidden=true\n", "Main", "", 1},
        {"tab before the main header", "[Other]\nX=a\t[Desktop Entry]\nHidden=true\nName=Wrong\n", "tool.desktop", "",
         0},
        {"main header after a key", "[Other]\nX=[Desktop Entry]\nHidden=true\nExec=wrong\n", "tool.desktop", "", 0},
        {"main header after blanks after a key", "[Other]\nName=a \t[Desktop Entry]\nHidden=1\nName=Wrong\n",
         "tool.desktop", "", 0},
        {"main header after a key in another group after the main one",
         "[Desktop Entry]\nName=Main\n[Other]\nX=[Desktop Entry]\nName=Wrong\nHidden=true\n", "Main", "", 0},
        {"the whole main header line after one in the middle of a line",
         "[Other]\nX=[Desktop Entry]\n \t[Desktop Entry]\nHidden=true\nExec=run\n", "tool.desktop", "run", 1},
    };
    for (char low = 1; low <= 13; low++) {
        const std::string b(1, low);
        // CR and LF are left out because they really do end a line. With any other byte the text
        // is just two lines: an X-Note line, whose value swallows the first three keys, and an
        // Exec line. The command is then "run", the byte and "Hidden=1", taken raw.
        if (low != '\n' && low != '\r')
            cases.push_back({(low == '\t' ? "a tab" : "byte " + std::to_string(low)) + " before a key",
                             "X-Note=see" + b + "Hidden=true" + b + "Exec=wrong" + b + "Name=Wrong\nExec=run" + b +
                                 "Hidden=1\n",
                             "tool.desktop", "run" + b + "Hidden=1", 0});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (size_t pad = 0; pad <= 130; pad++) {
            SCOPED_TRACE(pad);
            for (const char *brk : {"\n", "\r"}) {
                SCOPED_TRACE(*brk == '\n' ? "LF line ends" : "CR line ends");
                // The filler goes through the same conversion as the case, so the CR round has no
                // LF anywhere and can't be helped along by one.
                const std::string text = with_breaks("X-Pad=" + std::string(pad, 'p') + "\n" + c.text, brk);
                // Compared with fixed values for each finder rather than through scan_info, so the
                // test doesn't lean on the default scan being right.
                expect_every_finder_reads(text, c.name, c.command, c.hidden);
            }
        }
    }
}

/* Texts of every length around a block or two, the lines that matter at
 * their very start and very end: the first block, the last partial one and
 * a text shorter than a block are each read their own way. */
TEST(DesktopScan, KeysAtBothEndsOfTextsOfEveryLength)
{
    // The first text below is 14 + pad bytes, so it runs from 14 to 154: shorter than one 64-byte
    // block, exactly one, exactly two and a little more. With pad 0 the filler is an empty line.
    for (size_t pad = 0; pad <= 140; pad++) {
        SCOPED_TRACE(pad);
        const std::string filler(pad, 'x');
        // The last line has no break after it and must still count. If the end of the text were
        // missed, the name would stay "A".
        zu_desktop_info info = scan_info("Name=A\n" + filler + "\nName=B");
        EXPECT_STREQ(info.name, "B");
        // Hidden= comes right after the byte-order mark and Exec= right at the end, behind a bare
        // CR. The mark can be written in the same literal here because H is not a hex digit and so
        // ends the escape.
        info = scan_info("\xEF\xBB\xBFHidden=true\n" + filler + "\rExec=run");
        EXPECT_EQ(info.hidden, 1);
        EXPECT_STREQ(info.command, "run");
        // Name=C counts only if the indented header near the end is seen. Otherwise the text is
        // still in [Other], and the name would be tool.desktop.
        info = scan_info("[Other]\n" + filler + "\n [Desktop Entry]\nName=C");
        EXPECT_STREQ(info.name, "C");
        // The NUL ends the value and the text at once, with no break before it. It is added as a
        // string of one char, since a NUL inside a plain literal would end the literal when it is
        // joined.
        info = scan_info(filler + "\nName=D" + std::string(1, '\0') + "\nHidden=true\n");
        EXPECT_STREQ(info.name, "D");
        EXPECT_EQ(info.hidden, 0);
    }
}

// Without a Name= value the scan uses the part of the path after its last slash, or the whole path
// if it has none. A base name that is too long, or a null path, gives an empty name rather than a
// shortened one.
TEST(DesktopScan, BaseNameFallback)
{
    const std::string dir = "/home/u/.config/autostart/";
    // The suffix .desktop is 8 bytes, so these base names are exactly 511 and 512 bytes: the
    // longest that is taken, and the first that is refused.
    const std::string base511 = std::string(511 - 8, 'b') + ".desktop";
    const std::string base512 = std::string(512 - 8, 'b') + ".desktop";
    EXPECT_EQ(scan("Exec=x\n", "tool.desktop").name, "tool.desktop");
    EXPECT_EQ(scan("Exec=x\n", (dir + base511).c_str()).name, base511);
    EXPECT_EQ(scan("Exec=x\n", (dir + base512).c_str()).name, "");
    EXPECT_EQ(scan("Exec=x\n", nullptr).name, "");
    /* The fallback is whole, not cut like a Name= value. */
    EXPECT_EQ(scan("", (dir + std::string(100, 'l') + ".desktop").c_str()).name, std::string(100, 'l') + ".desktop");
}

// A value is read as a number, where nonzero means hidden, or as exactly true or false. A line
// that is neither leaves the state as earlier lines set it: Hidden=1 then Hidden=truex gives 1,
// and Hidden=0 then Hidden=True gives 0. Numbers too big to hold still count as nonzero.
TEST(DesktopHidden, Values)
{
    // In the last row the string is built with a count, as it would otherwise end at the NUL
    // inside it. The 20 bytes are 9 for the first line, 1 for the NUL, 9 for the second line and 1
    // for the literal's own closing NUL.
    struct Case {
        const char *label;
        std::string text;
        int hidden;
    } cases[] = {
        {"no Hidden= line", "[Desktop Entry]\nName=Tool\n", 0},
        {"1", "Hidden=1\n", 1},
        {"0", "Hidden=0\n", 0},
        {"space before the digit", "Hidden= 1\n", 1},
        {"tab before the digit", "Hidden=\t1\n", 1},
        {"negative", "Hidden=-3\n", 1},
        {"plus sign", "Hidden=+1\n", 1},
        {"minus zero", "Hidden=-0\n", 0},
        {"rest after the digits ignored", "Hidden=1abc\n", 1},
        {"hex spelling reads as 0", "Hidden=0x1\n", 0},
        {"overflowing number", "Hidden=99999999999999999999\n", 1},
        {"overflowing number ending in zeros", "Hidden=100000000000000000000000\n", 1},
        {"long run of zeros", "Hidden=000000000000000000000000\n", 0},
        {"true", "Hidden=true\n", 1},
        {"false", "Hidden=false\n", 0},
        {"word with blanks around", "Hidden=  true \t\n", 1},
        {"blanks around the equals sign", "Hidden = true\n", 1},
        {"tabs around the equals sign", "Hidden\t=\t1\n", 1},
        {"truex has no value", "Hidden=truex\n", 0},
        {"a later truex passes over", "Hidden=1\nHidden=truex\n", 1},
        {"True is not a word", "Hidden=1\nHidden=True\n", 1},
        {"False is not a word", "Hidden=true\nHidden=False\n", 1},
        {"True is not true either", "Hidden=0\nHidden=True\n", 0},
        {"a later bare Hidden= passes over", "Hidden=1\nHidden=\n", 1},
        {"last number decides", "Hidden=1\nHidden=0\n", 0},
        {"last number decides, the other way", "Hidden=0\nHidden=1\n", 1},
        {"true then false", "Hidden=true\nHidden=false\n", 0},
        {"false then 1", "Hidden=false\nHidden=1\n", 1},
        {"leading spaces skipped", "   Hidden=1\n", 1},
        {"leading tab skipped", "\tHidden=1\n", 1},
        {"leading tab, then false", "Hidden=1\n\t Hidden=false\n", 0},
        {"other keys", "X-Hidden=1\nhidden=1\nHidden[de]=1\nHiddenX=1\n", 0},
        {"byte-order mark", bom + "Hidden=1\n", 1},
        {"only a byte-order mark", bom, 0},
        {"action group after the main one", "[Desktop Entry]\nName=Tool\n[Desktop Action a]\nHidden=1\n", 0},
        {"action group's later line does not count", "[Desktop Entry]\nHidden=1\n[Desktop Action a]\nHidden=0\n", 1},
        {"action group decides nothing", "[Desktop Entry]\n[Desktop Action a]\nHidden=0\n[Desktop Entry]\nHidden=1\n",
         1},
        {"line before the first header", "Hidden=1\n[Desktop Entry]\n", 1},
        {"main group after a line before the header", "Hidden=1\n[Desktop Entry]\nHidden=0\n", 0},
        {"main header with trailing blanks", "[Other]\nHidden=0\n[Desktop Entry] \t\nHidden=true\n", 1},
        {"text ends at a NUL", std::string("Hidden=0\n\0Hidden=1\n", 20), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (const char *brk : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(testing::PrintToString(brk));
            // The conversion walks the string by its size, so the row with a NUL inside keeps the
            // text behind it, and the scan still has something it must refuse to read.
            const std::string text = with_breaks(c.text, brk);
            EXPECT_EQ(scan_info(text).hidden, c.hidden);
        }
    }
}

/* The fixture files, read from disk as the listing reads them. */
TEST(DesktopFixtures, ReadAsAPersonExpects)
{
    // None of the expected names is the fixture's own file name, so each must come from a Name=
    // line and not from the fallback.
    struct Case {
        const char *file;
        const char *name;
        const char *command;
        int hidden;
    } cases[] = {
        {"bom.desktop", "With BOM", "bom-app", 0},
        {"crlf.desktop", "Windows Lines", "crlf-app --flag", 1},
        {"action_groups.desktop", "Browser", "browser %U", 0},
        {"long_line.desktop", "Long", "long-app", 0},
        {"hidden_numbers.desktop", "Numbers", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = std::string(BOLVI_FIXTURES) + "/" + c.file;
        std::string text = bt::read_file(path);
        // An empty text would scan without complaint and give just the file name. Stopping here
        // tells a fixture that could not be read from one that was read wrongly.
        ASSERT_FALSE(text.empty());
        zu_desktop_info info = scan_info(text, path.c_str());
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.command, c.command);
        EXPECT_EQ(info.hidden, c.hidden);
    }
}

/* The main group's lines, as a viewer of the file gets them, agree with
 * what the scan reads: the same breaks, blanks, headers and groups. */
TEST(DesktopMainLines, WhatTheReaderTakes)
{
    // The lines come in file order, without their breaks and leading blanks, and empty lines are
    // dropped. Headers of the main group are passed on each time they occur. A comment inside the
    // group is kept, but one before any header is not, although a key line there is.
    struct Case {
        const char *label;
        std::string text;
        std::string lines; /* each line followed by "|" */
        int hidden;        /* as the scan reads it */
    } cases[] = {
        {"plain", "[Desktop Entry]\nName=A\n[Desktop Action x]\nExec=b\n", "[Desktop Entry]|Name=A|", 0},
        {"CR-only line ends", "[Desktop Entry]\rName=A\rHidden=true\r", "[Desktop Entry]|Name=A|Hidden=true|", 1},
        {"indented header", "  [Desktop Entry]\nName=A\nHidden=1\n", "[Desktop Entry]|Name=A|Hidden=1|", 1},
        {"lines before any header", "# shipped\nHidden=true\n[Desktop Entry]\n# kept\nName=A\n",
         "Hidden=true|[Desktop Entry]|# kept|Name=A|", 1},
        {"a second main group", "[Desktop Entry]\nName=A\n[X]\nY=1\n[Desktop Entry]\nHidden=true\n",
         "[Desktop Entry]|Name=A|[Desktop Entry]|Hidden=true|", 1},
        {"tab-indented keys", "[Desktop Entry]\n\tName=A\n\t\tHidden=true\n", "[Desktop Entry]|Name=A|Hidden=true|", 1},
        {"byte-order mark, empty lines, NUL ends the text",
         bom + "[Desktop Entry]\n\n\nName=A\n" + std::string(1, '\0') + "Hidden=true\n", "[Desktop Entry]|Name=A|", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string got;
        // The lambda captures nothing, so it can be passed as a plain function pointer, and the
        // string to fill travels through the context argument. Each line is appended by its
        // length, so it need not be terminated.
        zu_desktop_main_lines(
            c.text.data(), c.text.size(),
            [](void *ctx, const char *line, size_t n) { static_cast<std::string *>(ctx)->append(line, n).append("|"); },
            &got);
        EXPECT_EQ(got, c.lines);
        // Scanning the same text ties the two readers together: if the lines shown include the
        // deciding Hidden=, the scan has to agree with it.
        EXPECT_EQ(scan_info(c.text).hidden, c.hidden);
    }
}

/* A key's value from the main group, read as the scan reads lines: the
 * last line of the key wins, blanks around "=" and before the key are
 * skipped, other groups and other keys are not the key. */
TEST(DesktopGet, TheMainGroupsLastValue)
{
    const std::string nul(1, '\0');
    // Here an empty last line does count: TryExec=a then TryExec= gives length 0, while the scan's
    // name is left alone by a bare Name=. So 0 means there with no value, and -1 means no such
    // line.
    struct Case {
        const char *label;
        std::string text;
        const char *key;
        long length;       /* -1: not there */
        std::string value;
    } cases[] = {
        {"plain", "[Desktop Entry]\nTryExec=tool\n", "TryExec", 4, "tool"},
        {"the last line wins", "[Desktop Entry]\nTryExec=a\nTryExec=b\n", "TryExec", 1, "b"},
        {"an empty value counts", "[Desktop Entry]\nTryExec=a\nTryExec=\n", "TryExec", 0, ""},
        {"blanks around the equals sign", "[Desktop Entry]\nOnlyShowIn \t= \tKDE;\n", "OnlyShowIn", 4, "KDE;"},
        {"trailing blanks kept", "[Desktop Entry]\nType=Application  \n", "Type", 13, "Application  "},
        {"indented, CR line ends", "[Desktop Entry]\r\t  Hidden=true\r", "Hidden", 4, "true"},
        {"lines before any header", "Type=Link\n[Desktop Entry]\nName=A\n", "Type", 4, "Link"},
        {"byte-order mark", bom + "Type=Link\n", "Type", 4, "Link"},
        {"other groups left out", "[Desktop Entry]\nExec=a\n[Desktop Action x]\nExec=b\n", "Exec", 1, "a"},
        {"a second main group", "[Desktop Entry]\nExec=a\n[X]\nExec=b\n[Desktop Entry]\nExec=c\n", "Exec", 1, "c"},
        {"translations are other keys", "[Desktop Entry]\nName[de]=B\n", "Name", -1, ""},
        {"a longer key is another key", "[Desktop Entry]\nX-Name=B\nNameX=C\n", "Name", -1, ""},
        {"keys are case-sensitive", "[Desktop Entry]\nhidden=true\n", "Hidden", -1, ""},
        {"a comment is no key", "[Desktop Entry]\n#Hidden=true\n", "#Hidden", -1, ""},
        {"nor a header", "[Desktop Entry]\n[X=1]\n", "[X", -1, ""},
        {"the text ends at a NUL", "[Desktop Entry]\nExec=a\n" + nul + "Exec=b\n", "Exec", 1, "a"},
        {"a key alone is no line of it", "[Desktop Entry]\nExec\n", "Exec", -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Not initialised, yet read after every call. A key that isn't there must therefore still
        // leave an empty, terminated string in it.
        char out[64];
        EXPECT_EQ(zu_desktop_get(c.text.data(), c.text.size(), c.key, out, sizeof out), c.length);
        EXPECT_EQ(std::string(out), c.value);
    }
    /* A value longer than the room: its whole length, as much as fits. */
    const std::string text = "[Desktop Entry]\nComment=" + std::string(100, 'c') + "\n";
    // Eight bytes hold seven characters and the closing NUL. The result is still 100, so a caller
    // can tell that the value was cut by comparing it with the room given.
    char small[8];
    EXPECT_EQ(zu_desktop_get(text.data(), text.size(), "Comment", small, sizeof small), 100);
    EXPECT_EQ(std::string(small), std::string(7, 'c'));
    // With no room at all, nothing is written and only the length is returned, which lets a caller
    // ask for the size first.
    EXPECT_EQ(zu_desktop_get(text.data(), text.size(), "Comment", nullptr, 0), 100);
}

/* One pass for many keys reads what a pass for each key reads: over the
 * fixtures, the corpus when it is there, and odd texts, every key the tool
 * asks for and a few more, each at once and one at a time. */
TEST(DesktopKeys, AgreesWithAKeyAtATime)
{
    const std::string nul(1, '\0');
    // Texts picked for disagreement: keys before a header, repeated main groups, a key with no
    // equals sign, lines that start with one, mixed breaks and a NUL in the middle.
    std::vector<std::string> texts = {
        "",
        "Exec=before\n[Desktop Entry]\nExec=after\n",
        bom + "Type=Link\n[Desktop Entry]\r\nType=Application\r\n",
        "[Desktop Entry]\nType=Application\n[X]\nType=Link\n[Desktop Entry]\nTryExec = t \t\n",
        "[Desktop Entry]\nHidden=1\nHidden\nHidden =\nHidden= true \n#Hidden=false\n",
        "[Desktop Entry]\n\tName=A\n  Exec=a\nName[de]=B\nNameX=C\nX-Name=D\n",
        "[Desktop Entry]\nExec=a\n" + nul + "Exec=b\n",
        "# comment\nOnlyShowIn=A;\n[Other]\nNotShowIn=B;\n",
        "[Desktop Entry]\nType\n=\n==x\nType==y\n",
        "[Desktop Entry]\rName=cr\r\rName=cr2",
    };
    for (const char *file : {"action_groups.desktop", "bom.desktop", "crlf.desktop", "hidden_numbers.desktop",
                             "long_line.desktop"})
        texts.push_back(bt::read_file(std::string(BOLVI_FIXTURES) + "/" + file));
    const std::string corpus = bt::corpus_dir();
    // The corpus is optional. Without it the test runs on the odd texts and fixtures alone.
    if (!corpus.empty()) {
        for (const std::string &name : bt::list_dir(corpus))
            texts.push_back(bt::read_file(corpus + "/" + name));
    }
    const char *const names[] = {"Name", "Exec", "Hidden", "Type", "TryExec", "OnlyShowIn", "NotShowIn",
                                 "X-GNOME-Autostart-enabled", "AutostartCondition", "X-KDE-autostart-condition",
                                 "Comment", "MimeType", "Name[de]", "NoSuchKey"};
    constexpr size_t n = sizeof names / sizeof names[0];
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        zu_desktop_key keys[n];
        // Every key starts with null pointers and zero counts. One that has no line in the text
        // must still have a null value after the pass, which is checked below.
        for (size_t i = 0; i < n; i++)
            keys[i] = {names[i], nullptr, 0, nullptr, 0, 0, 0};
        zu_desktop_keys(text.data(), text.size(), keys, n);
        /* A starter's reading of the main group is the listing's where no
         * line stands before the first header. */
        zu_desktop_key headed[n];
        for (size_t i = 0; i < n; i++)
            headed[i] = {names[i], nullptr, 0, nullptr, 0, 0, 0};
        zu_desktop_shape shape;
        zu_desktop_read(text.data(), text.size(), "Desktop Entry", headed, n, &shape);
        // The condition on lines_before turns the whole loop off for a text such as "Exec=before"
        // above the first header, where the two readings may differ. Where it does run, the values
        // are compared as addresses, so both must have chosen the same line.
        for (size_t i = 0; i < n && !shape.lines_before; i++) {
            EXPECT_EQ(headed[i].value, keys[i].value) << names[i];
            EXPECT_EQ(headed[i].value_len, keys[i].value_len) << names[i];
            EXPECT_EQ(headed[i].lines, keys[i].lines) << names[i];
        }
        for (size_t i = 0; i < n; i++) {
            SCOPED_TRACE(names[i]);
            // No value can be longer than the text it stands in, so the text's size and one byte
            // for the NUL always suffice and nothing is cut. The Z filling makes a byte that was
            // never written show up as a difference.
            std::string one(text.size() + 1, 'Z');
            const long got = zu_desktop_get(text.data(), text.size(), names[i], &one[0], one.size());
            if (got < 0) {
                EXPECT_EQ(keys[i].value, nullptr);
                continue;
            }
            // Has to stop the test, because the checks after it do arithmetic on the pointer and
            // build a string from it. An empty value still needs a pointer here, as null is what
            // says the key is absent.
            ASSERT_NE(keys[i].value, nullptr);
            // The value must lie inside the text itself and not be a copy. Its end may equal the
            // end of the text, as with a last line that has no break.
            EXPECT_GE(keys[i].value, text.data());
            EXPECT_LE(keys[i].value + keys[i].value_len, text.data() + text.size());
            EXPECT_EQ(std::string(keys[i].value, keys[i].value_len), one.substr(0, static_cast<size_t>(got)));
        }
    }
}

/* The Hidden values the scan takes, and the state each says. */
TEST(DesktopHiddenValue, AsTheScanReadsThem)
{
    // In rows with taken 0, the hidden column is not compared with the function's output. Two
    // blanks beyond space and tab appear as well: "\v\f00" skips a vertical tab and a form feed
    // and reads 00, which is 0.
    struct Case {
        const char *value;
        int taken, hidden;
    } cases[] = {
        {"true", 1, 1},   {"false", 1, 0}, {"true \t", 1, 1}, {"1", 1, 1},     {"0", 1, 0},   {"-2", 1, 1},
        {"+0", 1, 0},     {" 7x", 1, 1},   {"+", 0, 0},       {"True", 0, 0},  {"yes", 0, 0}, {"", 0, 0},
        {"\v\f00", 1, 0}, {"truex", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // Neither state is -1, so a value reported as taken without the state being set fails the
        // check below.
        int hidden = -1;
        EXPECT_EQ(zu_desktop_hidden_value(c.value, strlen(c.value), &hidden), c.taken);
        if (c.taken) {
            EXPECT_EQ(hidden, c.hidden);
        }
        // The same value goes through a whole scan, so the two readings can't drift apart. With no
        // earlier Hidden= line, a value that isn't taken leaves the scan at 0.
        const std::string text = std::string("[Desktop Entry]\nHidden=") + c.value + "\n";
        EXPECT_EQ(scan_info(text).hidden, c.taken ? c.hidden : 0);
    }
}

/* The first Exec value whole, where the text holds it, beside its cut:
 * a value of 200 bytes, one after a line of no value, and none. */
TEST(DesktopScan, TheWholeFirstExecValue)
{
    // "run --" is 6 bytes and 194 more make 200, well beyond the 63 that the command keeps.
    const std::string long_exec = "run --" + std::string(194, 'x');
    const struct {
        std::string text, exec, command;
    } cases[] = {
        {"[Desktop Entry]\nExec=" + long_exec + "\nExec=second\n", long_exec, long_exec.substr(0, 63)},
        {"[Desktop Entry]\nExec=\nExec = b c \n", "b c ", "b c "},
        {"[Desktop Entry]\nName=N\n[X]\nExec=other\n", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const zu_desktop_info info = scan_info(c.text);
        EXPECT_EQ(info.command, c.command);
        EXPECT_EQ(info.exec ? std::string(info.exec, info.exec_len) : "", c.exec);
        // The pointer can be checked against the text because c.text outlives the result. The
        // value must be a stretch of that very text, even where the command is a cut copy.
        if (info.exec) {
            EXPECT_GE(info.exec, c.text.data());
            EXPECT_LE(info.exec + info.exec_len, c.text.data() + c.text.size());
        }
    }
}

/* A starter's reading of one group: the lines before any header belong to
 * no group, a group is only its own header's lines, and the shape of the
 * text is told in the same pass. Each row: the text, the group, a key and
 * its last value, first value and count (-1: no line), then the shape as
 * "bom headers first-line group-first before stray ill-formed". */
TEST(DesktopRead, AGroupUnderItsHeader)
{
    const std::string nul(1, '\0');
    // The header count takes in only the group asked for: [desktop entry] gives 0, and a text with
    // two main headers around [X] gives 2. Comments and blank lines above a header don't count as
    // lines before it. The UTF-8 flag looks at key lines of any group, but not at comments.
    struct Case {
        const char *label;
        std::string text;
        const char *group;
        const char *key;
        int lines;         /* lines of the key; 0: none */
        unsigned before;   /* lines of it before any header */
        std::string last;
        std::string first;
        std::string shape; /* each flag 0 or 1, headers a count */
    } cases[] = {
        {"plain", "[Desktop Entry]\nHidden=true\n", "Desktop Entry", "Hidden", 1, 0, "true", "true", "0 1 1 1 0 0 0"},
        {"a line before the header is in no group", "Hidden=true\n[Desktop Entry]\nName=A\n", "Desktop Entry",
         "Hidden", 0, 1, "", "", "0 1 0 1 1 0 0"},
        {"no header at all", "Type=Application\nHidden=true\n", "Desktop Entry", "Type", 0, 1, "", "", "0 0 0 0 1 0 0"},
        {"comments and blank lines before it", "# c\n\n  \n[Desktop Entry]\nType=Link\n", "Desktop Entry", "Type", 1, 0,
         "Link", "Link", "0 1 0 1 0 0 0"},
        {"blanks before the first header", "  [Desktop Entry]\nType=Link\n", "Desktop Entry", "Type", 1, 0, "Link",
         "Link", "0 1 1 1 0 0 0"},
        {"another group first", "[Desktop Action x]\nExec=b\n[Desktop Entry]\nExec=a\n", "Desktop Entry", "Exec", 1, 0,
         "a", "a", "0 1 0 0 0 0 0"},
        {"first and last of a key", "[Desktop Entry]\nTryExec=a\nTryExec = b \n", "Desktop Entry", "TryExec", 2, 0, "b ",
         "a", "0 1 1 1 0 0 0"},
        {"two headers of the group", "[Desktop Entry]\nExec=a\n[X]\nExec=x\n[Desktop Entry]\nExec=c\n",
         "Desktop Entry", "Exec", 2, 0, "c", "a", "0 2 1 1 0 0 0"},
        {"the header's case counts", "[desktop entry]\nType=Application\n", "Desktop Entry", "Type", 0, 0, "", "",
         "0 0 0 0 0 0 0"},
        {"blanks after the header", "[Desktop Entry] \t\nType=Application\n", "Desktop Entry", "Type", 1, 0,
         "Application", "Application", "0 1 1 1 0 0 0"},
        {"a byte-order mark", bom + "[Desktop Entry]\nType=Application\n", "Desktop Entry", "Type", 1, 0, "Application",
         "Application", "1 1 1 1 0 0 0"},
        {"a line that is no key", "[Desktop Entry]\nType=Application\njunk\n[X]\n;c\n", "Desktop Entry", "Type", 1, 0,
         "Application", "Application", "0 1 1 1 0 1 0"},
        {"a key line that is not UTF-8", "[Desktop Entry]\nType=Application\n[X]\nC=caf\xe9\n", "Desktop Entry",
         "Type", 1, 0, "Application", "Application", "0 1 1 1 0 0 1"},
        {"an encoded surrogate", "[Desktop Entry]\nComment=\xed\xa0\x80\n", "Desktop Entry", "Comment", 1, 0,
         "\xed\xa0\x80", "\xed\xa0\x80", "0 1 1 1 0 0 1"},
        {"a comment that is not UTF-8", "[Desktop Entry]\n# caf\xe9\nType=Application\n", "Desktop Entry", "Type",
         1, 0, "Application", "Application", "0 1 1 1 0 0 0"},
        {"another group asked for", "[Desktop Entry]\nKey=a\n[General]\nsystemdBoot=false\n", "General",
         "systemdBoot", 1, 0, "false", "false", "0 1 0 0 0 0 0"},
        {"the text ends at a NUL", "[Desktop Entry]\nExec=a\n" + nul + "Exec=b\n", "Desktop Entry", "Exec", 1, 0, "a",
         "a", "0 1 1 1 0 0 0"},
        {"localized keys are keys of their own", "[Desktop Entry]\nHidden[de]=true\n", "Desktop Entry",
         "Hidden[de]", 1, 0, "true", "true", "0 1 1 1 0 0 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // One key is asked for at a time, starting from nulls and zeros, so whatever is seen
        // afterwards for a key that does occur was set by this pass.
        zu_desktop_key k = {c.key, nullptr, 0, nullptr, 0, 0, 0};
        zu_desktop_shape shape;
        zu_desktop_read(c.text.data(), c.text.size(), c.group, &k, 1, &shape);
        EXPECT_EQ(static_cast<int>(k.lines), c.lines);
        // Lines above the first header are counted apart from the group's own: for "Hidden=true"
        // above [Desktop Entry], before is 1 while lines stays 0 and both pointers stay null.
        EXPECT_EQ(k.before, c.before);
        if (c.lines) {
            ASSERT_NE(k.value, nullptr);
            ASSERT_NE(k.first, nullptr);
            EXPECT_EQ(std::string(k.value, k.value_len), c.last);
            EXPECT_EQ(std::string(k.first, k.first_len), c.first);
        } else {
            EXPECT_EQ(k.value, nullptr);
            EXPECT_EQ(k.first, nullptr);
        }
        // Joining the fields into one string shows the whole shape in a single failure message, in
        // the order the rows are written.
        const std::string got = std::to_string(shape.bom) + " " + std::to_string(shape.headers) + " " +
                                std::to_string(shape.header_first_line) + " " + std::to_string(shape.group_first) +
                                " " + std::to_string(shape.lines_before) + " " + std::to_string(shape.stray_lines) +
                                " " + std::to_string(shape.ill_formed_keys);
        EXPECT_EQ(got, c.shape);
        /* The listing's reading of the same text takes the lines before
         * the header as the main group's: where the two differ. */
        if (!strcmp(c.group, "Desktop Entry") && !shape.lines_before) {
            char one[64];
            const long listed = zu_desktop_get(c.text.data(), c.text.size(), c.key, one, sizeof one);
            // Only presence is compared. A length of 0 is a key with an empty value and counts as
            // there, which is why the test is for 0 or more.
            EXPECT_EQ(listed >= 0, c.lines > 0);
        }
    }
}
