/* SPDX-License-Identifier: MIT */
/* The rewrite loop a switch and the tool share: how each kind of file at
 * the name ends, what the caller's function says, and what is left. */
#include "catalogue/entry_rewrite.h"
#include "util/buf.h"

#include "support/fixture.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets up one kind of file per row in a temporary directory, runs zu_rewrite_entry_at on the name
// and compares the result with the row. The rewrite calls back into make, which finds the row's
// maker through the untyped ctx pointer, so the verdict goes in and the call count comes out by
// the same object. Afterwards the name is read again and, for a link, the link and its target are
// looked at separately.
struct maker {
    zu_rewrite_verdict verdict;
    int calls = 0;
};

zu_rewrite_verdict make(const char *text, size_t len, void *ctx, zu_buf *out)
{
    maker *m = static_cast<maker *>(ctx);
    m->calls++;
    const std::string now = "new:" + std::string(text, len);
    // The new text is appended before the verdict is given, so the keep and stop rows fill out
    // with "new:old" too. They still expect "old" at the name, so a filled buffer alone must not
    // lead to a write.
    if (!zu_buf_append(out, now.data(), now.size()))
        return zu_rewrite_stop;
    return m->verdict;
}

enum kind { regular, link_to_file, dangling_link, fifo, none };

}

TEST(EntryRewrite, EachKindOfFileAndEachVerdict)
{
    const struct {
        const char *what;
        kind k;
        zu_rewrite_verdict verdict;
        zu_rewrite_end end;
        // Compared for the rows that end in something other than done, kept or stopped; the 0 in
        // those three is a filler.
        int err;
        const char *after; /* the name's text after, "" when none is to be read */
        int calls;
    } rows[] = {
        {"a file, a new text", regular, zu_rewrite_write, zu_rewrite_done, 0, "new:old", 1},
        {"a file kept", regular, zu_rewrite_keep, zu_rewrite_kept, 0, "old", 1},
        {"a file, the caller stops", regular, zu_rewrite_stop, zu_rewrite_stopped, 0, "old", 1},
        {"a link, replaced by a file", link_to_file, zu_rewrite_write, zu_rewrite_done, 0, "new:old", 1},
        {"a link kept", link_to_file, zu_rewrite_keep, zu_rewrite_kept, 0, "old", 1},
        {"a link to nothing: looked at again, then given up", dangling_link, zu_rewrite_write,
         zu_rewrite_kept_changing, EAGAIN, "", 0},
        {"a FIFO is never opened", fifo, zu_rewrite_write, zu_rewrite_not_regular, EINVAL, "", 0},
        {"nothing at the name", none, zu_rewrite_write, zu_rewrite_unreachable, ENOENT, "", 0},
    };
    bt::in_private_etc([&] {
        for (const auto &r : rows) {
            SCOPED_TRACE(r.what);
            // Made anew for each row, since symlink and mkfifo fail with EEXIST when the name is
            // already taken.
            bt::TempDir dir;
            const std::string path = dir / "e.desktop", target = dir / "target";
            switch (r.k) {
            case regular:
                bt::write_file(path, "old");
                break;
            case link_to_file:
                bt::write_file(target, "old");
                ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
                break;
            case dangling_link:
                ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
                break;
            case fifo:
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            case none:
                break;
            }
            const int dir_fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(dir_fd, 0);
            maker m{r.verdict};
            const zu_rewrite_limits limits = {5, 5, true};
            int err = -1;
            EXPECT_EQ(zu_rewrite_entry_at(dir_fd, "e.desktop", make, &m, &limits, &err), r.end);
            close(dir_fd);
            if (r.end != zu_rewrite_done && r.end != zu_rewrite_kept && r.end != zu_rewrite_stopped) {
                EXPECT_EQ(err, r.err);
            }
            EXPECT_EQ(m.calls, r.calls);
            // Rows with "" skip the read: the dangling link and the absent name have nothing to
            // open, and opening the FIFO to read would wait for a writer.
            if (*r.after) {
                EXPECT_EQ(bt::read_file(path), r.after);
            }
            if (r.k == link_to_file) {
                struct stat st;
                ASSERT_EQ(lstat(path.c_str(), &st), 0);
                // lstat looks at the name without following it. A write must leave a regular file
                // there and a keep must leave the link, while the target says "old" in both cases,
                // so the new text never went through the link.
                EXPECT_EQ(S_ISLNK(st.st_mode), r.end != zu_rewrite_done);
                EXPECT_EQ(bt::read_file(target), "old");
            }
        }
    });
}
