/* SPDX-License-Identifier: MIT */
/*
 * Each starter's own reading, end to end through the tool: a table of odd
 * files (each row says how every starter reads it), the tool's answer
 * under each starter held to the row, and then each starter itself, where
 * it can run here, held to the tool on the same table and on the corpus of
 * real files: systemd's generator and its condition helper, gnome-session's
 * login over GLib, Plasma's over KAutostart and KService, xfce4-session's
 * over XfceRc, lxqt-session's over libqtxdg (starters/). Then the unit
 * names against the generator's own, the version of systemd, how the
 * session's starter is found, and the answers' words in why, show and the
 * records.
 */
#include "starter_views.h"
#include "support/fixture.h"
#include "tool_run.h"

#include <yyjson.h>

#include <clocale>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

/* The starters in the order the rows give their answers, as --starter
 * names them. */
const char *const starter_names[] = {"generic", "systemd", "gnome", "plasma", "xfce", "lxqt"};
constexpr size_t starter_count = sizeof starter_names / sizeof starter_names[0];

std::string app(const std::string &extra, const std::string &exec = "prog")
{
    return "[Desktop Entry]\nType=Application\nName=N\nExec=" + exec + "\n" + extra;
}

enum where { user_dir, etc_xdg, etc_autostart };

/* A file, where it is, the desktop and the locale it is asked under, and
 * each starter's answer in the order above: 'y' starts, 'n' does not, '?'
 * depends; 'L' is 'n' where the C library has the locale of the row
 * (XfceRc reads translations only then), else 'y'. */
struct odd_row {
    const char *file;
    where dir;
    std::string text;
    const char *desktop;
    const char *expect;
    const char *lang;
};

const std::vector<odd_row> &odd_rows()
{
    static const std::vector<odd_row> rows = {
        /* Booleans, each starter's reader. */
        {"hidden-capital", user_dir, app("Hidden=True\n"), "X-Test", "ynynnn", nullptr},
        {"hidden-yes", user_dir, app("Hidden=yes\n"), "X-Test", "ynynnn", nullptr},
        {"hidden-one", user_dir, app("Hidden=1\n"), "X-Test", "nnnnyn", nullptr},
        {"hidden-no", user_dir, app("Hidden=no\n"), "X-Test", "yyyyyn", nullptr},
        {"hidden-maybe", user_dir, app("Hidden=maybe\n"), "X-Test", "ynynyn", nullptr},
        {"hidden-empty", user_dir, app("Hidden=\n"), "X-Test", "ynynyy", nullptr},
        {"hidden-blank-after", user_dir, app("Hidden=true \n"), "X-Test", "nnnnnn", nullptr},
        {"hidden-localized", user_dir, app("Hidden[de]=true\n"), "X-Test", "yyynLy", "de_DE.UTF-8"},
        /* The file: its header, odd lines, its encoding. */
        {"no-header", user_dir, "Type=Application\nName=N\nExec=prog\n", "X-Test", "nnnnnn", nullptr},
        {"lower-case-header", user_dir, "[desktop entry]\nType=Application\nName=N\nExec=prog\n", "X-Test", "nnnnnn",
         nullptr},
        {"action-first", user_dir, "[Desktop Action new]\nExec=prog\n" + app(""), "X-Test", "yynyyy", nullptr},
        {"byte-order-mark", user_dir, "\xEF\xBB\xBF" + app(""), "X-Test", "yynnny", nullptr},
        {"hidden-before-header", user_dir, "Hidden=true\n" + app(""), "X-Test", "yynyyy", nullptr},
        {"stray-line", user_dir, app("junk\n"), "X-Test", "yynyyy", nullptr},
        {"semicolon-comment", user_dir, app("; a comment\n"), "X-Test", "yynyyy", nullptr},
        {"key-twice", user_dir, app("TryExec=absent\nTryExec=prog\n"), "X-Test", "ynyyyy", nullptr},
        {"bad-escape", user_dir, "[Desktop Entry]\nType=Application\nName=a\\qb\nExec=prog\n", "X-Test", "ynyyyy",
         nullptr},
        {"not-utf8", user_dir, app("Comment=caf\xe9\n"), "X-Test", "?nyyyy", nullptr},
        {"encoded-surrogate", user_dir, app("Comment=\xed\xa0\x80\n"), "X-Test", "?nyyyy", nullptr},
        /* Type, Exec, TryExec. */
        {"no-type", user_dir, "[Desktop Entry]\nName=N\nExec=prog\n", "X-Test", "nnnyyy", nullptr},
        {"type-lower-case", user_dir, "[Desktop Entry]\nType=application\nName=N\nExec=prog\n", "X-Test", "nnnnyy",
         nullptr},
        {"type-blank-after", user_dir, "[Desktop Entry]\nType=Application \nName=N\nExec=prog\n", "X-Test", "yynyyy",
         nullptr},
        {"link", user_dir, "[Desktop Entry]\nType=Link\nName=N\nURL=https://example.org/\n", "X-Test", "nnnnny",
         nullptr},
        {"no-exec", user_dir, "[Desktop Entry]\nType=Application\nName=N\n", "X-Test", "nnnnnn", nullptr},
        {"exec-directory", user_dir, app("", "/etc"), "X-Test", "nnnnnn", nullptr},
        /* A reason that stops it, then one that leaves it to a setting: no. */
        {"no-then-depends", user_dir,
         app("TryExec=/nonexistent/prog\nAutostartCondition=GSettings org.gnome.desktop.interface clock-show-date\n"),
         "X-Test", "nnnnnn", nullptr},
        {"empty-try-exec", user_dir, app("TryExec=\n"), "X-Test", "ynyynn", nullptr},
        {"try-exec-words", user_dir, app("TryExec=prog --flag\n"), "X-Test", "nnnnyn", nullptr},
        /* OnlyShowIn and NotShowIn. */
        {"only-gnome", user_dir, app("OnlyShowIn=GNOME;\n"), "GNOME", "yyynny", nullptr},
        {"only-xfce", user_dir, app("OnlyShowIn=XFCE;\n"), "X-Test", "nnnnyn", nullptr},
        {"only-xfce-lower-case", user_dir, app("OnlyShowIn=xfce;\n"), "X-Test", "nnnnyn", nullptr},
        {"only-lxqt-desktop-lower-case", user_dir, app("OnlyShowIn=LXQt;\n"), "lxqt", "nnnnny", nullptr},
        {"only-lxqt-two-desktops", user_dir, app("OnlyShowIn=LXQt;\n"), "LXQt:KDE", "yyynnn", nullptr},
        {"only-empty", user_dir, app("OnlyShowIn=\n"), "X-Test", "nynynn", nullptr},
        {"only-semicolon", user_dir, app("OnlyShowIn=;\n"), "X-Test", "nynnnn", nullptr},
        {"only-and-not-kde", user_dir, app("OnlyShowIn=KDE;\nNotShowIn=KDE;\n"), "KDE", "yyyynn", nullptr},
        {"xfce-override-only", user_dir, app("OnlyShowIn=GNOME;\nX-XFCE-Autostart-Override=true\n"), "X-Test",
         "nnnnyn", nullptr},
        {"xfce-override-not", user_dir, app("NotShowIn=XFCE;\nX-XFCE-Autostart-Override=true\n"), "X-Test", "yyyyny",
         nullptr},
        {"name-glib-drops", user_dir, app("NotShowIn=X Y;\n"), "X Y:GNOME", "nnyyyy", nullptr},
        {"x-only-show-in", user_dir, app("X-OnlyShowIn=GNOME;\n"), "LXQt", "yyyyyn", nullptr},
        /* The keys each desktop reads alone. */
        {"gnome-enabled-False", user_dir, app("X-GNOME-Autostart-enabled=False\n"), "X-Test", "yynyyy", nullptr},
        {"gnome-enabled-0", user_dir, app("X-GNOME-Autostart-enabled=0\n"), "X-Test", "yynyyy", nullptr},
        {"gnome-hidden-under-systemd", user_dir, app("X-GNOME-HiddenUnderSystemd=true\n"), "X-Test", "yyyyyy",
         nullptr},
        {"systemd-skip", user_dir, app("X-systemd-skip=true\n"), "X-Test", "ynyyyy", nullptr},
        {"systemd-skip-maybe", user_dir, app("X-systemd-skip=maybe\n"), "X-Test", "ynyyyy", nullptr},
        {"gnome-phase", user_dir, app("X-GNOME-Autostart-Phase=Initialization\n"), "X-Test", "ynyyyy", nullptr},
        {"unless-exists", user_dir, app("AutostartCondition=unless-exists present-flag\n"), "X-Test", "nynyyy",
         nullptr},
        {"condition-leading-part", user_dir, app("AutostartCondition=if present-flag\n"), "X-Test", "?yyyyy", nullptr},
        {"condition-unknown", user_dir, app("AutostartCondition=whenever x\n"), "X-Test", "?ynyyy", nullptr},
        {"kde-condition-default", user_dir, app("X-KDE-autostart-condition=kfoorc:General:Missing:false\n"),
         "X-Test", "?yynyy", nullptr},
        {"kde-condition-rc-file", user_dir, app("X-KDE-autostart-condition=kfoorc:General:Enabled:true\n"), "X-Test",
         "?yynyy", nullptr},
        {"run-hook-logout", user_dir, app("RunHook=1\n"), "X-Test", "yyyyny", nullptr},
        {"run-hook-word", user_dir, app("RunHook=abc\n"), "X-Test", "yyyyyy", nullptr},
        {"at-spi-bolvi", user_dir, app(""), "X-Test", "yyyyny", nullptr},
        /* A user's file over a system file of its name. */
        {"stack", etc_xdg, app(""), "X-Test", "nnynnn", nullptr},
        {"stack", user_dir, "[Desktop Entry]\nName=Mine\n", "X-Test", "nnnnyn", nullptr},
        {"headless", etc_xdg, app(""), "X-Test", "nnynnn", nullptr},
        {"headless", user_dir, "Hidden=true\n", "X-Test", "nnnnyn", nullptr},
        /* A directory the library lists and no starter reads. */
        {"legacy", etc_autostart, app(""), "X-Test", "ynnnnn", nullptr},
    };
    return rows;
}

std::string row_path(const user_dirs &u, const odd_row &row)
{
    const std::string dir = row.dir == user_dir  ? u.autostart
                            : row.dir == etc_xdg ? std::string("/etc/xdg/autostart")
                                                 : std::string("/etc/autostart");
    return dir + "/" + row.file + ".desktop";
}

bool locale_installed(const char *name)
{
    locale_t l = newlocale(LC_MESSAGES_MASK, name, static_cast<locale_t>(0));
    if (l)
        freelocale(l);
    return l != static_cast<locale_t>(0);
}

/* A row's answer for the starter at index k: 1 starts, 0 not, -1 depends. */
int expected(const odd_row &row, size_t k)
{
    char c = row.expect[k];
    if (c == 'L')
        c = row.lang && locale_installed(row.lang) ? 'n' : 'y';
    return c == 'y' ? 1 : c == 'n' ? 0 : -1;
}

/* The rows' files, the program they run, the file the file conditions
 * look for, and the rc file of the KDE conditions. */
struct odd_table {
    user_dirs u;
    programs_on_path programs{{"prog"}};
    bt::ScopedEnv config_dirs{"XDG_CONFIG_DIRS", "/etc/xdg"};
    bt::ScopedEnv no_session{"DESKTOP_SESSION", nullptr};
    std::vector<std::string> paths;
    odd_table()
    {
        bt::make_dirs("/etc/autostart");
        bt::write_file(u.config + "/present-flag", "");
        bt::write_file(u.config + "/kfoorc", "[General]\nEnabled=false\n");
        for (const odd_row &row : odd_rows()) {
            paths.push_back(row_path(u, row));
            bt::write_file(paths.back(), row.text);
        }
    }
};

/* The groups of rows asked under one desktop and locale. */
struct asked {
    std::string desktop;
    std::string lang;
    bool operator<(const asked &o) const { return desktop < o.desktop || (desktop == o.desktop && lang < o.lang); }
};

std::map<asked, std::vector<size_t>> groups()
{
    std::map<asked, std::vector<size_t>> out;
    for (size_t i = 0; i < odd_rows().size(); i++)
        out[{odd_rows()[i].desktop, odd_rows()[i].lang ? odd_rows()[i].lang : ""}].push_back(i);
    return out;
}

/* The tool's answers under every starter, by path, in the order above. */
struct all_answers {
    std::array<int, starter_count> starts;
    std::array<std::string, starter_count> why;
};

int starts_of(yyjson_val *v)
{
    return yyjson_is_null(v) ? -1 : yyjson_is_true(v) ? 1 : 0;
}

std::map<std::string, all_answers> tool_answers(const std::string &desktop)
{
    run_result r = run({"list", "--json", "--starter", "all", "--desktop", desktop});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, all_answers> out;
    yyjson_doc *doc = yyjson_read(r.out.data(), r.out.size(), 0);
    EXPECT_NE(doc, nullptr) << r.out;
    size_t idx, max;
    yyjson_val *rec;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), idx, max, rec) {
        all_answers a;
        size_t k, n;
        yyjson_val *one;
        yyjson_arr_foreach(yyjson_obj_get(rec, "starters"), k, n, one) {
            EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(one, "name")), starter_names[k]);
            a.starts[k] = starts_of(yyjson_obj_get(one, "starts"));
            size_t i, m;
            yyjson_val *why;
            yyjson_arr_foreach(yyjson_obj_get(one, "why"), i, m, why) a.why[k] += std::string(yyjson_get_str(why)) + "; ";
        }
        out[yyjson_get_str(yyjson_obj_get(rec, "path"))] = a;
    }
    yyjson_doc_free(doc);
    return out;
}

size_t index_of(const char *name)
{
    for (size_t k = 0; k < starter_count; k++) {
        if (!strcmp(starter_names[k], name))
            return k;
    }
    return starter_count;
}

/* The starter itself agrees with the table's rows and with the tool, on
 * the table and on the corpus. */
void expect_starter_agrees(const char *name)
{
    const starter_program &p = starter_program_of(name);
    if (!*p.path)
        GTEST_SKIP() << p.needs;
    const size_t k = index_of(name);
    bt::in_private_etc([&] {
        odd_table t;
        const void *ctx = p.make ? p.make() : nullptr;
        for (const auto &g : groups()) {
            SCOPED_TRACE(std::string(name) + " under '" + g.first.desktop + "'" +
                         (g.first.lang.empty() ? "" : ", LANG=" + g.first.lang));
            bt::ScopedEnv lang("LANG", g.first.lang.empty() ? nullptr : g.first.lang.c_str());
            bt::ScopedEnv all("LC_ALL", nullptr);
            bt::ScopedEnv messages("LC_MESSAGES", nullptr);
            std::map<std::string, all_answers> ours = tool_answers(g.first.desktop);
            starter_view theirs = p.view(t.paths, g.first.desktop, ctx);
            for (size_t i : g.second) {
                const std::string &path = t.paths[i];
                const int want = expected(odd_rows()[i], k);
                const int got = theirs.starts.count(path) ? theirs.starts[path] : 0;
                if (got < 0)
                    continue;
                if (want >= 0) {
                    EXPECT_EQ(got, want) << path << ": " << name << " says " << theirs.said[path];
                }
                if (ours[path].starts[k] >= 0) {
                    EXPECT_EQ(ours[path].starts[k], got)
                        << path << ": bolvi says " << ours[path].why[k] << " " << name << " says " << theirs.said[path];
                }
            }
        }
        if (p.unmake)
            p.unmake(ctx);
    });
    const std::string corpus = bt::corpus_dir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of real desktop files here (BOLVI_CORPUS_DIR); the table agreed";
    expect_corpus_agrees(corpus, name, p.view, p.make, p.unmake, nullptr, name);
}

}

/* Each row, under every starter: the tool's answer is the row's. */
TEST(BolviStarters, OddFilesAsEachStarterReadsThem)
{
    bt::in_private_etc([] {
        odd_table t;
        for (const auto &g : groups()) {
            SCOPED_TRACE("under '" + g.first.desktop + "'" + (g.first.lang.empty() ? "" : ", LANG=" + g.first.lang));
            bt::ScopedEnv lang("LANG", g.first.lang.empty() ? nullptr : g.first.lang.c_str());
            bt::ScopedEnv all("LC_ALL", nullptr);
            bt::ScopedEnv messages("LC_MESSAGES", nullptr);
            std::map<std::string, all_answers> ours = tool_answers(g.first.desktop);
            for (size_t i : g.second) {
                const std::string &path = t.paths[i];
                for (size_t k = 0; k < starter_count; k++) {
                    EXPECT_EQ(ours[path].starts[k], expected(odd_rows()[i], k))
                        << path << " under " << starter_names[k] << ": " << ours[path].why[k];
                }
            }
        }
    });
}

TEST(BolviStarters, SystemdAgrees)
{
    expect_starter_agrees("systemd");
}

TEST(BolviStarters, GnomeSessionAgrees)
{
    expect_starter_agrees("gnome");
}

TEST(BolviStarters, PlasmaAgrees)
{
    expect_starter_agrees("plasma");
}

TEST(BolviStarters, XfceAgrees)
{
    expect_starter_agrees("xfce");
}

TEST(BolviStarters, LxqtAgrees)
{
    expect_starter_agrees("lxqt");
}

namespace {

/* The record of the one entry of the listing. */
struct record {
    yyjson_doc *doc = nullptr;
    yyjson_val *val = nullptr;
    explicit record(const std::string &json)
    {
        doc = yyjson_read(json.data(), json.size(), 0);
        val = doc ? yyjson_arr_get_first(yyjson_doc_get_root(doc)) : nullptr;
    }
    ~record() { yyjson_doc_free(doc); }
    record(const record &) = delete;
    record &operator=(const record &) = delete;
    std::string str(const char *key) const
    {
        yyjson_val *v = yyjson_obj_get(val, key);
        return yyjson_is_str(v) ? yyjson_get_str(v) : "";
    }
};

}

/* systemd's unit names, as the installed generator makes them of files
 * with odd names: each byte escaped but letters, digits, ":", "_" and a
 * "." after the first, ".desktop" taken off once; a unit whose file name
 * would be too long is not made. */
TEST(BolviStarters, UnitNamesAsTheGeneratorMakesThem)
{
    if (generator_path().empty())
        GTEST_SKIP() << "systemd's XDG autostart generator is not installed here";
    const std::vector<std::string> names = {
        "plain", "weird-name.with.dots", "a--b", "-lead", "sp ace+plus%pct@at_und:col\\\\bs",
        "\xc3\xbcn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac", "x.desktop", "#foo", std::string(240, 'x'),
    };
    bt::in_private_etc([&] {
        user_dirs u;
        programs_on_path programs({"prog"});
        for (const std::string &name : names)
            bt::write_file(u.autostart + "/" + name + ".desktop", app(""));
        systemd_units units;
        std::set<std::string> made, ours;
        for (const std::string &unit : bt::list_dir(units.out.path())) {
            if (unit.size() > 8 && unit.substr(unit.size() - 8) == ".service")
                made.insert(unit);
        }
        for (const std::string &name : names) {
            const std::string path = u.autostart + "/" + name + ".desktop";
            SCOPED_TRACE(name);
            run_result r = run({"show", "--json", "--starter", "systemd", bt::id_of(path)});
            ASSERT_EQ(r.status, 0) << r.err;
            record rec(r.out);
            ASSERT_NE(rec.val, nullptr) << r.out;
            const std::string unit = rec.str("unit");
            EXPECT_EQ(yyjson_is_true(yyjson_obj_get(rec.val, "starts")), !unit.empty()) << r.out;
            if (!unit.empty())
                ours.insert(unit);
        }
        EXPECT_EQ(ours, made);
        EXPECT_EQ(made.size(), names.size() - 1) << "the generator makes no unit of the longest name";
    });
}

/* A startup phase is systemd's version's to answer: 252 makes no unit,
 * later versions leave the entry to GNOME alone; the version read from
 * the generator unless BOLVI_SYSTEMD_VERSION says. */
TEST(BolviStarters, PhasesBySystemdsVersion)
{
    struct {
        const char *version;
        const char *desktop;
        const char *extra;
        const char *starts; /* "true" or "false" */
        const char *reason;
    } cases[] = {
        {"252", "X-Test", "", "false", "systemd 252's generator makes no unit of an entry with a startup phase"},
        {"253", "X-Test", "", "true", "starts it elsewhere"},
        {"253", "GNOME", "", "false", "NotShowIn=GNOME; names GNOME"},
        {"253", "X-Test", "OnlyShowIn=GNOME;\n", "false", "OnlyShowIn names no other desktop"},
        {"253", "KDE", "OnlyShowIn=GNOME;KDE;\n", "true", "starts it elsewhere"},
    };
    bt::in_private_etc([&] {
        user_dirs u;
        programs_on_path programs({"prog"});
        const std::string path = u.autostart + "/phase.desktop";
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.version) + " under " + c.desktop + " " + c.extra);
            bt::write_file(path, app(std::string("X-GNOME-Autostart-Phase=Panel\n") + c.extra));
            bt::ScopedEnv version("BOLVI_SYSTEMD_VERSION", c.version);
            run_result r = run({"list", "--json", "--starter", "systemd", "--desktop", c.desktop});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find(std::string("\"starts\":") + c.starts), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        }
    });
    /* Without the override the generator says its own version. */
    if (!generator_path().empty()) {
        bt::in_private_etc([] {
            user_dirs u;
            programs_on_path programs({"prog"});
            bt::write_file(u.autostart + "/phase.desktop", app("X-GNOME-Autostart-Phase=Panel\n"));
            bt::ScopedEnv version("BOLVI_SYSTEMD_VERSION", nullptr);
            run_result r = run({"list", "--json", "--starter", "systemd", "--desktop", "X-Test"});
            EXPECT_NE(r.out.find("X-GNOME-Autostart-Phase=Panel: systemd "), std::string::npos) << r.out;
        });
    }
}

/* The session's starter, found as a person would: the desktop, a systemd
 * user manager (its socket in the runtime directory) with the generator,
 * Plasma's startkderc; --desktop for XDG_CURRENT_DESKTOP; --starter over
 * all of it. */
TEST(BolviStarters, TheSessionsStarter)
{
    const bool generator = !generator_path().empty();
    const bool plasma_units = bt::exists("/usr/lib/systemd/user/plasma-workspace.target") ||
                              bt::exists("/lib/systemd/user/plasma-workspace.target");
    struct {
        const char *env;        /* XDG_CURRENT_DESKTOP, nullptr: unset */
        const char *given;      /* --desktop, nullptr: none */
        bool manager;
        const char *startkderc; /* the user's, nullptr: none */
        bool plasma_unit;       /* the user's plasma-workspace.target */
        const char *starter;    /* --starter, nullptr: none */
        std::string expect;
        const char *why;
    } cases[] = {
        {nullptr, nullptr, false, nullptr, false, nullptr, "generic", "no desktop is set, and no systemd user manager"},
        {nullptr, nullptr, true, nullptr, false, nullptr, generator ? "systemd" : "generic", "no desktop is set"},
        {"X-Cinnamon", nullptr, false, nullptr, false, nullptr, "generic", "XDG_CURRENT_DESKTOP names X-Cinnamon"},
        {"GNOME", nullptr, false, nullptr, false, nullptr, "gnome", "XDG_CURRENT_DESKTOP names GNOME"},
        {"ubuntu:GNOME", nullptr, true, nullptr, false, nullptr, "gnome", "under systemd as without it"},
        {nullptr, "GNOME-Classic:GNOME", false, nullptr, false, nullptr, "gnome", "--desktop names GNOME"},
        {"KDE", nullptr, false, nullptr, false, nullptr, "plasma", "no systemd user manager runs"},
        {"KDE", nullptr, true, nullptr, true, nullptr, generator ? "systemd" : "plasma", "true by default"},
        {"KDE", nullptr, true, nullptr, false, nullptr, generator && plasma_units ? "systemd" : "plasma",
         "startkderc does not set systemdBoot"},
        {"KDE", nullptr, true, "[General]\nsystemdBoot=false\n", true, nullptr, "plasma", "systemdBoot=false in "},
        {"KDE", nullptr, false, "[General]\nsystemdBoot=Force\n", false, nullptr, "systemd", "systemdBoot=force in "},
        {"XFCE", nullptr, true, nullptr, false, nullptr, "xfce", "names XFCE"},
        {"LXQt", nullptr, true, nullptr, false, nullptr, "lxqt", "names LXQt"},
        {"GNOME", nullptr, false, nullptr, false, "lxqt", "lxqt", "asked for with --starter"},
        {"GNOME", nullptr, false, nullptr, false, "all", "gnome", "names GNOME"},
    };
    bt::in_private_etc([&] {
        user_dirs u;
        programs_on_path programs({"prog"});
        bt::write_file(u.autostart + "/one.desktop", app(""));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + (c.given ? std::string(" --desktop ") + c.given : "") +
                         (c.manager ? ", a user manager" : "") + (c.startkderc ? ", startkderc" : "") +
                         (c.starter ? std::string(" --starter ") + c.starter : ""));
            bt::remove_tree(u.runtime);
            bt::remove_tree(u.config + "/startkderc");
            bt::remove_tree(u.config + "/systemd");
            if (c.manager) {
                bt::make_dirs(u.runtime + "/systemd");
                bt::write_file(u.runtime + "/systemd/private", "");
            }
            if (c.startkderc)
                bt::write_file(u.config + "/startkderc", c.startkderc);
            if (c.plasma_unit) {
                bt::make_dirs(u.config + "/systemd/user");
                bt::write_file(u.config + "/systemd/user/plasma-workspace.target", "[Unit]\n");
            }
            bt::ScopedEnv env("XDG_CURRENT_DESKTOP", c.env);
            std::vector<std::string> args{"list", "--json"};
            if (c.given)
                args.insert(args.end(), {"--desktop", c.given});
            if (c.starter)
                args.insert(args.end(), {"--starter", c.starter});
            run_result r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            record rec(r.out);
            yyjson_val *starter = yyjson_obj_get(rec.val, "starter");
            ASSERT_NE(starter, nullptr) << r.out;
            EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(starter, "name")), c.expect.c_str()) << r.out;
            const std::string why = yyjson_get_str(yyjson_obj_get(starter, "why"));
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            /* why says the same, first. */
            args[0] = "why";
            args.erase(args.begin() + 1);
            args.push_back("one");
            EXPECT_EQ(lines_of(run(args).out)[0], "Starter: " + c.expect + " (" + why + ")");
        }
    });
    expect_run({"list", "--starter", "kde"}, 2,  "",
               "bolvi: list: --starter is generic, systemd, gnome, plasma, xfce, lxqt or all, not 'kde'\n" +
                   run({"list", "--starter"}).err.substr(run({"list", "--starter"}).err.find('\n') + 1));
}

/* The answers in words: why gives a line for each starter asked, show a
 * block, with systemd's unit and, where a user manager runs, how to see
 * it; the table a column for each, within a terminal's width. */
TEST(BolviStarters, EveryStarterInWhyShowAndList)
{
    bt::in_private_etc([] {
        user_dirs u;
        programs_on_path programs({"prog"});
        const std::string path = u.autostart + "/two-words.desktop";
        bt::write_file(path, app("RunHook=1\nX-GNOME-Autostart-Phase=Desktop\n"));
        bt::ScopedEnv version("BOLVI_SYSTEMD_VERSION", "252");
        run_result r = run({"why", "--starter", "all", "--desktop", "X-Test", "two-words"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 2 + starter_count) << r.out;
        EXPECT_EQ(lines[1], "\"N\" starts at login under X-Test");
        EXPECT_EQ(lines[3], "  systemd: does not start at login under X-Test: X-GNOME-Autostart-Phase=Desktop: "
                            "systemd 252's generator makes no unit of an entry with a startup phase");
        EXPECT_EQ(lines[4], "  gnome: starts at login under X-Test: by gnome-session (phase Desktop)");
        EXPECT_EQ(lines[6], "  xfce: does not start at login under XFCE: not at login: xfce4-session runs it at "
                            "logout (RunHook=1)");
        /* The unit, and where a user manager runs, how to see it. */
        bt::write_file(path, app(""));
        const std::string unit = "app-two\\x2dwords@autostart.service";
        r = run({"show", "--starter", "systemd", "two-words"});
        EXPECT_NE(r.out.find("\nhow:     by systemd's generator as " + unit + "\nunit:    " + unit + "\n"),
                  std::string::npos)
            << r.out;
        bt::make_dirs(u.runtime + "/systemd");
        bt::write_file(u.runtime + "/systemd/private", "");
        r = run({"show", "--starter", "all", "two-words"});
        EXPECT_NE(r.out.find("\nunit:    " + unit + " (see systemctl --user status '" + unit + "')\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\nstarters:\n  generic: starts at login (no desktop set)\n  systemd: "), std::string::npos)
            << r.out;
        /* A user's file stacked over a system file, asked for alone. */
        bt::write_file("/etc/xdg/autostart/stacked.desktop", app(""));
        bt::write_file(u.autostart + "/stacked.desktop", "[Desktop Entry]\nName=Mine\n");
        r = run({"why", "--starter", "xfce", bt::id_of(u.autostart + "/stacked.desktop")});
        EXPECT_EQ(why_entries(r.out), "\"Mine\" starts at login under XFCE: by xfce4-session\n") << r.out;
        /* A column for each starter, in a terminal's width. */
        r = run({"list", "--starter", "all"});
        const std::string head = lines_of(r.out)[0];
        size_t at = 0;
        for (const char *name : {"  GENERIC  ", "  SYSTEMD  ", "  GNOME  ", "  PLASMA  ", "  XFCE  ", "  LXQT"}) {
            at = head.find(name, at);
            EXPECT_NE(at, std::string::npos) << name << " in " << head;
        }
    });
}

/* Root working for a user asks whether the user may run a program: one
 * only root may run is, for the user's session, not there. */
TEST(BolviStarters, AProgramOnlyRootMayRun)
{
    BT_NEEDS_ROOT("to give the user directory to nobody and look as root");
    bt::in_private_etc([] {
        nobodys_dirs u;
        bt::TempDir bin;
        ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
        bt::write_file(bin / "root-only", "#!/bin/sh\n", 0700);
        bt::ScopedEnv path("PATH", bin.path().c_str());
        bt::ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
        bt::write_file(u.autostart + "/by-path.desktop", app("", bin / "root-only"));
        bt::write_file(u.autostart + "/by-name.desktop", app("", "root-only"));
        bt::write_file("/etc/xdg/autostart/system.desktop", app("", "root-only"));
        for (const char *entry : {"by-path", "by-name", "system"}) {
            SCOPED_TRACE(entry);
            run_result r = run({"why", entry});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find(strcmp(entry, "by-path") ? "root-only is not found in PATH"
                                                          : "/root-only is not an executable file"),
                      std::string::npos)
                << r.out;
        }
    });
}

/* A reason that quotes an ill-formed byte of the file: the records stay
 * valid JSON, the byte shown as U+FFFD; why shows no raw byte. */
TEST(BolviStarters, AnIllFormedByteInAReason)
{
    bt::in_private_etc([] {
        user_dirs u;
        programs_on_path programs({"prog"});
        bt::write_file(u.autostart + "/odd.desktop", app("TryExec=caf\xff\n"));
        run_result r = run({"list", "--json", "--starter", "all"});
        ASSERT_EQ(r.status, 0) << r.err;
        record rec(r.out);
        ASSERT_NE(rec.val, nullptr) << "not valid JSON: " << r.out;
        std::string reasons;
        size_t i, n;
        yyjson_val *why;
        yyjson_arr_foreach(yyjson_obj_get(rec.val, "why"), i, n, why) reasons += yyjson_get_str(why);
        EXPECT_NE(reasons.find("TryExec=caf\xef\xbf\xbd is not found in PATH"), std::string::npos) << r.out;
        r = run({"why", "odd"});
        EXPECT_EQ(r.out.find('\xff'), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("TryExec=caf"), std::string::npos) << r.out;
    });
}
