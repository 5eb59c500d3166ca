/* SPDX-License-Identifier: MIT */
#include "catalogue/desktop_file.h"
#include "util/buf.h"

#include "support/fixture.h"

#include <cstring>
#include <string>

namespace {

/* The rewritten text of input, checked to be one NUL-terminated block. */
std::string rewrite(const std::string &input, int hidden)
{
    zu_buf out;
    zu_buf_init(&out);
    // EXPECT rather than ASSERT, because gtest's fatal checks can stand only in functions that
    // return void and this one returns the text.
    EXPECT_EQ(zu_desktop_rewrite(input.data(), input.size(), hidden, &out), 1);
    // Copied with its stated length, not up to a NUL, so stray bytes would show in the comparison.
    // The copy has to be made before zu_buf_free; a buffer without data counts as empty text.
    std::string s = out.data ? std::string(out.data, out.length) : std::string();
    if (out.data) {
        // strlen stops at the first NUL. A shorter count means a NUL within the text, a longer one
        // means no terminator at out.length.
        EXPECT_EQ(strlen(out.data), out.length) << "NUL inside the rewritten text";
    }
    zu_buf_free(&out);
    return s;
}

}

// Each case gives the whole output, so order, line breaks and dropped lines are all checked by one
// comparison. The Hidden line belongs directly after the first main header, wherever that header
// stands, and a header is put in front when the input has none.
TEST(Rewrite, NormalForm)
{
    struct Case {
        const char *what;
        std::string in;
        // 1 asks for Hidden=true, 0 for Hidden=false, whatever the input said before.
        int hidden;
        std::string out;
    };
    // The least obvious row has byte-order marks in later lines. Its first line, Hidden=1, is
    // dropped, so the second would open the new text: it loses its mark and blanks, turns out to
    // be Hidden=1 as well and is dropped too. The third line then comes first, loses its mark and
    // stays as Name=A. Note also that an empty line vanishes while a line of only spaces and tabs
    // stays as an empty one.
    const Case cases[] = {
        {"byte-order mark dropped",
         "\xEF\xBB\xBF[Desktop Entry]\nName=A\n", 1,
         "[Desktop Entry]\nHidden=true\nName=A\n"},
        {"CRLF and an empty line",
         "[Desktop Entry]\r\nName=A\r\n\r\nExec=a\r\n", 1,
         "[Desktop Entry]\nHidden=true\nName=A\nExec=a\n"},
        {"runs of breaks, lone CR, no final break",
         "\n\n[Desktop Entry]\n\n\nName=A\rExec=a", 1,
         "[Desktop Entry]\nHidden=true\nName=A\nExec=a\n"},
        {"leading and trailing blanks removed",
         "   [Desktop Entry]\n  Name=A  \t\nExec=a b\t \n\tComment=c\n", 1,
         "[Desktop Entry]\nHidden=true\nName=A\nExec=a b\nComment=c\n"},
        {"a line of only spaces and tabs stays as an empty line",
         "[Desktop Entry]\n  \t \nName=A\n\t\n", 1,
         "[Desktop Entry]\nHidden=true\n\nName=A\n\n"},
        {"every Hidden line of every group dropped",
         "Hidden=1\n[Desktop Entry]\nHidden=false\n  Hidden=0\nName=A\nHidden=\n"
         "[Desktop Action new]\nHidden=true\nExec=b\n",
         1,
         "[Desktop Entry]\nHidden=true\nName=A\n[Desktop Action new]\nExec=b\n"},
        {"Hidden lines with blanks around the = or a tab in front dropped",
         "[Desktop Entry]\nHidden =1\nHidden\t= true\n\tHidden=true\n \t Hidden=1\nName=A\n", 0,
         "[Desktop Entry]\nHidden=false\nName=A\n"},
        {"keys that only look like Hidden stay",
         "[Desktop Entry]\nHiddenX=1\nHidden[de]=1\nX-Hidden=1\nhidden=1\nHidden\n", 1,
         "[Desktop Entry]\nHidden=true\nHiddenX=1\nHidden[de]=1\nX-Hidden=1\nhidden=1\nHidden\n"},
        {"a byte-order mark that would open the new text is dropped with it",
         "Hidden=1\n\xEF\xBB\xBF  Hidden=1\n\xEF\xBB\xBFName=A\n[Desktop Entry]\n", 0,
         "Name=A\n[Desktop Entry]\nHidden=false\n"},
        {"empty file", "", 1, "[Desktop Entry]\nHidden=true\n"},
        {"only a byte-order mark and breaks", "\xEF\xBB\xBF\r\n\r\n", 1, "[Desktop Entry]\nHidden=true\n"},
        {"no header: one put in front",
         "Name=A\nHidden=0\nExec=a\n", 1,
         "[Desktop Entry]\nHidden=true\nName=A\nExec=a\n"},
        {"header with trailing blanks is the header",
         "[Desktop Entry] \t\nName=A\n", 1,
         "[Desktop Entry]\nHidden=true\nName=A\n"},
        {"header mentioned before the real one",
         "# see [Desktop Entry]\nComment=see [Desktop Entry]\n[Desktop Entry]\nName=A\n", 1,
         "# see [Desktop Entry]\nComment=see [Desktop Entry]\n[Desktop Entry]\nHidden=true\nName=A\n"},
        {"main group after another group",
         "Name=A\n[Other]\nX=1\n[Desktop Entry]\nExec=a\n", 1,
         "Name=A\n[Other]\nX=1\n[Desktop Entry]\nHidden=true\nExec=a\n"},
        {"only the first of two headers gets the line",
         "[Desktop Entry]\nA=1\n[Desktop Entry]\nB=2\n", 1,
         "[Desktop Entry]\nHidden=true\nA=1\n[Desktop Entry]\nB=2\n"},
        {"not a header: extra text after the brackets",
         "[Desktop Entry]x\nName=A\n", 1,
         "[Desktop Entry]\nHidden=true\n[Desktop Entry]x\nName=A\n"},
        {"enabling writes Hidden=false",
         "[Desktop Entry]\nName=A\nHidden=true\n", 0,
         "[Desktop Entry]\nHidden=false\nName=A\n"},
        {"enabling an empty file", "", 0, "[Desktop Entry]\nHidden=false\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rewrite(c.in, c.hidden), c.out);
    }
}

/* Lines far longer than any line buffer are carried whole, trailing blanks
 * aside, on either side of the sizes where a fixed buffer would cut. */
TEST(Rewrite, LongLinesCarriedWhole)
{
    // 70000 also lies past 65535, so a line length held in 16 bits would show.
    for (size_t n : {526u, 527u, 528u, 529u, 1100u, 70000u}) {
        SCOPED_TRACE(n);
        std::string value(n, 'x');
        // Every seventh byte gets a letter that depends on its position: 0 gives a, 7 gives h, 14
        // gives o, 28 gives c again past the end of the alphabet. In a run of plain x, a piece
        // lost and another repeated could cancel out unseen.
        for (size_t i = 0; i < n; i += 7)
            value[i] = static_cast<char>('a' + i % 26);
        std::string line = "Exec=" + value;
        // The same long line comes twice, once with blanks behind it and once with blanks in
        // front, so trimming is tried at both ends. Both must come out identical.
        std::string in = "[Desktop Entry]\n" + line + " \t\n  " + line + "\nName=A\n";
        EXPECT_EQ(rewrite(in, 1), "[Desktop Entry]\nHidden=true\n" + line + "\n" + line + "\nName=A\n");
    }
}
