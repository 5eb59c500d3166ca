/* SPDX-License-Identifier: MIT */
/*
 * bolvi set: the keys of one entry changed in its file, every other line
 * kept, as GLib's key file and desktop-file-validate read the file after;
 * what it refuses leaves every file as it was, byte for byte.
 */
#include "support/fixture.h"
#include "tool_run.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

/* @CWD@ in a row stands for the directory set runs in. */
std::string in_cwd(std::string s, const std::string &cwd)
{
    for (size_t at; (at = s.find("@CWD@")) != std::string::npos;)
        s.replace(at, 5, cwd);
    return s;
}

/* The keys a row's GLib lines name, in their order, once each. */
std::vector<std::string> keys_of(const std::vector<std::string> &reads)
{
    std::vector<std::string> keys;
    for (const std::string &line : reads) {
        const std::string key = line.substr(0, line.find_first_of("=!"));
        if (keys.empty() || keys.back() != key)
            keys.push_back(key);
    }
    return keys;
}

/* A user's entry as the rows start from: a localized name, a comment line
 * and an action group, which the changes must leave as they are. */
const std::string app = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=App\n"
                        "Name[de]=Anwendung\n"
                        "# how it starts\n"
                        "Exec=/usr/bin/app --quiet\n"
                        "Actions=new;\n"
                        "\n"
                        "[Desktop Action new]\n"
                        "Name=New\n"
                        "Exec=/usr/bin/app --new\n";

/* app with the line `from` as `to` ("" takes it out). */
std::string app_with(const std::string &from, const std::string &to)
{
    std::string s = app;
    const size_t at = s.find(from + "\n");
    EXPECT_NE(at, std::string::npos) << from;
    s.replace(at, from.size() + 1, to.empty() ? "" : to + "\n");
    return s;
}

const std::string relative_note = "bolvi: set: the program 'bin/app' is written as '@CWD@/bin/app': at login a "
                                  "relative path would be looked for from the session's own folder\n";

}

/* Each change: what set says, the file after, and what GLib reads of it;
 * each refusal: the status, the first line said, and the file as it was. */
TEST(BolviSet, WhatTheReadersReadAfter)
{
    struct row {
        const char *what;
        std::string before;
        std::vector<std::string> args; /* after "set" */
        int status;
        std::string out;
        std::string err;   /* all of it; for a usage error (2), its first line */
        std::string after; /* "": as before */
        std::vector<std::string> glib;
    };
    const row rows[] = {
        {"the name; the localized one kept", app, {"app", "--name", "Renamed"}, 0,
         "Name: \"App\" \u2192 \"Renamed\"\n", "", app_with("Name=App", "Name=Renamed"),
         {"Name=Renamed", "Name[de]=Anwendung"}},
        {"a comment added after the group's last line, escaped", app, {"app", "--comment", "Says\thi\nthere"}, 0,
         "Comment: (none) \u2192 \"Says\\thi\\nthere\"\n", "",
         app_with("Actions=new;", "Actions=new;\nComment=Says\\thi\\nthere"), {"Comment=Says\\thi\\nthere"}},
        {"the command quoted as add quotes it, a relative program made absolute", app,
         {"app", "--", "bin/app", "two words", "100%", "a\u00a0b", "$5"}, 0,
         "Exec: \"/usr/bin/app --quiet\" \u2192 \"@CWD@/bin/app \"two words\" 100%% \"a\u00a0b\" \"\\\\$5\"\"\n",
         relative_note, app_with("Exec=/usr/bin/app --quiet", "Exec=@CWD@/bin/app \"two words\" 100%% \"a\u00a0b\" \"\\\\$5\""),
         {"argv=@CWD@/bin/app", "argv=two words", "argv=100%", "argv=a\u00a0b", "argv=$5"}},
        {"a shell's own words are the shell's", app, {"app", "--", "sh", "-c", "backup && echo ~ > $HOME/log"}, 0,
         "Exec: \"/usr/bin/app --quiet\" \u2192 \"sh -c \"backup && echo ~ > \\\\$HOME/log\"\"\n", "",
         app_with("Exec=/usr/bin/app --quiet", "Exec=sh -c \"backup && echo ~ > \\\\$HOME/log\""),
         {"argv=sh", "argv=-c", "argv=backup && echo ~ > $HOME/log"}},
        {"a delay", app, {"app", "--delay", "010"}, 0, "X-GNOME-Autostart-Delay: (none) \u2192 \"10\"\n", "",
         app_with("Actions=new;", "Actions=new;\nX-GNOME-Autostart-Delay=10"), {"X-GNOME-Autostart-Delay=10"}},
        {"one desktop list replaces the other", app_with("Actions=new;", "Actions=new;\nNotShowIn=KDE;"),
         {"app", "--only-in", "GNOME", "--only-in=XFCE"}, 0,
         "OnlyShowIn: (none) \u2192 \"GNOME;XFCE;\"\nNotShowIn: \"KDE;\" \u2192 (none)\n", "",
         app_with("Actions=new;", "Actions=new;\nOnlyShowIn=GNOME;XFCE;"), {"OnlyShowIn=GNOME;XFCE;", "NotShowIn!"}},
        {"'' removes a list, 0 the delay",
         app_with("Actions=new;", "Actions=new;\nOnlyShowIn=GNOME;\nX-GNOME-Autostart-Delay=5"),
         {"app", "--only-in=", "--delay", "0", "--comment", ""}, 0,
         "X-GNOME-Autostart-Delay: \"5\" \u2192 (none)\nOnlyShowIn: \"GNOME;\" \u2192 (none)\n", "", app,
         {"OnlyShowIn!", "X-GNOME-Autostart-Delay!", "Comment!"}},
        /* A TryExec of the old program follows the command; one of another
         * program stays, said when it is not found. */
        {"TryExec of the old program names the new one", app_with("Exec=/usr/bin/app --quiet",
                                                                   "TryExec=/usr/bin/app\nExec=/usr/bin/app --quiet"),
         {"app", "--", "/usr/bin/other", "--fast"}, 0,
         "Exec: \"/usr/bin/app --quiet\" \u2192 \"/usr/bin/other --fast\"\nTryExec: \"/usr/bin/app\" \u2192 \"/usr/bin/other\"\n",
         "", app_with("Exec=/usr/bin/app --quiet", "TryExec=/usr/bin/other\nExec=/usr/bin/other --fast"),
         {"TryExec=/usr/bin/other", "argv=/usr/bin/other", "argv=--fast"}},
        {"TryExec of the old program's name goes for a program with a blank",
         app_with("Exec=/usr/bin/app --quiet", "TryExec=app\nExec=/usr/bin/app --quiet"),
         {"app", "--", "/opt/my apps/app"}, 0,
         "Exec: \"/usr/bin/app --quiet\" \u2192 \"\"/opt/my apps/app\"\"\nTryExec: \"app\" \u2192 (none)\n", "",
         app_with("Exec=/usr/bin/app --quiet", "Exec=\"/opt/my apps/app\""), {"TryExec!", "argv=/opt/my apps/app"}},
        {"TryExec of another program stays", app_with("Exec=/usr/bin/app --quiet",
                                                      "TryExec=/nonexistent/helperd\nExec=/usr/bin/app --quiet"),
         {"app", "--", "/usr/bin/other"}, 0, "Exec: \"/usr/bin/app --quiet\" \u2192 \"/usr/bin/other\"\n",
         "bolvi: TryExec=/nonexistent/helperd is kept, as it names no program of the old command; it is not found, "
         "and no desktop starts the entry until it is\n",
         app_with("Exec=/usr/bin/app --quiet", "TryExec=/nonexistent/helperd\nExec=/usr/bin/other"),
         {"TryExec=/nonexistent/helperd"}},
        {"nothing said, and nothing written, when nothing changes", app, {"app", "--name", "App", "--not-in="}, 0, "",
         "", "", {"Name=App"}},
        {"line breaks kept, a spelling with blanks written anew",
         "[Desktop Entry]\r\nType=Application\r\nName = App\r\nExec=app\r\n", {"app", "--name", "New", "-q"}, 0, "",
         "", "[Desktop Entry]\r\nType=Application\r\nName=New\r\nExec=app\r\n", {"Name=New"}},
        /* What only a shell would understand. */
        {"&&", app, {"app", "--", "backup", "&&", "echo", "done"}, 2, "",
         "bolvi: set: '&&' joins commands in a shell, and no starter runs the command through one; to run it "
         "through a shell: bolvi set app -- sh -c 'backup && echo done'",
         "", {"Exec=/usr/bin/app --quiet"}},
        {"a whole line in one word", app, {"app", "--", "backup | tee log"}, 2, "",
         "bolvi: set: 'backup | tee log' is a whole shell command line in one word, and no starter runs the command "
         "through one; to run it through a shell: bolvi set app -- sh -c 'backup | tee log'",
         "", {"Exec=/usr/bin/app --quiet"}},
        {";", app, {"app", "--", "a", ";", "b"}, 2, "",
         "bolvi: set: ';' joins commands in a shell, and no starter runs the command through one; to run it through "
         "a shell: bolvi set app -- sh -c 'a ; b'",
         "", {}},
        {">", app, {"app", "--", "backup", ">", "log"}, 2, "",
         "bolvi: set: '>' is a shell's redirection, and no starter runs the command through one; to run it through "
         "a shell: bolvi set app -- sh -c 'backup > log'",
         "", {}},
        {"2>", app, {"app", "--", "backup", "2>/dev/null"}, 2, "",
         "bolvi: set: '2>/dev/null' is a shell's redirection, and no starter runs the command through one; to run "
         "it through a shell: bolvi set app -- sh -c 'backup 2>/dev/null'",
         "", {}},
        {"<", app, {"app", "--", "backup", "<in"}, 2, "",
         "bolvi: set: '<in' is a shell's redirection, and no starter runs the command through one; to run it "
         "through a shell: bolvi set app -- sh -c 'backup <in'",
         "", {}},
        {"~", app, {"app", "--", "~/bin/backup"}, 2, "",
         "bolvi: set: '~/bin/backup' begins with '~', which only a shell reads as a home folder, and no starter "
         "runs the command through one; to run it through a shell: bolvi set app -- sh -c '~/bin/backup'",
         "", {}},
        {"$VAR", app, {"app", "--", "backup", "$HOME/x"}, 2, "",
         "bolvi: set: '$HOME/x' holds '$', which only a shell fills in, and no starter runs the command through "
         "one; to run it through a shell: bolvi set app -- sh -c 'backup $HOME/x'",
         "", {}},
        {"backquotes", app, {"app", "--", "echo", "`date`"}, 2, "",
         "bolvi: set: '`date`' holds '`', which only a shell runs, and no starter runs the command through one; to "
         "run it through a shell: bolvi set app -- sh -c 'echo `date`'",
         "", {}},
        /* What no reader takes back as given. */
        {"a name that is not UTF-8", app, {"app", "--name", "caf\xe9"}, 2, "",
         "bolvi: set: --name is not valid UTF-8, and a desktop would read no value: 'caf?'", "", {"Name=App"}},
        {"a control character", app, {"app", "--comment", "a\x1b[31mb"}, 2, "",
         "bolvi: set: --comment holds the control character U+001B, which no entry can hold: 'a?[31mb'", "", {}},
        {"DEL in an argument", app, {"app", "--", "app", "x\x7f"}, 2, "",
         "bolvi: set: the command's argument 1 holds the control character U+007F, which no entry can hold: 'x?'",
         "", {}},
        {"a C1 control", app, {"app", "--", "app\xc2\x9b"}, 2, "",
         "bolvi: set: the program holds the control character U+009B, which no entry can hold: 'app?'", "", {}},
        {"an empty --not-in among others", app, {"app", "--not-in", "KDE", "--not-in="}, 2, "",
         "bolvi: set: --not-in takes a desktop's name, without ';' (or, alone, '' to remove the list), not ''", "",
         {}},
        {"a missing entry", app, {"nothing", "--name", "X"}, 1, "",
         "bolvi: nothing: no entry has this id, name or file name (see 'bolvi list')\n", "", {}},
    };
    bt::in_private_etc([&] {
        user_dirs u;
        const std::string cwd = u.tmp / "work", path = u.autostart + "/app.desktop";
        bt::make_dirs(cwd);
        ASSERT_EQ(chdir(cwd.c_str()), 0);
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            bt::write_file(path, r.before);
            /* A file the validator takes must stay one it takes. */
            const bool valid_before = validator_here() && validator_says(path).empty();
            const auto system_before = tree_of("/etc/xdg/autostart");
            std::vector<std::string> args{"set"};
            args.insert(args.end(), r.args.begin(), r.args.end());
            run_result res = run(args);
            EXPECT_EQ(res.status, r.status);
            EXPECT_EQ(res.out, in_cwd(r.out, cwd));
            if (r.status == 2) {
                EXPECT_EQ(res.err.substr(0, res.err.find('\n')), r.err);
                EXPECT_NE(res.err.find("\nTry 'bolvi help set'"), std::string::npos) << res.err;
            } else {
                EXPECT_EQ(res.err, in_cwd(r.err, cwd));
            }
            const std::string after = r.after.empty() ? r.before : in_cwd(r.after, cwd);
            EXPECT_EQ(bt::read_file(path), after);
            EXPECT_EQ(bt::list_dir(u.autostart), std::vector<std::string>{"app.desktop"});
            EXPECT_EQ(tree_of("/etc/xdg/autostart"), system_before);
            if (valid_before) {
                EXPECT_EQ(validator_says(path), "");
            }
            if (glib_reader_here() && !r.glib.empty()) {
                std::vector<std::string> want;
                for (const std::string &line : r.glib)
                    want.push_back(in_cwd(line, cwd));
                EXPECT_EQ(glib_reads(path, keys_of(want)), want);
            }
        }
    });
    const std::string missing = readers_missing();
    if (!missing.empty())
        GTEST_SKIP() << "not checked here:" << missing;
}

/* Where the change is made: a user's entry with its owner's rights, a link
 * replaced by a file and its target untouched; a system entry in the
 * user's copy with --user (made only when something changes), or in its own
 * file for every user, which needs the rights to write it. */
TEST(BolviSet, UserCopiesLinksAndSystemFiles)
{
    bt::in_private_etc([] {
        user_dirs u;
        const std::string sys = "/etc/xdg/autostart/sys.desktop", other = "/etc/xdg/autostart/other.desktop";
        const std::string sys_text = desktop("Sys", "sys"), other_text = desktop("Other", "other");
        bt::write_file(sys, sys_text);
        bt::write_file(other, other_text);
        const std::string copy = u.autostart + "/sys.desktop";

        /* --user: a copy, then the copy itself. */
        expect_run({"set", "--user", "Sys", "--name", "Mine"}, 0,
                   "Made your copy of \"Sys\": " + copy + " (" + bt::id_of(copy) + ")\nName: \"Sys\" \u2192 \"Mine\"\n",
                   "");
        EXPECT_EQ(bt::read_file(copy), desktop("Mine", "sys"));
        expect_run({"set", "--user", "sys", "--comment", "c"}, 0, "Comment: (none) \u2192 \"c\"\n", "");
        EXPECT_EQ(bt::read_file(copy), desktop("Mine", "sys") + "Comment=c\n");
        /* Reached by the system entry's id, --user changes the copy. */
        expect_run({"set", "--user", bt::id_of(sys), "--comment", "d"}, 0, "Comment: \"c\" \u2192 \"d\"\n", "");
        EXPECT_EQ(bt::read_file(sys), sys_text);
        if (glib_reader_here()) {
            EXPECT_EQ(glib_reads(copy, {"Name", "Comment"}), (std::vector<std::string>{"Name=Mine", "Comment=d"}));
        }
        if (validator_here()) {
            EXPECT_EQ(validator_says(copy), "");
        }
        /* Nothing to change: no copy is made, nor the directory for one. */
        expect_run({"set", "--user", "Other", "--name", "Other"}, 0, "", "");
        EXPECT_FALSE(bt::exists(u.autostart + "/other.desktop"));
        {
            user_dirs fresh;
            bt::remove_tree(fresh.autostart);
            expect_run({"set", "--user", "Other", "--name", "Other"}, 0, "", "");
            EXPECT_FALSE(bt::exists(fresh.autostart));
        }

        /* A link is replaced by a file; its target is never written. */
        const std::string target = u.tmp / "target.desktop", link = u.autostart + "/link.desktop";
        bt::write_file(target, desktop("Linked", "linked"));
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        expect_run({"set", "Linked", "--name", "Mine too"}, 0, "Name: \"Linked\" \u2192 \"Mine too\"\n", "");
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(bt::read_file(link), desktop("Mine too", "linked"));
        EXPECT_EQ(bt::read_file(target), desktop("Linked", "linked"));

        /* The system's own file: root changes it for every user and is told
         * so; a user who may not write it is shown --user. */
        if (geteuid() == 0) {
            expect_run({"set", "Other", "--name", "Everyone's"}, 0, "Name: \"Other\" \u2192 \"Everyone's\"\n",
                       "bolvi: \"Other\" is a system entry: this changes it for every user\n");
            EXPECT_EQ(bt::read_file(other), desktop("Everyone's", "other"));
        } else {
            ASSERT_EQ(chmod(other.c_str(), 0444), 0);
            expect_run({"set", "Other", "--name", "Everyone's"}, 1, "",
                       "bolvi: cannot write '" + other + "': Permission denied\n"
                       "bolvi: to change it for yourself alone, give --user: bolvi set --user Other ...\n");
            EXPECT_EQ(bt::read_file(other), other_text);
        }
    });
}

/* Another program saves the file while set writes it, in place or by a
 * rename, after set read it: set reads it again and makes its change on
 * that save, which is kept. */
TEST(BolviSet, AnotherProgramsSaveIsKept)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime must come first, before the library preloaded into the tool";
#else
    bt::in_private_etc([] {
        user_dirs u;
        const std::string path = u.autostart + "/app.desktop";
        const std::string saved = app_with("Actions=new;", "Actions=new;\nKeywords=saved;by;another;");
        bt::ScopedEnv preload("LD_PRELOAD", BOLVI_SAVE_MEANWHILE);
        bt::ScopedEnv save_path("BOLVI_SAVE_PATH", path.c_str());
        bt::ScopedEnv save_text("BOLVI_SAVE_TEXT", saved.c_str());
        for (const char *how : {"in-place", "rename"}) {
            SCOPED_TRACE(how);
            bt::ScopedEnv save_how("BOLVI_SAVE_HOW", how);
            bt::write_file(path, app);
            expect_run({"set", "app", "--name", "Renamed"}, 0, "Name: \"App\" \u2192 \"Renamed\"\n", "");
            std::string want = saved;
            want.replace(want.find("Name=App\n"), 9, "Name=Renamed\n");
            EXPECT_EQ(bt::read_file(path), want);
            EXPECT_EQ(bt::list_dir(u.autostart), std::vector<std::string>{"app.desktop"});
        }
    });
#endif
}

/* On a read-only file system nothing is written and nothing is left
 * behind: a user's entry, a copy for --user, a new entry of add's. */
TEST(BolviSet, ReadOnlyFileSystem)
{
    bt::in_private_etc(
        [] {
            user_dirs u;
            const std::string path = u.autostart + "/app.desktop";
            bt::write_file(path, app);
            bt::write_file("/etc/xdg/autostart/sys.desktop", desktop("Sys", "sys"));
            ASSERT_EQ(mount(u.autostart.c_str(), u.autostart.c_str(), nullptr, MS_BIND, nullptr), 0)
                << strerror(errno);
            ASSERT_EQ(mount(nullptr, u.autostart.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                << strerror(errno);
            const auto user_before = tree_of(u.config), system_before = tree_of("/etc/xdg/autostart");
            struct {
                std::vector<std::string> args;
                std::string err;
            } rows[] = {
                {{"set", "app", "--name", "X"}, "bolvi: cannot write '" + path + "': Read-only file system\n"},
                {{"set", "--user", "Sys", "--name", "X"},
                 "bolvi: cannot create a file in '" + u.autostart + "': Read-only file system\n"},
                {{"add", "/usr/bin/prog"},
                 "bolvi: cannot create a file in '" + u.autostart + "': Read-only file system\n"},
            };
            for (const auto &r : rows) {
                SCOPED_TRACE(command_line(r.args));
                expect_run(r.args, 1, "", r.err);
                EXPECT_EQ(tree_of(u.config), user_before);
                EXPECT_EQ(tree_of("/etc/xdg/autostart"), system_before);
            }
            EXPECT_EQ(umount2(u.autostart.c_str(), 0), 0);
        },
        bt::Rights::mount);
}
