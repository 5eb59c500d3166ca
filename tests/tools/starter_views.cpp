/* SPDX-License-Identifier: MIT */
/* The tool's verdicts and the starters' on the same files: see
 * starter_views.h. */
#include "starter_views.h"

#include "tool_run.h"

#include <yyjson.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>

// Values of XDG_CURRENT_DESKTOP to compare under: "ubuntu:GNOME" is a list of two names, and ""
// stands for no desktop, which the views pass to ScopedEnv as a null value.
const std::vector<std::string> corpus_desktops = {"GNOME", "KDE", "ubuntu:GNOME", ""};

// Runs the tool's own list on whatever autostart directories are in force and keys its answers by
// file path. JSON true becomes 1, false 0 and null, the tool's "depends", -1.
std::map<std::string, verdict> tool_verdicts(const std::string &desktop, const std::string &starter)
{
    run_result r = run({"list", "--json", "--desktop=" + desktop, "--starter=" + starter});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, verdict> out;
    yyjson_doc *doc = yyjson_read(r.out.data(), r.out.size(), 0);
    size_t idx, max;
    yyjson_val *rec;
    // yyjson takes a null document or root as an empty array, so output that is not JSON gives an
    // empty map rather than a crash.
    yyjson_arr_foreach(yyjson_doc_get_root(doc), idx, max, rec) {
        yyjson_val *starts = yyjson_obj_get(rec, "starts");
        verdict v{yyjson_is_null(starts) ? -1 : yyjson_is_true(starts) ? 1 : 0, ""};
        size_t i, n;
        yyjson_val *why;
        // Reasons are joined for the failure message only, each followed by "; ", so two of them
        // read "a; b; ".
        yyjson_arr_foreach(yyjson_obj_get(rec, "why"), i, n, why) v.why += std::string(yyjson_get_str(why)) + "; ";
        out[yyjson_get_str(yyjson_obj_get(rec, "path"))] = v;
    }
    // The strings yyjson handed out belong to the document; the map holds copies by now, so it can
    // be freed.
    yyjson_doc_free(doc);
    return out;
}

// The first of the two places that holds a generator this user may execute, or "" when neither
// does. Both are tried because /lib is not a link to /usr/lib on every system.
std::string generator_path()
{
    for (const char *p : {"/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator",
                          "/lib/systemd/user-generators/systemd-xdg-autostart-generator"}) {
        if (access(p, X_OK) == 0)
            return p;
    }
    return "";
}

/* The words of a unit file's command line, as systemd reads them: double
 * quotes, C escapes, "%%" for "%". */
std::vector<std::string> unit_words(const std::string &line)
{
    std::vector<std::string> words;
    size_t i = 0;
    // Each round takes one word. Blanks at the end of the line add none, while a pair of quotes
    // with nothing between them still adds an empty word.
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            i++;
        if (i == line.size())
            break;
        std::string w;
        bool quoted = false;
        // Quotes may open and close inside a word, so a"b c"d is the single word ab cd. A quote
        // left open runs to the end of the line.
        for (; i < line.size() && (quoted || line[i] != ' '); i++) {
            char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            // Only the doubled sign is undone: "100%%" becomes "100%", while a single "%" falls
            // through and stays as written.
            if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
                w += '%';
                i++;
                continue;
            }
            // A backslash that ends the line has nothing to escape and is kept as a plain
            // character.
            if (c != '\\' || i + 1 == line.size()) {
                w += c;
                continue;
            }
            c = line[++i];
            // The two strings run in parallel: "t" is at index 5 of the first and the tab at index
            // 5 of the second. "s" is systemd's escape for a blank.
            const char *from = "abfnrtvs", *to = "\a\b\f\n\r\t\v ";
            // strchr also finds the terminating NUL, so a NUL byte in the line must be kept from
            // it or it would count as a known escape.
            if (const char *k = c ? strchr(from, c) : nullptr) {
                w += to[k - from];
            } else if (c == 'x' && i + 2 < line.size()) {
                // With i on the "x" of \x41, the two digits after it give 0x41, "A". Skipping 2
                // leaves i on the last digit, and the loop's own step moves past it.
                w += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else if (c >= '0' && c <= '7' && i + 2 < line.size()) {
                // Here i is already on the first of three octal digits, so \040 reads "040", which
                // is 32, a blank.
                w += static_cast<char>(std::stoi(line.substr(i, 3), nullptr, 8));
                i += 2;
            } else {
                // Any other escaped character stands for itself. An escaped quote lands here
                // without passing the quote test above, so it does not open or close a quoted
                // part.
                w += c;
            }
        }
        words.push_back(w);
    }
    return words;
}

/* systemd's verdict: a unit is made and every condition it runs passes
 * under the desktop; -1 when the generator left out a condition whose
 * helper is not installed here. */
starter_view systemd_view(const systemd_units &units, const std::vector<std::string> &files,
                          const std::string &desktop)
{
    // The units already exist when this runs, so the desktop set here reaches only the condition
    // helpers started below, which inherit it.
    bt::ScopedEnv env("XDG_CURRENT_DESKTOP", desktop.empty() ? nullptr : desktop.c_str());
    starter_view v;
    for (const std::string &path : files) {
        auto it = units.by_source.find(path);
        if (it == units.by_source.end()) {
            v.starts[path] = 0;
            v.said[path] = "no unit";
            continue;
        }
        // With a condition left out, the remaining ones could all pass and still prove nothing, so
        // the file is set aside before any is run.
        if (it->second.find("skipped due to missing binary") != std::string::npos) {
            v.starts[path] = -1;
            v.said[path] = "a condition's helper is not installed";
            continue;
        }
        // Starting is assumed until a condition fails: a unit without any ExecCondition keeps 1,
        // and one failure is enough for 0, whatever the others return.
        v.starts[path] = 1;
        v.said[path] = "unit made";
        for (auto words : systemd_units::lines(it->second, "ExecCondition")) {
            // The first word is the helper to run and the rest are its arguments, so every
            // ExecCondition line must hold at least one word.
            std::vector<std::string> args(words.begin() + 1, words.end());
            run_result r = run_program(tool_argv(args, words[0].c_str()));
            if (r.status != 0) {
                v.starts[path] = 0;
                v.said[path] = "condition fails";
            }
        }
    }
    return v;
}

/* The program of a file's first Exec line, as far as a plain reading goes:
 * its first word, quotes taken off. */
std::string exec_program(const std::string &text)
{
    // Groups are not told apart: the first line that begins with exactly "Exec=" counts, and a
    // spelling such as "Exec = app" is passed over.
    for (const std::string &line : lines_of(text)) {
        if (line.rfind("Exec=", 0) != 0)
            continue;
        // For "Exec=app -q" the blank is at 8, and 8 - 5 gives the 3 characters of "app". Without
        // a blank the count becomes huge and substr takes the rest of the line.
        std::string w = line.substr(5, line.find(' ', 5) - 5);
        // The word was already cut at the first blank, so a quoted program whose path holds a
        // blank yields only the part before it.
        if (!w.empty() && w[0] == '"')
            w = w.substr(1, w.find('"', 1) - 1);
        return w;
    }
    return "";
}

/* The corpus in place as the system directory, read-only; the files by
 * path. */
std::vector<std::string> mount_corpus(const std::string &corpus)
{
    // Two calls are needed because Linux ignores MS_RDONLY while making a bind mount; only the
    // remount makes it read-only.
    EXPECT_EQ(mount(corpus.c_str(), "/etc/xdg/autostart", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    EXPECT_EQ(mount(nullptr, "/etc/xdg/autostart", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    std::vector<std::string> files;
    for (const std::string &name : bt::list_dir("/etc/xdg/autostart")) {
        // The length test keeps size() - 8 from wrapping around on short names, and leaves out a
        // file called just ".desktop".
        if (name.size() > 8 && name.substr(name.size() - 8) == ".desktop")
            files.push_back("/etc/xdg/autostart/" + name);
    }
    return files;
}

/* Holds the tool against a starter on the corpus, under each desktop, with
 * the machine's PATH and with one that has every program the files run:
 * they agree on every file, but where the tool says "depends", the starter
 * can't tell, or the file shows a difference that the rule table names
 * (why(file text, desktop, what the starter said) says it, else ""). */
void expect_corpus_agrees(const std::string &corpus, const char *starter,
                          starter_view (*view)(const std::vector<std::string> &, const std::string &, const void *),
                          const void *(*make)(), void (*unmake)(const void *),
                          std::string (*differs)(const std::string &, const std::string &, const std::string &),
                          const std::string &rules)
{
    bt::in_private_etc([&] {
        std::vector<std::string> files = mount_corpus(corpus);
        ASSERT_GT(files.size(), 100u);
        std::map<std::string, std::string> texts;
        std::set<std::string> programs;
        for (const std::string &f : files) {
            texts[f] = bt::read_file(f);
            const std::string p = exec_program(texts[f]);
            // Only a bare name is looked up in PATH; a program given with a slash can't be
            // supplied by a stub directory.
            if (!p.empty() && p.find('/') == std::string::npos)
                programs.insert(p);
        }
        user_dirs u;
        size_t compared = 0, starting = 0;
        for (bool stubs : {false, true}) {
            // Held outside the if so that the stubs stay on PATH for the whole round; the first
            // round leaves it null and uses the machine's own PATH.
            std::unique_ptr<programs_on_path> path;
            if (stubs)
                path.reset(new programs_on_path(std::vector<std::string>(programs.begin(), programs.end())));
            // Made after PATH is settled, so that the starter's preparation sees the same programs
            // as the tool, and made once for the four desktops of the round.
            const void *ctx = make ? make() : nullptr;
            for (const std::string &d : corpus_desktops) {
                SCOPED_TRACE(std::string(starter) + " under '" + d + "'" + (stubs ? ", every program there" : ""));
                std::map<std::string, verdict> ours = tool_verdicts(d, rules);
                starter_view theirs = view(files, d, ctx);
                for (const std::string &f : files) {
                    // A file the starter never mentions counts as not started.
                    const int mine = ours[f].starts, other = theirs.starts.count(f) ? theirs.starts[f] : 0;
                    if (mine < 0 || other < 0 || (differs && !differs(texts[f], d, theirs.said[f]).empty()))
                        continue;
                    // Two PATHs and four desktops give eight comparisons a file, and more than
                    // four a file must remain in the end: with 150 files, over 600 of 1200. This
                    // keeps the exceptions above from hollowing out the test.
                    compared++;
                    starting += mine == 1;
                    EXPECT_EQ(mine, other) << f << ": bolvi says " << ours[f].why << " " << starter << " says "
                                           << theirs.said[f];
                }
            }
            if (unmake)
                unmake(ctx);
        }
        /* The comparison covers most files, some of them starting. */
        EXPECT_GT(compared, files.size() * 4);
        EXPECT_GT(starting, 0u);
    }, bt::Rights::mount);
}

namespace {

/* A program's verdicts, one "PATH<tab>VERDICT" line per file: "start",
 * "?" (it can't be told here), or "skip:" and why. */
starter_view program_view(const char *program, std::vector<std::string> args)
{
    run_result r = run_program(tool_argv(args, program));
    EXPECT_EQ(r.status, 0) << program << ": " << r.err;
    starter_view v;
    for (const std::string &line : lines_of(r.out)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string path = line.substr(0, tab), said = line.substr(tab + 1);
        // Whatever is neither "start" nor "?" counts as not starting, and the full text is kept
        // for the differs callback and the failure message.
        v.starts[path] = said == "start" ? 1 : said == "?" ? -1 : 0;
        v.said[path] = said;
    }
    return v;
}

// There is no fallback to ~/.config: XDG_CONFIG_HOME must be set, or the result is "/autostart".
std::string user_autostart()
{
    const char *config = getenv("XDG_CONFIG_HOME");
    return std::string(config ? config : "") + "/autostart";
}

// The file list and context go unused, here and in the next three views: the helper program
// reports the paths itself, and they are matched by path afterwards.
starter_view gnome_view(const std::vector<std::string> &, const std::string &desktop, const void *)
{
    bt::ScopedEnv env("XDG_CURRENT_DESKTOP", desktop.empty() ? nullptr : desktop.c_str());
    return program_view(BOLVI_GLIB_STARTER, {"session", user_autostart(), "/etc/xdg/autostart"});
}

starter_view xfce_view(const std::vector<std::string> &, const std::string &desktop, const void *)
{
    bt::ScopedEnv env("XDG_CURRENT_DESKTOP", desktop.empty() ? nullptr : desktop.c_str());
    return program_view(BOLVI_XFCE_STARTER, {});
}

starter_view lxqt_view(const std::vector<std::string> &, const std::string &desktop, const void *)
{
    bt::ScopedEnv env("XDG_CURRENT_DESKTOP", desktop.empty() ? nullptr : desktop.c_str());
    return program_view(BOLVI_QTXDG_STARTER, {user_autostart(), "/etc/xdg/autostart"});
}

starter_view plasma_view(const std::vector<std::string> &, const std::string &desktop, const void *)
{
    bt::ScopedEnv env("XDG_CURRENT_DESKTOP", desktop.empty() ? nullptr : desktop.c_str());
    return program_view(BOLVI_KDE_STARTER, {});
}

// The only view that needs a context, which must come from make_units, as the cast back is
// unchecked.
starter_view generator_view(const std::vector<std::string> &files, const std::string &desktop, const void *ctx)
{
    return systemd_view(*static_cast<const systemd_units *>(ctx), files, desktop);
}

// The caller owns the result and hands it to free_units, which restores the type so that the
// destructor runs.
const void *make_units()
{
    return new systemd_units;
}

void free_units(const void *p)
{
    delete static_cast<const systemd_units *>(p);
}

}

const starter_program &starter_program_of(const char *name)
{
    // Static and declared before the table, because the table keeps a pointer into this string for
    // the rest of the run.
    static const std::string generator = generator_path();
    static const starter_program programs[] = {
        {"systemd", generator.c_str(), "systemd's XDG autostart generator is not installed", generator_view,
         make_units, free_units},
        {"gnome", BOLVI_GLIB_STARTER, "GLib's gio-unix-2.0 was not found when the tests were built", gnome_view,
         nullptr, nullptr},
        {"plasma", BOLVI_KDE_STARTER, "KF5's KConfig and KService were not found when the tests were built",
         plasma_view, nullptr, nullptr},
        {"xfce", BOLVI_XFCE_STARTER, "libxfce4util was not found when the tests were built", xfce_view, nullptr,
         nullptr},
        {"lxqt", BOLVI_QTXDG_STARTER, "libqtxdg (Qt5Xdg) was not found when the tests were built", lxqt_view,
         nullptr, nullptr},
    };
    for (const starter_program &p : programs) {
        if (!strcmp(p.name, name))
            return p;
    }
    // An unknown name fails the test, yet a reference must still be returned, so the first row
    // serves.
    ADD_FAILURE() << "no program for " << name;
    return programs[0];
}
