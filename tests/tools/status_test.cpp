// SPDX-License-Identifier: MIT
// bolvi status, start and stop: against a real systemd user manager run for
// a throw-away user (user_manager.h), and in a session that has none.
#include "tool_run.h"
#include "user_manager.h"

#include <yyjson.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <link.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A plain, case-sensitive substring test. The expected texts are pieces cut around the PIDs and
// times in the output, which differ from run to run.
bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* The record's "state" member, from a --json run's first record. */
struct state_of {
    // doc owns the parsed tree, and state points into it, so state is good only as long as this
    // object lives. Build one in place for each run and don't copy it: each copy would free the
    // same doc.
    yyjson_doc *doc = nullptr;
    yyjson_val *state = nullptr;
    // Takes the whole output as a JSON array and looks at its first element alone. Output that
    // does not parse leaves both pointers null. An empty array or a record with no "state" leaves
    // only state null, as yyjson's getters pass a null value on.
    explicit state_of(const std::string &out)
    {
        doc = yyjson_read(out.data(), out.size(), 0);
        if (doc)
            state = yyjson_obj_get(yyjson_arr_get_first(yyjson_doc_get_root(doc)), "state");
    }
    // yyjson_doc_free accepts null, so output that did not parse needs no case of its own.
    ~state_of() { yyjson_doc_free(doc); }
    // Gives "(null)" for a member that is absent, is JSON null or is no string. The result can
    // thus always be compared and printed, and a test can expect "(null)" where a member must have
    // no text.
    std::string text(const char *key) const
    {
        const char *s = yyjson_get_str(yyjson_obj_get(state, key));
        return s ? s : "(null)";
    }
    // Gives -1 for a member that is absent, null or no integer. The records table below uses this:
    // its -1 for Sleeper's exit_status means the record has no exit status yet.
    long long number(const char *key) const
    {
        yyjson_val *v = yyjson_obj_get(state, key);
        return yyjson_is_int(v) ? yyjson_get_sint(v) : -1;
    }
};

/* The file the dynamic loader finds for a library's soname; "" when it
 * finds none. */
std::string library_file(const char *soname)
{
    // Asking the loader itself follows the same search path and cache as a program that loads the
    // soname, so no library directory has to be written down here.
    void *h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return "";
    link_map *map = nullptr;
    char real[PATH_MAX];
    // l_name is the path the loader opened, often a symlink to a versioned file. realpath turns it
    // into the file itself, so the caller binds over and compares one definite path.
    const bool found = dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && realpath(map->l_name, real);
    // Closed only after the path is copied into real: the link map belongs to the handle and may
    // go with it.
    dlclose(h);
    return found ? real : "";
}

/* libsystemd.so.0 made unusable for as long as it lives: the file the
 * loader finds for that name has another bound over it in the test's
 * private mount namespace, an empty one, or the library named instead
 * (which has none of its functions). why says why it could not be. */
struct libsystemd_hidden {
    bt::TempDir tmp;
    // The path that has something bound over it; empty until the mount succeeds, which is how the
    // destructor knows whether there is anything to undo.
    std::string file;
    std::string why;
    explicit libsystemd_hidden(const char *instead = nullptr)
    {
        // Both files are looked up before the mount, while the loader still finds the real library
        // under its name.
        const std::string real = library_file("libsystemd.so.0");
        std::string over = instead ? library_file(instead) : tmp / "empty";
        // With no library named, over is a path in tmp and so not empty. The message therefore
        // reaches for instead only when instead was given, and never builds a string from null.
        if (real.empty() || over.empty()) {
            why = std::string(real.empty() ? "libsystemd.so.0" : instead) + " is not found here";
            return;
        }
        if (!instead)
            bt::write_file(over, "");
        // This hides the library from every process in the mount namespace, so the object belongs
        // inside in_private_etc. A refused mount ends in why, and the callers then skip their
        // checks instead of failing.
        if (mount(over.c_str(), real.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            why = "can't bind a file over " + real + ": " + strerror(errno);
            return;
        }
        // Set before the check below, so that the destructor takes the mount away even when the
        // check finds the library not hidden.
        file = real;
        struct stat seen, put;
        // A bind mount makes the path lead to the other file's own inode. The same inode on the
        // same device therefore shows that opening the library's path now gets the file put over
        // it.
        if (stat(real.c_str(), &seen) != 0 || stat(over.c_str(), &put) != 0 || seen.st_ino != put.st_ino ||
            seen.st_dev != put.st_dev)
            why = real + " is not hidden";
    }
    ~libsystemd_hidden()
    {
        // MNT_DETACH takes the mount out of the tree at once, even if something still has the file
        // open. The destructor's body runs before the members go, so the bind is undone while tmp
        // still exists.
        if (!file.empty())
            (void)umount2(file.c_str(), MNT_DETACH);
    }
};

/* Waits up to five seconds for a file a program writes. */
bool appears(const std::string &path)
{
    // Looks up to 50 times, 100 ms apart. The newline is the sign of a finished file: the script
    // below writes its only newline at the end of its last line.
    for (int i = 0; i < 50 && bt::read_file(path).find('\n') == std::string::npos; i++)
        usleep(100 * 1000);
    // Read once more, because the loop ends in the same way whether the newline came or the tries
    // ran out.
    return bt::read_file(path).find('\n') != std::string::npos;
}

}

/* No manager runs: status says so for each entry and fails; stop can't;
 * start runs the program as a starter would, detached: the Exec line's
 * words unquoted and its field codes given, from its Path, its standard
 * streams on /dev/null, in a session of its own. */
TEST(BolviStatus, WithoutAManager)
{
    bt::in_private_etc([] {
        user_dirs dirs;
        bt::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        bt::TempDir work;
        const std::string script = work / "record", out = work / "recorded";
        // Records the working directory, each argument and where stdin leads, each followed by
        // '|', then the session ID (field 6 of /proc/PID/stat) and the PID. $$ stays the script's
        // own PID inside $( ), so the values are the script's and not a subshell's. All goes to a
        // .part file that is then renamed, so a reader never sees half a record.
        bt::write_file(script,
                       "#!/bin/sh\n"
                       "printf '%s|' \"$PWD\" \"$@\" \"$(readlink /proc/$$/fd/0)\" >" + out + ".part\n"
                       "echo \"$(cut -d' ' -f6 /proc/$$/stat) $$\" >>" + out + ".part\n"
                       "mv " + out + ".part " + out + "\n",
                       0755);
        // The four arguments each try one rule: %U gives no word, the quoted pair stays one word,
        // %c becomes the Name and %% one percent sign. The record must then hold "two
        // words|Recorder|100%|".
        bt::write_file(dirs.autostart + "/recorder.desktop",
                       "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                           " %U \"two words\" %c 100%%\nPath=" + work.path() + "\n");
        bt::write_file(dirs.autostart + "/off.desktop", desktop("Off", "true", "true"));

        run_result r = run({"status"});
        EXPECT_EQ(r.status, 1);
        // at(0) throws on empty output, so a run that printed nothing fails the test and reads no
        // line that is not there.
        EXPECT_EQ(lines_of(r.out).at(0), "Manager: none: this session is not run by systemd's user manager (no socket " +
                                             dirs.runtime + "/systemd/private, and no user bus)");
        EXPECT_TRUE(has(r.out, "\"Recorder\": app-recorder@autostart.service\n"
                               "  why:     this session is not run by systemd's user manager\n"))
            << r.out;
        EXPECT_TRUE(has(r.out, "\"Off\": no unit\n  why:     this session is not run by systemd's user manager, whose "
                               "generator would make no unit of it either: switched off (Hidden=true)\n"))
            << r.out;

        r = run({"status", "--json", "Recorder"});
        EXPECT_EQ(r.status, 1);
        {
            state_of s(r.out);
            // A failed ASSERT returns from the lambda, not from the whole test function; the
            // locals' destructors still run.
            ASSERT_NE(s.doc, nullptr) << r.out;
            // yyjson_is_null is false for a null pointer, so this passes only if the record has a
            // "state" member whose value is JSON null. A record without the member fails.
            EXPECT_TRUE(yyjson_is_null(s.state)) << r.out;
        }

        /* list asks no manager unless told to; told to, it says there is
         * none. */
        r = run({"list", "--units", "--no-legend", "Off"});
        EXPECT_EQ(r.status, 0) << r.err;
        // rfind with position 0 can match at the start only, so comparing it with 0 asks whether
        // the text begins with this. The same form is used throughout for output whose end varies.
        EXPECT_EQ(r.out.rfind("off    no unit  Off  ", 0), 0u) << r.out;
        /* The rows are the same but for ACTIVE: STARTS, from the whole
         * decision now, reads as it did. */
        const std::vector<std::string> plain = lines_of(run({"list", "--no-legend", "--full"}).out),
                                       units = lines_of(run({"list", "--units", "--no-legend", "--full"}).out);
        // The rows are paired by index below, so unequal counts must stop here, before units is
        // read past its end.
        ASSERT_EQ(plain.size(), units.size());
        // Each row is cut at the last two spaces in it, which leaves the last column. Padding does
        // not matter: of a gap of five spaces just the last two are kept, so columns of different
        // widths still compare equal.
        for (size_t i = 0; i < plain.size(); i++)
            EXPECT_EQ(plain[i].substr(plain[i].rfind("  ")), units[i].substr(units[i].rfind("  "))) << units[i];
        r = run({"list", "--watch", "--units"});
        // Options that can't go together give 2, while a request that can't be carried out gives
        // 1, as in the next run.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines_of(r.err).at(0),
                  "bolvi: list: --units and --running give the units' states once; they do not go with --watch");
        r = run({"list", "--running"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "bolvi: no entry's unit runs: this session is not run by systemd's user manager (no socket " +
                             dirs.runtime + "/systemd/private, and no user bus)\n");

        r = run({"stop", "Recorder"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "bolvi: Recorder: can't stop it: this session is not run by systemd's user manager; without "
                         "a unit nothing tracks its processes, and bolvi does not either\n");

        r = run({"start", "Recorder"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, "\"Recorder\": started " + script + " (PID ")) << r.out;
        EXPECT_TRUE(has(r.out, " in " + work.path() + "; no starter tracks it, and bolvi stop can't stop it\n"))
            << r.out;
        // Must hold before the record is taken apart: std::stol below throws on text with no
        // number in it.
        ASSERT_TRUE(appears(out)) << "the program did not run";
        const std::string got = bt::read_file(out);
        EXPECT_EQ(got.substr(0, got.rfind('|') + 1), work.path() + "|two words|Recorder|100%|/dev/null|");
        /* A session of its own, which it does not lead: it can take no
         * terminal. */
        const std::string ids = got.substr(got.rfind('|') + 1);
        // stol stops at the first character that is no digit and skips leading spaces. From "4100
        // 4105" the whole string gives the session 4100, and the part from the space on gives the
        // PID 4105.
        const long sid = std::stol(ids), pid = std::stol(ids.substr(ids.find(' ')));
        EXPECT_NE(sid, static_cast<long>(getsid(0))) << ids;
        EXPECT_NE(sid, pid) << ids;

        /* The Exec line as a starter reads it: string escapes, then quoting;
         * field codes for a start with no files. */
        const std::string entry = dirs.autostart + "/recorder.desktop";
        // recorded is what must stand between the working directory and /dev/null; a null one
        // stands for the entry's path. A field code alone in a word drops the word when it has no
        // value, but "x%f" leaves "x". %i gives two words or none. "\s" becomes a space before the
        // words are split, so a\sb is two words and "c\sd" in quotes is one. %%U is a percent sign
        // and a plain U.
        const struct {
            const char *exec_args, *icon, *recorded;
        } lines[] = {
            {"%f %F %u %U", nullptr, ""},
            {"%i", "mail", "--icon|mail|"},
            {"%i", nullptr, ""},
            {"%k", nullptr, nullptr /* the entry's path */},
            {"\"a \\\"q\\\" \\$x \\\\ `y`\"", nullptr, "a \"q\" $x \\ `y`|"},
            {"a\\sb \"c\\sd\"", nullptr, "a|b|c d|"},
            {"--opt=%%U x%f", nullptr, "--opt=%U|x|"},
        };
        // Each case rewrites the same entry and starts it again. The last record is removed first,
        // or appears() would find its newline at once and the case would be judged by the run
        // before it.
        for (const auto &c : lines) {
            SCOPED_TRACE(c.exec_args);
            (void)unlink(out.c_str());
            // No Path= here, so the working directory is not fixed; the check below leaves it out.
            bt::write_file(entry, std::string("[Desktop Entry]\nType=Application\nName=Recorder\nExec=") + script +
                                      " " + c.exec_args + "\n" + (c.icon ? std::string("Icon=") + c.icon + "\n" : ""));
            r = run({"start", "Recorder"});
            EXPECT_EQ(r.status, 0) << r.err;
            ASSERT_TRUE(appears(out)) << "the program did not run";
            const std::string line = bt::read_file(out);
            // Takes what lies after the first '|' and before the last "/dev/null|". From
            // "/dir|a|b|c d|/dev/null|" that is "a|b|c d|"; with no arguments the two cuts meet
            // and it is empty.
            const std::string args = line.substr(line.find('|') + 1, line.rfind("/dev/null|") - line.find('|') - 1);
            EXPECT_EQ(args, c.recorded ? c.recorded : entry + "|");
        }

        /* What can't be run is said, and fails. */
        bt::write_file(dirs.autostart + "/gone.desktop", desktop("Gone", "/nonexistent/program --x"));
        r = run({"start", "Gone"});
        EXPECT_EQ(r.status, 1);
        // The message names just the program, without its --x argument, and ends in the system's
        // text for ENOENT.
        EXPECT_EQ(r.err, "bolvi: Gone: can't start it: can't run '/nonexistent/program': No such file or directory\n");
        bt::write_file(dirs.autostart + "/quote.desktop", desktop("Quote", "prog \"open"));
        r = run({"start", "Quote"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "bolvi: Quote: can't start it: its Exec has a quote that is never closed\n");
    });
}

/* Without libsystemd to load there is no manager to ask: the commands
 * that would ask one say why, as they do when none runs, and the others
 * work as ever. */
TEST(BolviStatus, WithoutLibsystemd)
{
    // Asks for the right to mount as well, which libsystemd_hidden needs for its bind.
    bt::in_private_etc(
        [] {
            user_dirs dirs;
            bt::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
            /* No file of that name that loads, and a library that is not
             * libsystemd. */
            const struct {
                // why is only the beginning of the message. After the first one comes the loader's
                // own reason, whose wording is not fixed here, so the checks below match up to
                // that point.
                const char *instead, *why;
            } cases[] = {
                {nullptr, "libsystemd.so.0 can't be loaded: "},
                {"libyyjson.so.0", "libsystemd.so.0 can't be used: it has no sd_bus_new"},
            };
            for (const auto &c : cases) {
                SCOPED_TRACE(c.why);
                // Lives for one pass. Its destructor uncovers the library before the next pass,
                // whose constructor has to find the real file again.
                libsystemd_hidden hidden(c.instead);
                if (!hidden.why.empty()) {
                    // The loop goes on, as the other case may still work; GTEST_SKIP would leave
                    // the lambda and drop it.
                    std::cout << "skipped: " << c.why << "...: " << hidden.why << "\n";
                    continue;
                }
                const std::string cant = c.why;
                // Written anew in each pass, because every pass that gets this far disables On
                // near its end.
                bt::write_file(dirs.autostart + "/on.desktop", desktop("On", "true"));
                bt::write_file(dirs.autostart + "/off.desktop", desktop("Off", "true", "true"));

                run_result r = run({"status"});
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_EQ(lines_of(r.out).at(0).rfind("Manager: none can be asked: " + cant, 0), 0u) << r.out;
                EXPECT_TRUE(has(r.out, "\"On\": app-on@autostart.service\n  why:     no user manager can be asked (" + cant))
                    << r.out;
                EXPECT_TRUE(has(r.out, "\"Off\": no unit\n  why:     no user manager can be asked (" + cant)) << r.out;
                // Checked apart from the line before, since the loader's reason stands between the
                // two pieces. The generator's verdict comes from the entry itself and so is known
                // without a manager.
                EXPECT_TRUE(has(r.out, "); its generator would make no unit of it: switched off (Hidden=true)\n")) << r.out;
                r = run({"status", "--json", "On"});
                EXPECT_EQ(r.status, 1) << r.err;
                {
                    state_of s(r.out);
                    ASSERT_NE(s.doc, nullptr) << r.out;
                    EXPECT_TRUE(yyjson_is_null(s.state)) << r.out;
                }

                r = run({"list", "--running"});
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err.rfind("bolvi: which entries' units run can't be asked: " + cant, 0), 0u) << r.err;
                r = run({"stop", "On"});
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err.rfind("bolvi: On: can't stop it: no user manager can be asked (" + cant, 0), 0u) << r.err;

                /* What needs no manager. */
                for (const std::vector<std::string> &args : {std::vector<std::string>{"list"},
                                                             {"list", "--units"},
                                                             {"show", "On"},
                                                             {"disable", "On"},
                                                             {"start", "On"}}) {
                    // The order matters: start follows disable, so it also shows that an entry
                    // that is switched off can still be started by hand.
                    r = run(args);
                    EXPECT_EQ(r.status, 0) << command_line(args) << "\n" << r.out << r.err;
                }
            }
        },
        bt::Rights::mount);
}

/* A real user manager: its generator's units started and stopped by hand
 * show their real states, and status, start, stop and the records say
 * them; the entries the generator skips say why. */
TEST(BolviStatus, AgainstARealUserManager)
{
    BT_NEEDS_ROOT("to run a systemd user manager for a test user");
    bt::in_private_etc([] {
        user_manager um;
        // Both are set before start(). The log lines expected of Complains and the run over the
        // user's bus further down depend on them.
        um.journal = true;
        um.user_bus = true;
        // systemd merges the *.conf files of a directory named after a unit plus ".d" into that
        // unit, so the name must match the unit made from slow.desktop exactly.
        const std::string slow_drop_in = "/.config/systemd/user/app-slow@autostart.service.d";
        std::string why;
        /* The entries are there when the manager starts, so its generator
         * makes their units. */
        const struct {
            // Each program is chosen for how it ends: Sleeper stays, Fails and Complains exit with
            // 1 and 2, Exits ends well at once, and Forks leaves a child behind a main process
            // that is gone. The texts expected below rest on these endings.
            const char *file, *text;
        } fixtures[] = {
            {"sleeper.desktop", "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=sleep 1000\n"},
            {"fails.desktop", "[Desktop Entry]\nType=Application\nName=Fails\nExec=false\n"},
            {"complains.desktop",
             "[Desktop Entry]\nType=Application\nName=Complains\nExec=sh -c \"echo no display here >&2; exit 2\"\n"},
            {"exits.desktop", "[Desktop Entry]\nType=Application\nName=Exits\nExec=true\n"},
            {"forks.desktop", "[Desktop Entry]\nType=Application\nName=Forks\nExec=sh -c \"sleep 300 &\"\n"},
            {"elsewhere.desktop", "[Desktop Entry]\nType=Application\nName=Elsewhere\nExec=sleep 10\nOnlyShowIn=KDE;\n"},
            {"slow.desktop", "[Desktop Entry]\nType=Application\nName=Slow\nExec=sleep 200\n"},
            {"hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nExec=sleep 10\nHidden=true\n"},
            {"phased.desktop",
             "[Desktop Entry]\nType=Application\nName=Phased\nExec=sleep 10\nX-GNOME-Autostart-Phase=Initialization\n"},
        };
        if (!um.start(&why))
            GTEST_SKIP() << why;
        // Written with the manager already up; the units come from the reload() below, which has
        // to follow these entries and the drop-in.
        for (const auto &f : fixtures)
            um.write_entry(f.file, f.text);
        /* A program of a forking unit that never forks: its start times out. */
        bt::make_dirs(um.home + slow_drop_in);
        // sleep 200 stays in the foreground, so the forking start can't complete. The limit of 1 s
        // keeps the wait short, and Slow's hint below quotes it: change both together.
        bt::write_file(um.home + slow_drop_in + "/timeout.conf", "[Service]\nType=forking\nTimeoutStartSec=1s\n");
        // The test runs as root, so the new directories are root's until given to the user. The
        // walk goes up from the drop-in's directory through user and systemd to .config, and stops
        // at the home. It ends only because slow_drop_in begins with '/' and each cut leads back
        // to exactly um.home.
        for (std::string d = um.home + slow_drop_in; d != um.home; d = d.substr(0, d.rfind('/')))
            ASSERT_EQ(chown(d.c_str(), um.uid, um.gid), 0);
        ASSERT_EQ(chown((um.home + slow_drop_in + "/timeout.conf").c_str(), um.uid, um.gid), 0);
        ASSERT_TRUE(um.reload()) << bt::read_file(um.log);

        run_result r = um.run({"status", "Sleeper"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(lines_of(r.out).at(0), "Manager: the systemd user manager, on " + um.runtime + "/systemd/private");
        // No "since" here: the unit is loaded but has not run yet. After the stop further down the
        // same state does carry a time.
        EXPECT_TRUE(has(r.out, "\"Sleeper\": app-sleeper@autostart.service\n  active:  inactive (dead)\n"))
            << r.out;

        r = um.run({"start", "Sleeper"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "\"Sleeper\": started app-sleeper@autostart.service\n  active:  active (running) since "))
            << r.out;
        EXPECT_TRUE(has(r.out, " (main)\n")) << r.out;
        // Looks for the process itself, apart from what bolvi says of it.
        EXPECT_TRUE(um.user_runs("sleep"));

        // start reports what became of the unit, not just that the manager took the request. false
        // ends with 1, so the run fails, with the details on stdout and one line on stderr.
        r = um.run({"start", "Fails"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has(r.out, "\"Fails\": app-fails@autostart.service started, and failed\n"
                               "  active:  failed (exit-code) since "))
            << r.out;
        EXPECT_TRUE(has(r.out, ", exited with status 1 at ")) << r.out;
        EXPECT_TRUE(has(r.out, "  hint:    the program exited with status 1: it failed;")) << r.out;
        EXPECT_EQ(r.err, "bolvi: Fails: app-fails@autostart.service failed\n");

        /* What the program wrote is in its log. */
        r = um.run({"start", "Complains"});
        EXPECT_EQ(r.status, 1) << r.out;
        r = um.run({"status", "Complains"});
        EXPECT_TRUE(has(r.out, ", exited with status 2 at ")) << r.out;
        EXPECT_TRUE(has(r.out, "\n  log:\n")) << r.out;
        EXPECT_TRUE(has(r.out, " no display here\n")) << r.out;
        // This line is the manager's own, about the unit, so the log shown holds more than the
        // program's output.
        EXPECT_TRUE(has(r.out, " app-complains@autostart.service: Failed with result 'exit-code'.\n")) << r.out;
        EXPECT_FALSE(has(r.out, "Failed to attach")) << r.out;

        r = um.run({"start", "Exits", "Forks"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The shell that was the main process has ended with 0, yet the unit is still active
        // because the sleep it left behind runs on.
        EXPECT_TRUE(has(r.out, "\"Forks\": started app-forks@autostart.service\n  active:  active (running)")) << r.out;
        EXPECT_TRUE(has(r.out, ", exited with status 0 at ")) << r.out;
        EXPECT_TRUE(has(r.out, "\n  hint:    its program went into the background: the main process (PID ")) << r.out;
        /* One that ended well is gone from the manager's units at once. */
        /* Gone from the manager's units once it ended well, yet what it was
         * is said, from the unit's last changes. */
        EXPECT_TRUE(has(r.out, "\"Exits\": started app-exits@autostart.service, which has ended\n"
                               "  active:  inactive (dead) since "))
            << r.out;
        EXPECT_TRUE(has(r.out, ", exited with status 0 at ")) << r.out;
        /* The unit's ExecCondition= holds it to the manager's desktop, which
         * it has none of here. */
        r = um.run({"start", "Elsewhere"});
        // A condition that is not met makes systemd skip the unit without marking it failed. Hence
        // the wording "did not start", where Fails has "failed"; the command fails all the same.
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has(r.out, "\"Elsewhere\": app-elsewhere@autostart.service did not start\n")) << r.out;
        EXPECT_EQ(r.err, "bolvi: Elsewhere: app-elsewhere@autostart.service did not start\n");

        r = um.run({"start", "Slow"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has(r.out, "  active:  failed (timeout) since ")) << r.out;
        EXPECT_TRUE(has(r.out, "  hint:    its unit waits for the program to fork into the background and its first "
                               "process to end (Type=forking), and app-slow@autostart.service was killed when its "
                               "start timed out after 1 s; a program that stays in the foreground needs Type=exec "
                               "(systemctl --user edit app-slow@autostart.service)\n"))
            << r.out;

        r = um.run({"status", "Exits", "Hidden", "Phased"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // Now without a time, unlike the answer right after its start: the manager has dropped the
        // unit, and one loaded afresh has no past.
        EXPECT_TRUE(has(r.out, "\"Exits\": app-exits@autostart.service\n  active:  inactive (dead)\n")) << r.out;
        EXPECT_TRUE(has(r.out, "\"Hidden\": no unit\n  why:     the generator makes no unit: switched off (Hidden=true)\n"))
            << r.out;
        EXPECT_TRUE(has(r.out, "\"Phased\": no unit\n  why:     the generator makes no unit: "
                               "X-GNOME-Autostart-Phase=Initialization"))
            << r.out;

        /* The records: the state as the manager has it. */
        struct {
            // These are the states the starts above left behind, so this must run before Sleeper
            // is stopped. Forks has exit status 0 and no main PID while still active: its first
            // process ended and its child goes on.
            const char *entry, *active, *sub, *result;
            long long exit_status;
            bool main_pid;
        } records[] = {
            {"Sleeper", "active", "running", "success", -1, true},
            {"Fails", "failed", "failed", "exit-code", 1, false},
            {"Forks", "active", "running", "success", 0, false},
        };
        for (const auto &c : records) {
            SCOPED_TRACE(c.entry);
            r = um.run({"status", "--json", c.entry});
            EXPECT_EQ(r.status, 0) << r.err;
            state_of s(r.out);
            ASSERT_TRUE(yyjson_is_obj(s.state)) << r.out;
            EXPECT_EQ(s.text("load_state"), "loaded");
            EXPECT_EQ(s.text("active_state"), c.active);
            EXPECT_EQ(s.text("sub_state"), c.sub);
            EXPECT_EQ(s.text("result"), c.result);
            EXPECT_EQ(s.number("exit_status"), c.exit_status);
            EXPECT_EQ(s.number("main_pid") > 0, c.main_pid);
            // Set in all three, also where main_pid is not: the exec_main members keep telling of
            // the main process after it has ended.
            EXPECT_GT(s.number("exec_main_pid"), 0);
            EXPECT_GT(s.number("exec_main_start"), 0);
            EXPECT_EQ(s.text("why"), "(null)");
        }
        r = um.run({"show", "--json", "Hidden"});
        EXPECT_EQ(r.status, 0) << r.err;
        {
            state_of s(r.out);
            // The state is an object here, with a null unit and a reason. That differs from the
            // JSON null that stands for the whole state when no manager can be asked.
            ASSERT_TRUE(yyjson_is_obj(s.state)) << r.out;
            EXPECT_TRUE(yyjson_is_null(yyjson_obj_get(s.state, "unit")));
            EXPECT_EQ(s.text("why"), "the generator makes no unit: switched off (Hidden=true)") << s.text("why");
        }

        r = um.run({"show", "Fails"});
        EXPECT_TRUE(has(r.out, "\nactive:  failed (exit-code) since ")) << r.out;

        /* On the user's bus alone, where the private socket is not found. */
        if (um.bus_missing.empty()) {
            // The runtime directory is pointed at the home, which has no systemd/private socket,
            // so the bus address is the only way left to the manager.
            r = um.run({"status", "Sleeper"},
                       {{"XDG_RUNTIME_DIR", um.home}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + um.runtime + "/bus"}});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(lines_of(r.out).at(0), "Manager: the systemd user manager, on the user's bus") << r.out;
            EXPECT_TRUE(has(r.out, "\"Sleeper\": app-sleeper@autostart.service\n  active:  active (running) since "))
                << r.out;
        } else {
            std::cout << "skipped: the user's bus: " << um.bus_missing << "\n";
        }

        /* list asks the manager when told to: ACTIVE after STATE. */
        r = um.run({"list", "--running", "--no-legend"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> rows = lines_of(r.out);
        // Just these two are left running: Exits has ended, Fails, Complains and Slow have failed,
        // and Elsewhere did not start. The count is asserted before the rows are indexed.
        ASSERT_EQ(rows.size(), 2u) << r.out;
        EXPECT_EQ(rows[0].rfind("on     active (running)  Forks  ", 0), 0u) << r.out;
        EXPECT_EQ(rows[1].rfind("on     active (running)  Sleeper  ", 0), 0u) << r.out;
        r = um.run({"list", "--units", "Fails", "Hidden"});
        EXPECT_EQ(r.status, 0) << r.err;
        rows = lines_of(r.out);
        ASSERT_EQ(rows.size(), 3u) << r.out;
        // Each column is as wide as its widest cell plus two spaces. "failed (exit-code)" has 18
        // characters, so NAME begins 20 after ACTIVE; other entries or states would move it.
        EXPECT_EQ(rows[0].rfind("STATE  ACTIVE              NAME    SCOPE  COMMAND", 0), 0u) << r.out;
        EXPECT_EQ(rows[1].rfind("on     failed (exit-code)  Fails   user   false", 0), 0u) << r.out;
        EXPECT_EQ(rows[2].rfind("off    no unit             Hidden  user   sleep 10", 0), 0u) << r.out;
        r = um.run({"list", "--json", "--running"});
        EXPECT_EQ(r.status, 0) << r.err;
        {
            state_of s(r.out);
            // Forks is listed before Sleeper, so it is the first record, the one state_of reads.
            EXPECT_EQ(s.text("unit"), "app-forks@autostart.service") << r.out;
        }

        // Comes after all the checks that need Sleeper running.
        r = um.run({"stop", "Sleeper"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "\"Sleeper\": stopped app-sleeper@autostart.service\n  active:  inactive (dead) since "))
            << r.out;
        // SIGTERM is what systemd sends first by default. An end by it on request counts as a
        // clean one, so the unit is inactive and not failed.
        EXPECT_TRUE(has(r.out, ", killed by SIGTERM at ")) << r.out;
        r = um.run({"stop", "Hidden"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "bolvi: Hidden: can't stop it: the generator makes no unit: switched off (Hidden=true); "
                         "without a unit nothing tracks its processes, and bolvi does not either\n");

        /* An entry made after the generator ran has no unit until the
         * manager reloads. */
        um.write_entry("late.desktop", "[Desktop Entry]\nType=Application\nName=Late\nExec=sleep 10\n");
        // Asked before the reload on purpose: bolvi can name the unit from the entry's file name,
        // but the manager does not have it yet.
        r = um.run({"status", "Late"});
        EXPECT_TRUE(has(r.out, "\"Late\": app-late@autostart.service\n  why:     the manager has no unit "
                               "app-late@autostart.service: its generator ran before the entry was there"))
            << r.out;
        ASSERT_TRUE(um.reload());
        r = um.run({"status", "Late"});
        EXPECT_TRUE(has(r.out, "\"Late\": app-late@autostart.service\n  active:  inactive (dead)\n"))
            << r.out;

        /* Every entry, when none is named. */
        r = um.run({"status"});
        // 0 although Fails and Slow are failed units: a unit's bad state does not make status
        // fail, having no manager to ask does.
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char *name : {"Sleeper", "Fails", "Exits", "Forks", "Slow", "Hidden", "Phased", "Late"})
            EXPECT_TRUE(has(r.out, std::string("\"") + name + "\": ")) << name << "\n" << r.out;

        /* With the manager there and libsystemd not: none can be asked. */
        {
            // Late has a unit and the manager still runs, so the failures in this block can only
            // come from the library being hidden. The scope ends the bind.
            libsystemd_hidden hidden;
            if (hidden.why.empty()) {
                r = um.run({"status", "Late"});
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_EQ(lines_of(r.out).at(0).rfind("Manager: none can be asked: libsystemd.so.0 can't be loaded: ", 0),
                          0u)
                    << r.out;
                r = um.run({"stop", "Late"});
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(has(r.err, "no user manager can be asked (libsystemd.so.0 can't be loaded: ")) << r.err;
            } else {
                std::cout << "skipped: without libsystemd: " << hidden.why << "\n";
            }
        }
    });
}
