/* SPDX-License-Identifier: MIT */
/*
 * Whether an entry starts at login, end to end through the tool: a table of
 * entries, one or two per rule, under several desktops; then the same
 * table and the corpus of real files held against the starters installed
 * here: systemd's XDG autostart generator with its condition helper, and
 * GLib's desktop app info (starters/glib_starter.c). A starter that is not
 * installed makes its test skip, saying so.
 */
#include "starter_views.h"
#include "support/fixture.h"
#include "tool_run.h"

#include <yyjson.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

/* The desktops asked about, and what a row expects under each, in this
 * order: 'y' starts, 'n' does not, '?' depends. */
const std::vector<std::string> desktops = {"GNOME", "KDE", "ubuntu:GNOME", ""};

std::string app(const std::string &extra, const std::string &exec = "prog")
{
    return "[Desktop Entry]\nType=Application\nName=N\nExec=" + exec + "\n" + extra;
}

struct start_row {
    const char *file;
    bool system;
    std::string text;
    const char *expect;          /* per desktop above */
    const char *reason;          /* a part of what every reason given says together */
    const char *glib_differs;    /* why GLib reads the row otherwise; nullptr when it agrees */
    const char *systemd_differs; /* the same for systemd's generator */
};

constexpr char glib_leaves_conditions[] = "GLib leaves AutostartCondition to GNOME's session";

const std::vector<start_row> &start_rows()
{
    static const std::vector<start_row> rows = {
        {"plain", false, app(""), "yyyy", "", nullptr, nullptr},
        {"hidden", false, app("Hidden=true\n"), "nnnn", "switched off (Hidden=true)", nullptr, nullptr},
        {"only-gnome", false, app("OnlyShowIn=GNOME;\n"), "yny?", "OnlyShowIn=GNOME;", nullptr, nullptr},
        {"not-kde", false, app("NotShowIn=KDE;\n"), "yny?", "NotShowIn=KDE;", nullptr, nullptr},
        {"only-kde-not-gnome", false, app("OnlyShowIn=KDE;\nNotShowIn=GNOME;\n"), "nyn?", "ShowIn=", nullptr, nullptr},
        {"first-desktop-decides", false, app("OnlyShowIn=ubuntu;\nNotShowIn=GNOME;\n"), "nny?", "ShowIn=", nullptr,
         nullptr},
        {"only-in-none", false, app("OnlyShowIn=\n"), "nnnn", "names no desktop", nullptr,
         "systemd's generator takes an empty OnlyShowIn for every desktop"},
        {"tryexec-absent", false, app("TryExec=absent\n"), "nnnn", "TryExec=absent is not found in PATH", nullptr,
         nullptr},
        {"tryexec-not-executable", false, app("TryExec=/etc/passwd\n"), "nnnn",
         "TryExec=/etc/passwd is not an executable file", nullptr, nullptr},
        {"tryexec-present", false, app("TryExec=prog\n"), "yyyy", "", nullptr, nullptr},
        {"program-absent", false, app("", "absent --flag"), "nnnn", "absent is not found in PATH", nullptr, nullptr},
        {"program-quoted", false, app("", "\"my prog\" %U"), "yyyy", "", nullptr, nullptr},
        {"no-type", false, "[Desktop Entry]\nName=N\nExec=prog\n", "nnnn", "no Type line", nullptr, nullptr},
        {"link", false, "[Desktop Entry]\nType=Link\nName=N\nURL=https://example.org\n", "nnnn", "Type=Link", nullptr,
         nullptr},
        {"no-exec", false, "[Desktop Entry]\nType=Application\nName=N\n", "nnnn", "no command", nullptr, nullptr},
        {"gnome-off", false, app("X-GNOME-Autostart-enabled=false\n"), "nyn?",
         "X-GNOME-Autostart-enabled=false: GNOME's session does not start it",
         "GLib leaves X-GNOME-Autostart-enabled to GNOME's session",
         "systemd's generator does not read X-GNOME-Autostart-enabled"},
        {"gsettings", false, app("AutostartCondition=GSettings org.gnome.desktop.a11y.applications screen-reader-enabled\n"),
         "????", "depends on AutostartCondition=GSettings org.gnome.desktop.a11y.applications screen-reader-enabled",
         nullptr, nullptr},
        {"if-exists-present", false, app("AutostartCondition=if-exists present-flag\n"), "yyyy", "", nullptr, nullptr},
        {"if-exists-absent", false, app("AutostartCondition=if-exists absent-flag\n"), "nnnn",
         "absent-flag does not exist", glib_leaves_conditions, nullptr},
        {"unless-exists-present", false, app("AutostartCondition=unless-exists present-flag\n"), "nnnn",
         "present-flag exists", glib_leaves_conditions, nullptr},
        {"kde-condition", false, app("X-KDE-autostart-condition=kfoorc:General:Enabled:true\n"), "????",
         "depends on X-KDE-autostart-condition=kfoorc:General:Enabled:true", nullptr, nullptr},
        {"shadow", true, app(""), "nnnn", "overridden by ", "GLib reads one file: which of two files of a name "
                                                               "counts is for the starter that walks the directories",
         nullptr},
        {"shadow", false, app("Hidden=false\n"), "yyyy", "", nullptr, nullptr},
        {"trailing-blank", false, app("TryExec=prog  \n"), "yyyy", "",
         "GLib keeps the blanks after a value: it looks for a program 'prog  '", nullptr},
        {"hidden-capital", false, app("Hidden=True\n"), "yyyy", "", nullptr,
         "systemd's generator reads True as a boolean"},
        {"tryexec-twice", false, app("TryExec=absent\nTryExec=prog\n"), "yyyy", "", nullptr,
         "systemd's generator takes the first of two lines of a key"},
        {"not-utf8", false, app("Comment=caf\xe9\n"), "????", "not valid UTF-8", nullptr, nullptr},
        /* The listing says off; no desktop reads a line before the header. */
        {"hidden-before-group", false, "Hidden=true\n" + app(""), "yyyy",
         "listed off by a Hidden line before the header, which no desktop reads; ",
         "GLib refuses a file with a key line before its first group", nullptr},
        {"gnome-off-zero", false, app("X-GNOME-Autostart-enabled=0\n"), "nyn?",
         "X-GNOME-Autostart-enabled=0: GNOME's session does not start it",
         "GLib leaves X-GNOME-Autostart-enabled to GNOME's session",
         "systemd's generator does not read X-GNOME-Autostart-enabled"},
        {"exec-directory", false, app("", "/etc"), "nnnn", "/etc is not an executable file", nullptr, nullptr},
        /* A reason of "no", then one of "depends", and the other way
         * round: the answer is no. */
        {"no-then-depends", false, app("Hidden=true\nAutostartCondition=GSettings org.example.a b\n"), "nnnn",
         "switched off (Hidden=true); depends on AutostartCondition=GSettings org.example.a b", nullptr, nullptr},
        {"depends-then-no", false, "[Desktop Entry]\nType=Link\nName=N\nComment=caf\xe9\n", "nnnn",
         "its text is not valid UTF-8: it depends on the starter (systemd's generator refuses such a file, GLib "
         "reads it); Type=Link", nullptr, nullptr},
        {"surrogate", false, app("Comment=\xed\xa0\x80\n"), "????", "not valid UTF-8", nullptr, nullptr},
    };
    return rows;
}

std::string row_path(const user_dirs &u, const start_row &row)
{
    return (row.system ? std::string("/etc/xdg/autostart") : u.autostart) + "/" + row.file + ".desktop";
}

/* The rows' files, the programs they run, and the flag file that the file
 * conditions look for. */
struct start_table {
    user_dirs u;
    programs_on_path programs{{"prog", "my prog"}};
    std::vector<std::string> paths;
    start_table()
    {
        bt::write_file(u.config + "/present-flag", "");
        for (const start_row &row : start_rows()) {
            paths.push_back(row_path(u, row));
            bt::write_file(paths.back(), row.text);
        }
    }
};

/* ---- The starters ------------------------------------------------------ */

bool glib_here()
{
    return *BOLVI_GLIB_STARTER != '\0';
}

starter_view glib_view(const std::vector<std::string> &files, const std::string &desktop)
{
    bt::ScopedEnv env("XDG_CURRENT_DESKTOP", desktop.empty() ? nullptr : desktop.c_str());
    std::vector<std::string> args{"decide"};
    args.insert(args.end(), files.begin(), files.end());
    run_result r = run_program(tool_argv(args, BOLVI_GLIB_STARTER));
    EXPECT_EQ(r.status, 0) << r.err;
    starter_view v;
    for (const std::string &line : lines_of(r.out)) {
        const size_t tab = line.find('\t');
        const std::string path = line.substr(0, tab), said = line.substr(tab + 1);
        v.starts[path] = said == "start";
        v.said[path] = said;
    }
    return v;
}

/* Holds the tool's verdicts on the table's rows against a starter's,
 * under each desktop: every row that the starter reads as the tool does
 * agrees, unless the tool says "depends" or the starter can't tell. */
void expect_rows_agree(const start_table &t, const char *starter,
                       starter_view (*view)(const std::vector<std::string> &, const std::string &, const void *),
                       const void *ctx, const char *start_row::*differs)
{
    for (const std::string &d : desktops) {
        SCOPED_TRACE(std::string(starter) + " under '" + d + "'");
        std::map<std::string, verdict> ours = tool_verdicts(d, "generic");
        starter_view theirs = view(t.paths, d, ctx);
        for (size_t i = 0; i < start_rows().size(); i++) {
            const start_row &row = start_rows()[i];
            const std::string &path = t.paths[i];
            const int mine = ours[path].starts, other = theirs.starts[path];
            if (mine < 0 || other < 0 || row.*differs)
                continue;
            EXPECT_EQ(mine, other) << path << ": bolvi says " << ours[path].why << " " << starter << " says "
                                   << theirs.said[path];
        }
    }
}

starter_view glib_rows(const std::vector<std::string> &files, const std::string &d, const void *)
{
    return glib_view(files, d);
}

starter_view systemd_rows(const std::vector<std::string> &files, const std::string &d, const void *ctx)
{
    return systemd_view(*static_cast<const systemd_units *>(ctx), files, d);
}

/* ---- The corpus ---------------------------------------------------------- */

/* A main-group line of a key the decision reads that ends in a blank:
 * GLib keeps such blanks in the value, the tool and systemd do not. */
bool has_trailing_blank(const std::string &text)
{
    bool main = true;
    for (std::string line : lines_of(text)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            main = line.rfind("[Desktop Entry]", 0) == 0;
            continue;
        }
        if (!main || line.empty() || (line.back() != ' ' && line.back() != '\t'))
            continue;
        for (const char *key : {"Type=", "Exec=", "TryExec=", "OnlyShowIn=", "NotShowIn=", "Hidden="}) {
            if (line.rfind(key, 0) == 0)
                return true;
        }
    }
    return false;
}

bool gnome_switched_off(const std::string &text)
{
    return text.find("\nX-GNOME-Autostart-enabled=false") != std::string::npos;
}

std::string glib_differs(const std::string &text, const std::string &desktop, const std::string &said)
{
    if (said == "skip:unparsable")
        return "GLib's key-file reader refuses the whole file";
    if (text.find("\nAutostartCondition=") != std::string::npos)
        return glib_leaves_conditions;
    if (has_trailing_blank(text))
        return "GLib keeps the blanks after a value";
    if (gnome_switched_off(text) && desktop.find("GNOME") != std::string::npos)
        return "GLib leaves X-GNOME-Autostart-enabled to GNOME's session";
    return "";
}

std::string systemd_differs(const std::string &text, const std::string &desktop, const std::string &)
{
    if (gnome_switched_off(text) && desktop.find("GNOME") != std::string::npos)
        return "systemd's generator does not read X-GNOME-Autostart-enabled";
    return "";
}

const void *make_units()
{
    return new systemd_units;
}

void free_units(const void *p)
{
    delete static_cast<const systemd_units *>(p);
}

}

/* Each rule, under each desktop: the verdict, and the reason that says
 * why; why and show say the same in their own words. */
TEST(BolviStarts, EachRuleUnderEachDesktop)
{
    bt::in_private_etc([] {
        start_table t;
        for (size_t k = 0; k < desktops.size(); k++) {
            SCOPED_TRACE("under '" + desktops[k] + "'");
            std::map<std::string, verdict> ours = tool_verdicts(desktops[k], "generic");
            for (size_t i = 0; i < start_rows().size(); i++) {
                const start_row &row = start_rows()[i];
                const verdict &v = ours[t.paths[i]];
                const char want = row.expect[k];
                EXPECT_EQ(v.starts, want == 'y' ? 1 : want == 'n' ? 0 : -1) << t.paths[i] << ": " << v.why;
                /* A row that starts everywhere may give a note: its reason. */
                if (want == 'y')
                    EXPECT_EQ(v.why, std::string(row.expect) == "yyyy" ? row.reason : "") << t.paths[i];
                else
                    EXPECT_NE(v.why.find(row.reason), std::string::npos) << t.paths[i] << ": " << v.why;
            }
        }
        /* No desktop set: said so, with the keys it depends on. */
        const std::string kde_only = t.u.autostart + "/only-gnome.desktop";
        run_result r = run({"why", bt::id_of(kde_only)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(why_entries(r.out), "\"N\" may start at login (no desktop set): OnlyShowIn=GNOME;: it depends on the desktop, "
                         "and none is set (XDG_CURRENT_DESKTOP is empty; ask with --desktop NAME)\n");
        /* XDG_CURRENT_DESKTOP is what is asked about unless --desktop says. */
        {
            bt::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
            EXPECT_EQ(why_entries(run({"why", bt::id_of(kde_only)}).out),
                      "\"N\" does not start at login under KDE: OnlyShowIn=GNOME; does not name KDE\n");
            /* GNOME's session starts its own entries: it is named. */
            EXPECT_EQ(why_entries(run({"why", "--desktop", "GNOME", bt::id_of(kde_only)}).out),
                      "\"N\" starts at login under GNOME: by gnome-session (phase Application)\n");
        }
        /* Every reason, in one line and in show. */
        const std::string two = t.u.autostart + "/two.desktop";
        bt::write_file(two, app("Hidden=true\nTryExec=absent\n"));
        r = run({"why", "--desktop=KDE", bt::id_of(two)});
        EXPECT_EQ(why_entries(r.out), "\"N\" does not start at login under KDE: switched off (Hidden=true); TryExec=absent is not "
                         "found in PATH\n");
        r = run({"show", "--desktop=KDE", bt::id_of(two)});
        EXPECT_NE(r.out.find("\nstarts:  no, under KDE\nstarter: plasma ("), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nwhy:     switched off (Hidden=true)\n"
                             "         TryExec=absent is not found in PATH\n\n"),
                  std::string::npos)
            << r.out;
        /* show --json: the records of the entries named, in their order. */
        r = run({"show", "--json", "--desktop=KDE", bt::id_of(two), bt::id_of(kde_only)});
        EXPECT_EQ(r.status, 0);
        yyjson_doc *doc = yyjson_read(r.out.data(), r.out.size(), 0);
        yyjson_val *root = yyjson_doc_get_root(doc);
        ASSERT_EQ(yyjson_arr_size(root), 2u) << r.out;
        EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(yyjson_arr_get(root, 0), "path")), two.c_str());
        EXPECT_EQ(yyjson_arr_size(yyjson_obj_get(yyjson_arr_get(root, 0), "why")), 2u);
        EXPECT_TRUE(yyjson_is_false(yyjson_obj_get(yyjson_arr_get(root, 1), "starts")));
        yyjson_doc_free(doc);
        /* The table says it in a few words; --starts keeps what starts. */
        r = run({"list", "--no-legend", "--desktop=KDE", "--starter", "generic", "--starts"});
        for (const std::string &line : lines_of(r.out))
            EXPECT_EQ(line.substr(line.size() - 5), "  yes") << line;
        size_t starting = 0;
        for (const start_row &row : start_rows())
            starting += row.expect[1] == 'y';
        EXPECT_EQ(lines_of(r.out).size(), starting) << r.out;
    });
}

/* GLib's desktop app info reads the table's rows and the corpus as the
 * tool does: what it loads, hides, shows in each desktop and finds to run. */
TEST(BolviStarts, GLibAgrees)
{
    if (!glib_here())
        GTEST_SKIP() << "GLib's gio-unix-2.0 was not found when the tests were built";
    bt::in_private_etc([] {
        start_table t;
        expect_rows_agree(t, "GLib", glib_rows, nullptr, &start_row::glib_differs);
    });
    const std::string corpus = bt::corpus_dir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of real desktop files here; the table agreed";
    expect_corpus_agrees(corpus, "GLib", glib_rows, nullptr, nullptr, glib_differs, "generic");
}

/* systemd's XDG autostart generator makes a unit of each entry that it
 * starts, and its condition helper decides the desktop. */
TEST(BolviStarts, SystemdGeneratorAgrees)
{
    if (generator_path().empty())
        GTEST_SKIP() << "systemd's XDG autostart generator is not installed here";
    bt::in_private_etc([] {
        start_table t;
        systemd_units units;
        expect_rows_agree(t, "systemd", systemd_rows, &units, &start_row::systemd_differs);
    });
    const std::string corpus = bt::corpus_dir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of real desktop files here; the table agreed";
    expect_corpus_agrees(corpus, "systemd", systemd_rows, make_units, free_units, systemd_differs, "generic");
}

namespace {

/* The arguments a starter ran the recording program with, NUL after each. */
std::vector<std::string> recorded(const std::string &path)
{
    std::vector<std::string> args;
    const std::string text = bt::read_file(path);
    for (size_t at = 0; at < text.size();) {
        const size_t nul = text.find('\0', at);
        args.push_back(text.substr(at, nul - at));
        at = nul + 1;
    }
    return args;
}

struct quoting_row {
    const char *what;
    std::vector<std::string> args;
    const char *systemd_differs;
};

}

/* What add writes runs the command with the very arguments given, as
 * GLib launches it and as systemd's generator writes it into its unit,
 * and desktop-file-validate finds nothing wrong with the file. */
TEST(BolviAdd, TheArgumentsComeBackTheSame)
{
    const quoting_row rows[] = {
        {"plain", {"plain", "--flag=1", "-"}, nullptr},
        {"blanks", {"two words", "tab\there", " leading", "trailing "}, nullptr},
        {"quotes", {"double \"quote\"", "single 'quote'", "\"", "'"}, nullptr},
        {"dollar and backquote", {"$HOME", "${X}", "`date`", "$(id)"}, nullptr},
        {"backslash", {"back\\slash", "\\\\two", "end\\"},
         "systemd 252's generator undoes the escapes of a word twice: a backslash comes back as an escape"},
        {"percent", {"100%", "%U", "%%", "%"}, nullptr},
        {"line breaks", {"new\nline", "carriage\rreturn"}, nullptr},
        {"beyond ASCII", {"日本語", "é", "\xf0\x9f\x98\x80"}, nullptr},
        {"empty", {""}, nullptr},
        {"reserved", {"a;b&c|d>e<f*g?h#i(j)k~l", "=", "--"}, nullptr},
        /* Quoted, as LXQt's reader parts words at them unquoted. */
        {"spaces beyond ASCII", {"no\u00a0break", "thin\u2009space", "ideo\u3000graphic", "\u205f", "\u202f"}, nullptr},
    };
    const bool validate = access("/usr/bin/desktop-file-validate", X_OK) == 0;
    bt::in_private_etc([&] {
        user_dirs u;
        bt::TempDir bin;
        const std::string dir = bin / "dir with space", command = dir + "/print args";
        bt::make_dirs(dir);
        bt::write_file(command, bt::read_file(BOLVI_PRINT_ARGS), 0755);
        const std::string path = u.autostart + "/print-args.desktop", out = bin / "args";
        bt::ScopedEnv args_out("BOLVI_ARGS_OUT", out.c_str());
        bt::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        bt::ScopedEnv no_desktop("XDG_CURRENT_DESKTOP", nullptr);
        for (const quoting_row &row : rows) {
            SCOPED_TRACE(row.what);
            std::vector<std::string> args{"add", "--name", "Args", "--", command};
            args.insert(args.end(), row.args.begin(), row.args.end());
            run_result r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, bt::id_of(path) + "\n");
            EXPECT_EQ(why_entries(run({"why", bt::id_of(path)}).out), "\"Args\" starts at login (no desktop set)\n");
            if (glib_here()) {
                (void)unlink(out.c_str());
                std::vector<std::string> launch{"launch", path};
                r = run_program(tool_argv(launch, BOLVI_GLIB_STARTER));
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(recorded(out), row.args) << bt::read_file(path);
            }
            if (!generator_path().empty()) {
                systemd_units units;
                auto starts = systemd_units::lines(units.by_source[path], "ExecStart");
                std::vector<std::string> words = starts.empty() ? std::vector<std::string>() : starts[0];
                if (row.systemd_differs) {
                    /* No unit, or other arguments. */
                    EXPECT_TRUE(words.empty() || std::vector<std::string>(words.begin() + 1, words.end()) != row.args)
                        << "systemd now agrees: " << row.systemd_differs;
                } else {
                    ASSERT_EQ(starts.size(), 1u) << bt::read_file(path);
                    EXPECT_EQ(words[0], ":" + command);
                    words.erase(words.begin());
                    EXPECT_EQ(words, row.args) << bt::read_file(path);
                }
            }
            if (validate) {
                std::vector<std::string> file{path};
                r = run_program(tool_argv(file, "/usr/bin/desktop-file-validate"));
                EXPECT_EQ(r.status, 0) << r.out << r.err;
                EXPECT_EQ((r.out + r.err).find("error"), std::string::npos) << r.out << r.err;
            }
            ASSERT_EQ(unlink(path.c_str()), 0);
        }
    });
    std::string missing;
    if (!glib_here())
        missing += " GLib's gio-unix-2.0 was not found when the tests were built;";
    if (generator_path().empty())
        missing += " systemd's XDG autostart generator is not installed;";
    if (!validate)
        missing += " desktop-file-validate (desktop-file-utils) is not installed;";
    if (!missing.empty())
        GTEST_SKIP() << "not checked here:" << missing;
}

/* Root working for a user looks for a file condition's file as that user:
 * a file only root could see is, for the user's session, not there. */
TEST(BolviStarts, FileConditionsAsTheUser)
{
    BT_NEEDS_ROOT("to give the user directory to nobody and look as root");
    bt::in_private_etc([] {
        nobodys_dirs u;
        const std::string closed = u.home / "closed";
        bt::make_dirs(closed);
        bt::write_file(closed + "/flag", "");
        ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
        programs_on_path programs({"prog"});
        bt::write_file(u.autostart + "/cond.desktop",
                       desktop("Cond", "prog") + "AutostartCondition=if-exists ../closed/flag\n");
        run_result r = run({"why", "Cond"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("does not start"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("does not exist"), std::string::npos) << r.out;
    });
}

/* Where the programs are looked for, as the starters look: PATH's
 * directories in order, a directory or a file that may not be run passed
 * over for a later one, a link followed, a missing directory and a
 * directory that may only be searched (an ordinary user can't list it;
 * root can) alike; a path with a slash is the file itself. A program met
 * again has the same answer. */
TEST(BolviStarts, ProgramsWherePathLeadsTo)
{
    bt::in_private_etc([] {
        user_dirs u;
        bt::TempDir tmp;
        const std::string a = tmp / "a", b = tmp / "b", closed = tmp / "closed";
        for (const std::string &d : {a, b, closed})
            bt::make_dirs(d);
        bt::make_dirs(a + "/dir-prog");
        bt::make_dirs(a + "/only-dir");
        bt::write_file(a + "/no-exec", "#!/bin/sh\n", 0644);
        bt::write_file(b + "/no-exec", "#!/bin/sh\n", 0755);
        bt::write_file(b + "/dir-prog", "#!/bin/sh\n", 0755);
        bt::write_file(b + "/target", "#!/bin/sh\n", 0755);
        ASSERT_EQ(symlink((b + "/target").c_str(), (a + "/link").c_str()), 0);
        ASSERT_EQ(symlink((b + "/nowhere").c_str(), (a + "/dangling").c_str()), 0);
        bt::write_file(closed + "/hidden-prog", "#!/bin/sh\n", 0755);
        ASSERT_EQ(chmod(closed.c_str(), 0111), 0);
        const std::string path = a + ":" + tmp / "missing" + ":" + b + ":" + closed;
        bt::ScopedEnv path_env("PATH", path.c_str());
        bt::ScopedEnv no_desktop("XDG_CURRENT_DESKTOP", nullptr);
        struct {
            std::string exec;
            std::string why; /* "" when it starts */
        } cases[] = {
            {"no-exec", ""},
            {"dir-prog", ""},
            {"link", ""},
            {"hidden-prog", ""},
            {"dangling", "dangling is not found in PATH"},
            {"only-dir", "only-dir is not found in PATH"},
            {"nowhere", "nowhere is not found in PATH"},
            {a + "/link", ""},
            {a + "/no-exec", a + "/no-exec is not an executable file"},
            {a + "/only-dir", a + "/only-dir is not an executable file"},
            {b + "/no-exec", ""},
            {"no-exec", ""},
        };
        std::vector<std::string> args{"why"};
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
            const std::string file = u.autostart + "/case-" + std::to_string(i) + ".desktop";
            bt::write_file(file, app("", cases[i].exec));
            args.push_back(bt::id_of(file));
        }
        run_result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(why_entries(r.out));
        ASSERT_EQ(lines.size(), sizeof cases / sizeof cases[0]) << r.out;
        for (size_t i = 0; i < lines.size(); i++) {
            SCOPED_TRACE(cases[i].exec);
            EXPECT_EQ(lines[i], cases[i].why.empty() ? "\"N\" starts at login (no desktop set)"
                                                     : "\"N\" does not start at login (no desktop set): " + cases[i].why);
        }
        ASSERT_EQ(chmod(closed.c_str(), 0755), 0);
    });
}

/* Root working for a user decides the system's entries as that user too,
 * as the user's own: a program only root may run is, for the user's
 * session, not there. */
TEST(BolviStarts, SystemEntriesAsTheUser)
{
    BT_NEEDS_ROOT("to give the user directory to nobody and look as root");
    bt::in_private_etc([] {
        nobodys_dirs u;
        const std::string closed = u.home / "closed";
        bt::make_dirs(closed);
        bt::write_file(closed + "/prog", "#!/bin/sh\n", 0755);
        ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
        programs_on_path programs({"prog"});
        ASSERT_EQ(chmod(programs.tmp.path().c_str(), 0755), 0);
        const std::string text = desktop("Closed", "prog") + "TryExec=" + closed + "/prog\n";
        bt::write_file(u.autostart + "/mine.desktop", text);
        bt::write_file("/etc/xdg/autostart/system.desktop", text);
        for (const char *entry : {"mine", "system"}) {
            SCOPED_TRACE(entry);
            run_result r = run({"why", entry});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(why_entries(r.out), "\"Closed\" does not start at login (no desktop set): TryExec=" + closed +
                                 "/prog is not an executable file\n");
        }
    });
}
