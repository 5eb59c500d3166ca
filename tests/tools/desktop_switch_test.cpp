/* SPDX-License-Identifier: MIT */
/*
 * bolvi enable --desktop NAME and disable --desktop NAME: each row's file
 * switched for one desktop, then held to the starters themselves where
 * they run here (systemd's generator under every desktop, gnome-session's
 * login over GLib, Plasma's over KService, xfce4-session's over XfceRc,
 * lxqt-session's over libqtxdg): the named desktop's starter now starts it
 * (or no longer does), every other answers as before; and the file is one
 * desktop-file-validate takes. What is refused leaves every file as it
 * was, byte for byte.
 */
#include "starter_views.h"
#include "support/fixture.h"
#include "tool_run.h"

#include <yyjson.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The text of an entry named App, with extra added as it stands, so each line in extra needs its
// own newline. The rows build the file before and after with it, so the two differ in just the
// keys a switch should touch.
std::string app(const std::string &extra)
{
    return "[Desktop Entry]\nType=Application\nName=App\nExec=prog\n" + extra;
}

/* The desktops systemd's generator is asked under, "" for none. Not
 * Cinnamon's: its session starts its entries itself, reading an OnlyShowIn
 * of GNOME as its own (which the switches keep), and the generator runs
 * none of them. */
const char *const desktops[] = {"GNOME", "KDE", "XFCE", "LXQt", "MATE", "X-Test", ""};

/* Each desktop's own starter, where one runs here. */
const char *own_starter(const std::string &desktop)
{
    // MATE, X-Test and the empty name give a null pointer: they are held to systemd's generator
    // alone, and a caller must be ready for the null.
    return desktop == "GNOME" ? "gnome" : desktop == "KDE" ? "plasma" : desktop == "XFCE" ? "xfce"
                                        : desktop == "LXQt"  ? "lxqt"
                                                             : nullptr;
}

/* Every answer about the file at path: "starter under desktop" and 1, 0 or
 * -1 (can't be told here). */
using answers = std::map<std::string, int>;

int answer_of(const starter_view &v, const std::string &path)
{
    // A path the starter's view doesn't list counts as not started, 0. It is not the same as -1,
    // which is kept from the comparison later.
    const auto it = v.starts.find(path);
    return it == v.starts.end() ? 0 : it->second;
}

// With every starter here the map has eleven answers: the generator under seven desktops and four
// starters under their own. A starter that isn't here adds no key, only its needs to *missing, so
// the test goes on with the others.
answers ask_starters(const std::string &path, std::string *missing)
{
    answers out;
    const starter_program &systemd = starter_program_of("systemd");
    if (*systemd.path) {
        // What make gives is used for all seven views and handed back after the last one, so
        // unmake has to stay behind the loop.
        const void *units = systemd.make();
        for (const char *d : desktops)
            out[std::string("systemd under '") + d + "'"] = answer_of(systemd.view({path}, d, units), path);
        systemd.unmake(units);
    } else {
        *missing += std::string(" ") + systemd.needs + ";";
    }
    for (const char *d : {"GNOME", "KDE", "XFCE", "LXQt"}) {
        const starter_program &p = starter_program_of(own_starter(d));
        // An empty path means that the program isn't on this machine.
        if (!*p.path) {
            *missing += std::string(" ") + p.needs + ";";
            continue;
        }
        // The key is built from the program's name, and named_desktops builds the same key from
        // own_starter. The two must be spelt alike, or the named desktop's own change would be
        // judged as another desktop's.
        out[std::string(p.name) + " under '" + d + "'"] = answer_of(p.view({path}, d, nullptr), path);
    }
    return out;
}

/* Whether the answer's key is the named desktop's: its own starter, or
 * the generator under it. */
bool named_desktops(const std::string &key, const std::string &desktop)
{
    // For XFCE both "xfce under 'XFCE'" and "systemd under 'XFCE'" are its answers, while "gnome
    // under 'GNOME'" is not. For X-Test own is null and the generator's key is the only one.
    const char *own = own_starter(desktop);
    return key == "systemd under '" + desktop + "'" || (own && key == std::string(own) + " under '" + desktop + "'");
}

// The directory the entry is written to before the switch. The system_dir row passes --user, so
// there the file switched is a copy in the user's directory.
enum where { user_dir, system_dir };

// One switch: the file before it, the command, and what the command prints and leaves. An empty
// after stands for a switch that finds nothing to do, where before must still be in place.
struct row {
    const char *what;
    where dir;
    std::string before;
    std::vector<std::string> args; /* after the verb: the options, the entry is "App" */
    const char *verb;
    const char *desktop;
    std::string out;   /* all of it; @ID@ the id of the file written, @COPY@ the user's copy */
    std::string after; /* the file written ("" when nothing is), in the user directory for a copy */
};

std::string filled(std::string s, const std::string &id, const std::string &copy)
{
    // Each search begins again at the start, so all occurrences are replaced. The text put in must
    // not hold the mark itself, or the loop would not end. The lengths 4 and 6 are those of "@ID@"
    // and "@COPY@".
    for (size_t at; (at = s.find("@ID@")) != std::string::npos;)
        s.replace(at, 4, id);
    for (size_t at; (at = s.find("@COPY@")) != std::string::npos;)
        s.replace(at, 6, copy);
    return s;
}

// The spaces on both sides are part of it, so a change is printed as key, old value, arrow, new
// value.
const std::string arrow = " \u2192 ";

}

// The starters are asked before and after the command, and the two maps are compared. The expected
// text of the file shows what was written; the maps show that the desktops read it as meant.
TEST(BolviDesktopSwitch, OnlyTheNamedDesktopChanges)
{
    // Taking the last name out of OnlyShowIn is the case to watch, as some desktops read an empty
    // list as no list at all. So KDE switched off in "OnlyShowIn=KDE;" keeps the list and gains
    // Hidden=true. For "OnlyShowIn=GNOME;" the list becomes "X-Cinnamon;" instead, since Cinnamon
    // was starting the entry through GNOME's name. The other way round, Hidden=true switched on
    // for LXQt loses Hidden and gains "OnlyShowIn=LXQt;", which keeps the other desktops off.
    const row rows[] = {
        {"a plain entry off for XFCE", user_dir, app(""), {}, "disable", "XFCE",
         "Disabled \"App\" for XFCE (@ID@)\nNotShowIn: (none)" + arrow + "\"XFCE;\"\n", app("NotShowIn=XFCE;\n")},
        {"a plain entry is on for XFCE already", user_dir, app(""), {}, "enable", "XFCE",
         "\"App\" was already on for XFCE\n", ""},
        {"off for GNOME, named alone: it leaves OnlyShowIn, and Cinnamon keeps it", user_dir,
         app("OnlyShowIn=GNOME;\n"), {}, "disable", "GNOME",
         "Disabled \"App\" for GNOME (@ID@)\nOnlyShowIn: \"GNOME;\"" + arrow + "\"X-Cinnamon;\"\n",
         app("OnlyShowIn=X-Cinnamon;\n")},
        {"on for KDE beside GNOME's OnlyShowIn", user_dir, app("OnlyShowIn=GNOME;\n"), {}, "enable", "KDE",
         "Enabled \"App\" for KDE (@ID@)\nOnlyShowIn: \"GNOME;\"" + arrow + "\"GNOME;KDE;\"\n",
         app("OnlyShowIn=GNOME;KDE;\n")},
        {"off for the one desktop named: off for all, the list kept", user_dir, app("OnlyShowIn=KDE;\n"), {},
         "disable", "KDE",
         "Disabled \"App\" for KDE (@ID@)\nHidden: (none)" + arrow +
             "\"true\"\n(no other desktop was named to start it: it is off for every desktop now, its OnlyShowIn "
             "kept for when it is switched on again)\n",
         app("OnlyShowIn=KDE;\nHidden=true\n")},
        {"on for KDE, off for it before", user_dir, app("NotShowIn=KDE;\n"), {}, "enable", "KDE",
         "Enabled \"App\" for KDE (@ID@)\nNotShowIn: \"KDE;\"" + arrow + "(none)\n", app("")},
        {"off for LXQt beside KDE", user_dir, app("NotShowIn=KDE;\n"), {}, "disable", "LXQt",
         "Disabled \"App\" for LXQt (@ID@)\nNotShowIn: \"KDE;\"" + arrow + "\"KDE;LXQt;\"\n",
         app("NotShowIn=KDE;LXQt;\n")},
        {"on for GNOME: its own key goes, and Cinnamon, which reads it too, stays off", user_dir,
         app("X-GNOME-Autostart-enabled=false\n"), {}, "enable", "GNOME",
         "Enabled \"App\" for GNOME (@ID@)\nNotShowIn: (none)" + arrow +
             "\"X-Cinnamon;\"\nX-GNOME-Autostart-enabled: \"false\"" + arrow + "(none)\n",
         app("NotShowIn=X-Cinnamon;\n")},
        {"off for XFCE leaves GNOME's key alone", user_dir, app("X-GNOME-Autostart-enabled=false\n"), {},
         "disable", "XFCE", "Disabled \"App\" for XFCE (@ID@)\nNotShowIn: (none)" + arrow + "\"XFCE;\"\n",
         app("X-GNOME-Autostart-enabled=false\nNotShowIn=XFCE;\n")},
        {"XFCE's override keeps it on for XFCE already", user_dir,
         app("OnlyShowIn=GNOME;\nX-XFCE-Autostart-Override=true\n"), {}, "enable", "XFCE",
         "\"App\" was already on for XFCE\n", ""},
        {"XFCE's override does not pass NotShowIn", user_dir,
         app("OnlyShowIn=GNOME;\nX-XFCE-Autostart-Override=true\n"), {}, "disable", "XFCE",
         "Disabled \"App\" for XFCE (@ID@)\nX-XFCE-Autostart-Override: \"true\"" + arrow + "(none)\n",
         app("OnlyShowIn=GNOME;\n")},
        {"off for all before, on for LXQt alone", user_dir, app("Hidden=true\n"), {}, "enable", "LXQt",
         "Enabled \"App\" for LXQt (@ID@)\nHidden: \"true\"" + arrow + "(none)\nOnlyShowIn: (none)" + arrow +
             "\"LXQt;\"\n",
         app("OnlyShowIn=LXQt;\n")},
        {"off for all is off for GNOME already", user_dir, app("Hidden=true\n"), {}, "disable", "GNOME",
         "\"App\" was already off for GNOME\n", ""},
        {"on for MATE: its own key goes", user_dir, app("X-MATE-Autostart-enabled=false\n"), {}, "enable", "MATE",
         "Enabled \"App\" for MATE (@ID@)\nX-MATE-Autostart-enabled: \"false\"" + arrow + "(none)\n", app("")},
        {"on for LXQt: its own key goes", user_dir, app("X-LXQt-Autostart-disabled=true\n"), {}, "enable", "LXQt",
         "Enabled \"App\" for LXQt (@ID@)\nX-LXQt-Autostart-disabled: \"true\"" + arrow + "(none)\n", app("")},
        {"a system entry off for XFCE in the user's copy", system_dir, app(""), {"--user"}, "disable", "XFCE",
         "Made your copy of \"App\": @COPY@ (@ID@)\nDisabled \"App\" for XFCE (@ID@)\nNotShowIn: (none)" + arrow +
             "\"XFCE;\"\n",
         app("NotShowIn=XFCE;\n")},
        {"a vendor's own name", user_dir, app(""), {}, "disable", "X-Test",
         "Disabled \"App\" for X-Test (@ID@)\nNotShowIn: (none)" + arrow + "\"X-Test;\"\n",
         app("NotShowIn=X-Test;\n")},
    };
    // Gathered over all rows and looked at after the last, so a starter that isn't here doesn't
    // stop the checks that can be made.
    std::string missing;
    bt::in_private_etc([&] {
        programs_on_path programs({"prog"});
        // Makes /etc/xdg/autostart, where the system_dir row puts its file, the system folder that
        // is searched, whatever the caller's environment names.
        bt::ScopedEnv config_dirs("XDG_CONFIG_DIRS", "/etc/xdg");
        bt::ScopedEnv no_session("DESKTOP_SESSION", nullptr);
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            user_dirs u;
            // Both files have the same name, as a user's entry takes the place of a system entry
            // by its file name.
            const std::string user = u.autostart + "/app.desktop", system = "/etc/xdg/autostart/app.desktop";
            const std::string path = r.dir == user_dir ? user : system;
            bt::write_file(path, r.before);
            // A file is held to the validator after the switch only if it passed before it;
            // otherwise a complaint would say nothing about the switch. The check that the
            // validator is here comes first and keeps it from being run when it is not.
            const bool valid_before = validator_here() && validator_says(path).empty();
            // Must come before the command runs, as these answers are the measure for the desktops
            // that were not named.
            const answers before = ask_starters(path, &missing);

            // The row's options go between the desktop and the entry: the copy's row runs "disable
            // --desktop XFCE --user App".
            std::vector<std::string> args{r.verb, "--desktop", r.desktop};
            args.insert(args.end(), r.args.begin(), r.args.end());
            args.push_back("App");
            const run_result res = run(args);
            EXPECT_EQ(res.status, 0) << res.err;
            // The id is that of the user's file for both directories, since with --user the file
            // written is the copy and not the system's.
            EXPECT_EQ(res.out, filled(r.out, bt::id_of(user), user));
            EXPECT_EQ(res.err, "");
            // The file changes in place only when it is the user's and there was something to
            // switch. In the other cases, nothing to do or a system entry copied, it must be as
            // before to the byte.
            EXPECT_EQ(bt::read_file(path), r.dir == user_dir && !r.after.empty() ? r.after : r.before);
            if (r.dir == system_dir) {
                // A copy is there exactly when the row expects something to be written.
                EXPECT_EQ(bt::exists(user), !r.after.empty());
                if (!r.after.empty()) {
                    EXPECT_EQ(bt::read_file(user), r.after);
                }
            }
            const std::string written = r.dir == system_dir ? user : path;
            // The rows that are on or off already end here: the file is the one the first answers
            // were given for.
            if (r.after.empty() || !bt::exists(written))
                continue;
            if (valid_before) {
                EXPECT_EQ(validator_says(written), "");
            }
            // For a copy this asks about another path than before did. The maps can still be
            // compared, as their keys name starters and desktops, not files, and the copy must do
            // for the other desktops what the system's file did.
            const answers now = ask_starters(written, &missing);
            // 1 for enable and 0 for disable, in the terms of answer_of.
            const int wanted = !strcmp(r.verb, "enable");
            for (const auto &[key, was] : before) {
                const int is = now.count(key) ? now.at(key) : 0;
                // An answer that can't be told on either side proves neither a change nor the lack
                // of one.
                if (was < 0 || is < 0)
                    continue;
                // With every starter here, a switch for XFCE has two answers that must equal
                // wanted, and nine that must equal what they were.
                if (named_desktops(key, r.desktop)) {
                    EXPECT_EQ(is, wanted) << key;
                } else {
                    EXPECT_EQ(is, was) << key << " changed";
                }
            }
        }
    });
    // By now the checks for the starters that are here have been made. A failure among them still
    // counts as a failure, since a skip in googletest doesn't cover it.
    if (!missing.empty())
        GTEST_SKIP() << "not held to every starter here:" << missing;
}

/* What switch_for says of the entries, and the mark and the line that list
 * and show give them. */
TEST(BolviDesktopSwitch, SwitchedForInListShowAndRecords)
{
    bt::in_private_etc([] {
        user_dirs u;
        programs_on_path programs({"prog"});
        bt::write_file(u.autostart + "/plain.desktop", app(""));
        // Each key gives its own part of the answer: OnlyShowIn gives the two desktops it is on
        // for, NotShowIn and MATE's own key the two it is off for.
        bt::write_file(u.autostart + "/some.desktop",
                       app("OnlyShowIn=GNOME;KDE;\nNotShowIn=XFCE;\nX-MATE-Autostart-enabled=false\n"));
        // The values are neither "false" nor "true", yet 0 must count as not enabled and yes as
        // disabled. No OnlyShowIn is there, so the list of those it is on for stays empty.
        bt::write_file(u.autostart + "/keys.desktop",
                       app("X-GNOME-Autostart-enabled=0\nX-LXQt-Autostart-disabled=yes\n"));
        const run_result r = run({"list", "--json"});
        // An ASSERT leaves only the function it stands in, here the lambda.
        ASSERT_EQ(r.status, 0) << r.err;
        yyjson_doc *doc = yyjson_read(r.out.data(), r.out.size(), 0);
        ASSERT_NE(doc, nullptr);
        // Kept by path, so the order of the records doesn't matter. A record that is missing reads
        // as "" below and fails its comparison.
        std::map<std::string, std::string> got;
        size_t i, n;
        yyjson_val *rec;
        yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, rec) {
            yyjson_val *v = yyjson_obj_get(rec, "switched_for");
            // The member has to be in each record, also where nothing is switched for a single
            // desktop: a JSON null is still a value and passes here.
            ASSERT_NE(v, nullptr);
            char *json = yyjson_val_write(v, 0, nullptr);
            // Both the path and the written text are copied into the map, so they outlast the free
            // below and that of the document.
            got[yyjson_get_str(yyjson_obj_get(rec, "path"))] = json;
            free(json);
        }
        yyjson_doc_free(doc);
        EXPECT_EQ(got[u.autostart + "/plain.desktop"], "null");
        // Compared as text, so the order of the names in each list counts too.
        EXPECT_EQ(got[u.autostart + "/some.desktop"], "{\"off\":[\"XFCE\",\"MATE\"],\"on\":[\"GNOME\",\"KDE\"]}");
        EXPECT_EQ(got[u.autostart + "/keys.desktop"], "{\"off\":[\"GNOME\",\"LXQt\"],\"on\":[]}");

        const run_result table = run({"list", "--no-legend"});
        EXPECT_NE(table.out.find("on*"), std::string::npos) << table.out;
        // --no-legend takes away the line that explains the mark, not the mark.
        EXPECT_EQ(table.out.find("'bolvi show ENTRY' says which"), std::string::npos) << table.out;
        // The newlines at both ends hold the explanation to a line of its own.
        EXPECT_NE(run({"list"}).out.find("\n* on or off for some desktops alone ('bolvi show ENTRY' says which)\n"),
                  std::string::npos);
        // Split into lines so that the whole line must match; a search in the text would also pass
        // with more names after KDE.
        const std::vector<std::string> lines = lines_of(run({"show", "some"}).out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "desktop: off for XFCE, MATE; on only for GNOME, KDE"),
                  lines.end())
            << run({"show", "some"}).out;
        EXPECT_EQ(run({"show", "plain"}).out.find("desktop:"), std::string::npos);
    });
}

/* What is refused says why and leaves every file as it was. */
TEST(BolviDesktopSwitch, RefusalsChangeNothing)
{
    bt::in_private_etc([] {
        user_dirs u;
        programs_on_path programs({"prog"});
        // An OnlyShowIn that is there but names no desktop, for the refusal to switch App on for
        // GNOME alone.
        bt::write_file(u.autostart + "/app.desktop", app("OnlyShowIn=\n"));
        // Hidden=1 is read as on by some desktops and as off by others, so no change for one
        // desktop can be worked out from it.
        bt::write_file(u.autostart + "/odd.desktop",
                       "[Desktop Entry]\nType=Application\nName=Odd\nExec=prog\nHidden=1\n");
        bt::write_file("/etc/xdg/autostart/sys.desktop", "[Desktop Entry]\nType=Application\nName=Sys\nExec=prog\n");
        // Taken once the three files are written. Each refusal is compared with these same trees,
        // so a change made by one row would show in the later ones as well.
        const auto user_before = tree_of(u.config), system_before = tree_of("/etc/xdg/autostart");
        // The status tells the two kinds apart: 2 when the desktop's name is not accepted, 1 when
        // the entry can't be found or can't be switched. The form of a name is judged before its
        // registration, so "XFCE;KDE" gets the message about letters and digits. The escape
        // character is printed as '?', which keeps it from acting on a terminal.
        const struct {
            std::vector<std::string> args;
            int status;
            std::string err; /* its first line */
        } rows[] = {
            {{"disable", "--desktop", "Xfce", "App"}, 2,
             "bolvi: disable: 'Xfce' is no desktop's registered name; did you mean 'XFCE'? (a vendor's own name "
             "begins with X-)"},
            {{"disable", "--desktop", "GNOMEE", "App"}, 2,
             "bolvi: disable: 'GNOMEE' is no desktop's registered name; did you mean 'GNOME'? (a vendor's own name "
             "begins with X-)"},
            {{"enable", "--desktop", "Elsewhere", "App"}, 2,
             "bolvi: enable: 'Elsewhere' is no desktop's registered name (GNOME, KDE, XFCE, LXQt, MATE, ...; a "
             "vendor's own name begins with X-)"},
            {{"disable", "--desktop", "XFCE;KDE", "App"}, 2,
             "bolvi: disable: --desktop takes one desktop's name as OnlyShowIn and NotShowIn write it (letters, "
             "digits, '-' and '_'), not 'XFCE;KDE'"},
            {{"disable", "--desktop", "XF\x1b[0mCE", "App"}, 2,
             "bolvi: disable: --desktop takes one desktop's name as OnlyShowIn and NotShowIn write it (letters, "
             "digits, '-' and '_'), not 'XF?[0mCE'"},
            {{"disable", "--desktop", "", "App"}, 2,
             "bolvi: disable: --desktop takes one desktop's name as OnlyShowIn and NotShowIn write it (letters, "
             "digits, '-' and '_'), not ''"},
            {{"disable", "--desktop", "XFCE", "Nothing"}, 1,
             "bolvi: Nothing: no entry has this id, name or file name (see 'bolvi list')"},
            {{"enable", "--desktop", "GNOME", "App"}, 1,
             "bolvi: \"App\" can't be switched on for GNOME alone: its OnlyShowIn names no desktop, which some "
             "desktops read as no OnlyShowIn at all; 'bolvi enable App' switches it for every desktop"},
            {{"enable", "--desktop", "XFCE", "Odd"}, 1,
             "bolvi: \"Odd\" can't be switched on for XFCE alone: its Hidden line is read as on by some desktops "
             "and as off by others; 'bolvi enable Odd' switches it for every desktop"},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(command_line(r.args));
            const run_result res = run(r.args);
            EXPECT_EQ(res.status, r.status);
            EXPECT_EQ(res.out, "");
            // Only the first line is held to the row; if there is no newline, substr takes the
            // whole text.
            EXPECT_EQ(res.err.substr(0, res.err.find('\n')), r.err);
            EXPECT_EQ(tree_of(u.config), user_before);
            EXPECT_EQ(tree_of("/etc/xdg/autostart"), system_before);
        }
        /* A system file the caller may not write: the way for themselves. */
        if (geteuid() != 0) {
            /* The private system folder is the caller's own here: closed
             * to them as the machine's is. */
            ASSERT_EQ(chmod("/etc/xdg/autostart/sys.desktop", 0444), 0);
            // Closing the file alone would not be enough: replacing it with a new file of the same
            // name needs write permission on the folder, not on the file. Root passes over both
            // modes, which is why this part is left out for it.
            ASSERT_EQ(chmod("/etc/xdg/autostart", 0555), 0);
            // The second line gives the command with --user, which needs no right to the system's
            // folder.
            expect_run({"disable", "--desktop", "XFCE", "Sys"}, 1, "",
                       "bolvi: cannot write '/etc/xdg/autostart/sys.desktop': Permission denied\n"
                       "bolvi: to switch it off for XFCE for yourself alone: bolvi disable --user --desktop XFCE "
                       "Sys\n");
            // system_before dates from before the two chmod calls, so this comparison depends on
            // tree_of leaving modes out.
            EXPECT_EQ(tree_of("/etc/xdg/autostart"), system_before);
        }
    });
}

/* On a read-only file system nothing is written and nothing is left
 * behind: a user's entry, a copy for --user. */
TEST(BolviDesktopSwitch, ReadOnlyFileSystem)
{
    // Mounting needs a privilege that the other tests do without, so this one asks in_private_etc
    // for it in its last argument.
    bt::in_private_etc(
        [] {
            user_dirs u;
            const std::string path = u.autostart + "/app.desktop";
            bt::write_file(path, app(""));
            bt::write_file("/etc/xdg/autostart/sys.desktop", "[Desktop Entry]\nType=Application\nName=Sys\nExec=prog\n");
            // Bound onto itself, the folder becomes a mount point, which the remount below needs.
            // The files are written first, as they could not be afterwards.
            ASSERT_EQ(mount(u.autostart.c_str(), u.autostart.c_str(), nullptr, MS_BIND, nullptr), 0)
                << strerror(errno);
            // With MS_BIND the read-only flag is set on this mount alone; the file system beneath
            // and the system's folder stay writable. Unlike file modes, it stops root too.
            ASSERT_EQ(mount(nullptr, u.autostart.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                << strerror(errno);
            const auto user_before = tree_of(u.config), system_before = tree_of("/etc/xdg/autostart");
            // The two fail at different steps: App's own file can't be written, so the message
            // names the file, while Sys needs a new file and the message names the folder.
            const struct {
                std::vector<std::string> args;
                std::string err;
            } rows[] = {
                {{"disable", "--desktop", "XFCE", "App"}, "bolvi: cannot write '" + path + "': Read-only file system\n"},
                {{"disable", "--user", "--desktop", "XFCE", "Sys"},
                 "bolvi: cannot create a file in '" + u.autostart + "': Read-only file system\n"},
            };
            for (const auto &r : rows) {
                SCOPED_TRACE(command_line(r.args));
                expect_run(r.args, 1, "", r.err);
                // A temporary file or half-made copy left by the failed command would show here.
                EXPECT_EQ(tree_of(u.config), user_before);
                EXPECT_EQ(tree_of("/etc/xdg/autostart"), system_before);
            }
            // Without flags the unmount fails if something in the folder is still in use, so the 0
            // also shows that the mount was free to go.
            EXPECT_EQ(umount2(u.autostart.c_str(), 0), 0);
        },
        bt::Rights::mount);
}
