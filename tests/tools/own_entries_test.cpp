/* SPDX-License-Identifier: MIT */
/*
 * The user's own entries through the tool: add writes a new one, never in
 * place of anything; remove deletes one of the user's own, revert the
 * user's copy of a system entry; neither touches a system file, a link or
 * anything outside the user's directory.
 */
#include "support/fixture.h"
#include "tool_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

/* The file add makes: named for the command, a number added while the
 * name (in any case) is taken, what the options say, and its id; a
 * program given by a relative path written absolute, against the current
 * directory (@CWD@), and said so. */
TEST(BolviAdd, TheFileItWrites)
{
    struct {
        std::vector<std::string> args;
        std::string file; /* in the user directory */
        std::string text;
        std::string err;  /* what is said of a relative program */
    } cases[] = {
        {{"--", "/usr/bin/foo-bar"}, "foo-bar.desktop",
         "[Desktop Entry]\nType=Application\nName=foo-bar\nExec=/usr/bin/foo-bar\n", ""},
        {{"/usr/bin/foo-bar"}, "foo-bar-2.desktop",
         "[Desktop Entry]\nType=Application\nName=foo-bar\nExec=/usr/bin/foo-bar\n", ""},
        /* Case.desktop is there: case.desktop would share its id. */
        {{"case"}, "case-2.desktop", "[Desktop Entry]\nType=Application\nName=case\nExec=case\n", ""},
        /* A dangling link holds its name. */
        {{"taken"}, "taken-2.desktop", "[Desktop Entry]\nType=Application\nName=taken\nExec=taken\n", ""},
        {{"--name", "My App", "--comment", "Says hi\nthere", "--only-in", "GNOME", "--only-in=KDE", "prog", "a b"},
         "prog.desktop",
         "[Desktop Entry]\nType=Application\nName=My App\nComment=Says hi\\nthere\nExec=prog \"a b\"\n"
         "OnlyShowIn=GNOME;KDE;\n", ""},
        /* From the command on, every word is the command's. */
        {{"sh", "--name", "x", "-c", "echo"}, "sh.desktop",
         "[Desktop Entry]\nType=Application\nName=sh\nExec=sh --name x -c echo\n", ""},
        {{"--name= leading", "./.hidden tool"}, "hidden-tool.desktop",
         "[Desktop Entry]\nType=Application\nName=\\sleading\nExec=\"@CWD@/.hidden tool\"\n",
         "bolvi: add: the program './.hidden tool' is written as '@CWD@/.hidden tool': at login a relative path "
         "would be looked for from the session's own folder\n"},
        {{"/opt/日本/ツール"}, "ツール.desktop", "[Desktop Entry]\nType=Application\nName=ツール\nExec=/opt/日本/ツール\n", ""},
        {{"dir/"}, "entry.desktop", "[Desktop Entry]\nType=Application\nName=dir/\nExec=@CWD@/dir/\n",
         "bolvi: add: the program 'dir/' is written as '@CWD@/dir/': at login a relative path would be looked for "
         "from the session's own folder\n"},
        {{"bin/backup.sh", "--all"}, "backup.sh.desktop",
         "[Desktop Entry]\nType=Application\nName=backup.sh\nExec=@CWD@/bin/backup.sh --all\n",
         "bolvi: add: the program 'bin/backup.sh' is written as '@CWD@/bin/backup.sh': at login a relative path "
         "would be looked for from the session's own folder\n"},
        {{"././backup.sh"}, "backup.sh-2.desktop", "[Desktop Entry]\nType=Application\nName=backup.sh\nExec=@CWD@/backup.sh\n",
         "bolvi: add: the program '././backup.sh' is written as '@CWD@/backup.sh': at login a relative path would be "
         "looked for from the session's own folder\n"},
        /* Spaces beyond ASCII are quoted: some readers part words there. */
        {{"nb", "a\u00a0b", "c\u2009d", "e\u3000f", "g\u202fh", "plain\u00e9"}, "nb.desktop",
         "[Desktop Entry]\nType=Application\nName=nb\nExec=nb \"a\u00a0b\" \"c\u2009d\" \"e\u3000f\" \"g\u202fh\" "
         "plain\u00e9\n", ""},
    };
    auto in_cwd = [](std::string s, const std::string &cwd) {
        for (size_t at; (at = s.find("@CWD@")) != std::string::npos;)
            s.replace(at, 5, cwd);
        return s;
    };
    bt::in_private_etc([&] {
        user_dirs u;
        const std::string cwd = u.tmp / "work";
        bt::make_dirs(cwd);
        ASSERT_EQ(chdir(cwd.c_str()), 0);
        bt::write_file(u.autostart + "/Case.desktop", desktop("Case", "case"));
        ASSERT_EQ(symlink("nowhere", (u.autostart + "/taken.desktop").c_str()), 0);
        for (const auto &c : cases) {
            std::vector<std::string> args{"add"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            SCOPED_TRACE(c.file);
            const mode_t was = umask(022);
            run_result r = run(args);
            (void)umask(was);
            const std::string path = u.autostart + "/" + c.file;
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, in_cwd(c.err, cwd));
            EXPECT_EQ(r.out, bt::id_of(path) + "\n");
            EXPECT_EQ(bt::read_file(path), in_cwd(c.text, cwd));
            struct stat st;
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_TRUE(listed_enabled(path));
            /* Every file add writes is one the readers take whole. */
            if (validator_here()) {
                EXPECT_EQ(validator_says(path), "");
            }
            if (glib_reader_here()) {
                const std::vector<std::string> reads = glib_reads(path, {"Name", "Exec"});
                ASSERT_EQ(reads.size(), 2u);
                EXPECT_EQ(reads[0].rfind("Name=", 0), 0u) << reads[0];
                EXPECT_EQ(reads[1].rfind("Exec=", 0), 0u) << reads[1];
            }
        }
        char target[16] = {};
        EXPECT_EQ(readlink((u.autostart + "/taken.desktop").c_str(), target, sizeof target - 1), 7);
        EXPECT_EQ(bt::read_file(u.autostart + "/Case.desktop"), desktop("Case", "case"));
        /* A user directory that is not there yet is made, for its owner alone. */
        bt::remove_tree(u.autostart);
        run_result r = run({"add", "first"});
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st;
        ASSERT_EQ(stat(u.autostart.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(r.out, bt::id_of(u.autostart + "/first.desktop") + "\n");
    });
}

/* What add refuses, each with an error that says why, leaving every file
 * as it was: text no reader takes back as given (GLib would read no Exec
 * from a value that is not UTF-8), and a file name that a system entry has,
 * which an entry of the user's would silently take the place of. With
 * --override, that name is written all the same. */
TEST(BolviAdd, RefusedWithEveryFileAsItWas)
{
    const std::string nm = "/etc/xdg/autostart/nm-applet.desktop";
    struct {
        std::vector<std::string> args; /* after "add" */
        int status;
        std::string err; /* for a usage error (2), its first line */
    } rows[] = {
        {{"/usr/bin/prog", "caf\xe9"}, 2,
         "bolvi: add: the command's argument 1 is not valid UTF-8, and a desktop would read no value: 'caf?'"},
        {{"/usr/bin/pr\xc0\xafg"}, 2, "bolvi: add: the program is not valid UTF-8, and a desktop would read no value: '/usr/bin/pr??g'"},
        {{"--name", "\xff", "prog"}, 2, "bolvi: add: --name is not valid UTF-8, and a desktop would read no value: '?'"},
        {{"--comment", "bell\x07", "prog"}, 2,
         "bolvi: add: --comment holds the control character U+0007, which no entry can hold: 'bell?'"},
        {{"--name", "a\x7f", "prog"}, 2,
         "bolvi: add: --name holds the control character U+007F, which no entry can hold: 'a?'"},
        {{"prog", "next\xc2\x85line"}, 2,
         "bolvi: add: the command's argument 1 holds the control character U+0085, which no entry can hold: "
         "'next?line'"},
        {{"prog", "nul\x01"}, 2,
         "bolvi: add: the command's argument 1 holds the control character U+0001, which no entry can hold: 'nul?'"},
        {{"--only-in", "GNOME\x1b", "prog"}, 2,
         "bolvi: add: --only-in holds the control character U+001B, which no entry can hold: 'GNOME?'"},
        {{"--", "/usr/bin/nm-applet", "--debug"}, 1,
         "bolvi: add: 'nm-applet.desktop' is the file name of the system entry \"Network\" (" + nm +
             "): an entry of yours by that name would take its place for you; nothing is added. To change that "
             "entry for yourself: bolvi set --user nm-applet ...; to add yours in its place all the same: bolvi add "
             "--override ...\n"},
    };
    bt::in_private_etc([&] {
        user_dirs u;
        bt::write_file(nm, desktop("Network", "nm-applet"));
        bt::write_file(u.autostart + "/mine.desktop", desktop("Mine", "mine"));
        const auto user_before = tree_of(u.config), system_before = tree_of("/etc/xdg/autostart");
        for (const auto &r : rows) {
            std::vector<std::string> args{"add"};
            args.insert(args.end(), r.args.begin(), r.args.end());
            SCOPED_TRACE(command_line(args));
            run_result res = run(args);
            EXPECT_EQ(res.status, r.status);
            EXPECT_EQ(res.out, "");
            if (r.status == 2) {
                EXPECT_EQ(res.err.substr(0, res.err.find('\n')), r.err);
            } else {
                EXPECT_EQ(res.err, r.err);
            }
            EXPECT_EQ(tree_of(u.config), user_before);
            EXPECT_EQ(tree_of("/etc/xdg/autostart"), system_before);
        }
        /* --override: the user's file in the system entry's place, which
         * revert (not remove) then takes away again. */
        const std::string mine = u.autostart + "/nm-applet.desktop";
        run_result r = run({"add", "--override", "--", "/usr/bin/nm-applet", "--debug"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, bt::id_of(mine) + "\n");
        EXPECT_EQ(bt::read_file(mine),
                  "[Desktop Entry]\nType=Application\nName=nm-applet\nExec=/usr/bin/nm-applet --debug\n");
        EXPECT_EQ(run({"is-enabled", bt::id_of(nm)}).out, "overridden\n");
        expect_run({"revert", "nm-applet"}, 0,
                   "Reverted \"nm-applet\": the system entry " + nm + " is in force again (" + bt::id_of(nm) + ")\n",
                   "");
        EXPECT_EQ(tree_of("/etc/xdg/autostart"), system_before);
    });
}

/* Where the folder the user directory starts from is missing, nobody can
 * say whose the new folders would be: root refuses rather than make them
 * its own, and writes nowhere else instead; an ordinary user makes them. */
TEST(BolviAdd, MissingConfigFolder)
{
    bt::in_private_etc([&] {
        user_dirs u;
        bt::remove_tree(u.config);
        const std::vector<std::string> system_before = bt::list_dir("/etc/xdg/autostart");
        run_result r = run({"add", "first"});
        EXPECT_EQ(bt::list_dir("/etc/xdg/autostart"), system_before);
        if (geteuid() == 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "bolvi: cannot add an entry in '" + u.autostart +
                                 "': the folder it starts from does not exist, so no owner's rights can be taken "
                                 "on\n");
            EXPECT_FALSE(bt::exists(u.config));
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, bt::id_of(u.autostart + "/first.desktop") + "\n");
        }
    });
}

/* With no user directory at all (no XDG_CONFIG_HOME, no absolute HOME and
 * a password entry without a home), add refuses and leaves the system
 * directory alone, though root could write there. */
TEST(BolviAdd, NoUserDirectory)
{
    BT_NEEDS_ROOT("to give root's password entry no home in the private /etc");
    bt::in_private_etc([&] {
        std::string passwd = bt::read_file("/etc/passwd");
        const size_t at = passwd.rfind("root:", 0);
        ASSERT_EQ(at, 0u) << "root is not the first entry of /etc/passwd";
        /* name:password:uid:gid:gecos:home:shell */
        size_t field = 0, home = 0;
        for (int i = 0; i < 5; i++)
            field = passwd.find(':', field) + 1;
        home = passwd.find(':', field);
        passwd.replace(field, home - field, "");
        bt::write_file("/etc/passwd", passwd);
        bt::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        bt::ScopedEnv home_env("HOME", nullptr);
        const std::vector<std::string> system_before = bt::list_dir("/etc/xdg/autostart");
        run_result r = run({"add", "first"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "bolvi: there is no user autostart directory (neither XDG_CONFIG_HOME nor a home)\n");
        EXPECT_EQ(bt::list_dir("/etc/xdg/autostart"), system_before);
    });
}

/* remove and revert on each kind of entry: the user's own, the user's copy
 * of a system entry, a system entry, a link; system files never change. */
TEST(BolviRemove, RemoveAndRevert)
{
    bt::in_private_etc([] {
        user_dirs u;
        const std::string mine = u.autostart + "/mine.desktop", copy = u.autostart + "/nm.desktop";
        const std::string link = u.autostart + "/link.desktop";
        const std::string system_nm = "/etc/xdg/autostart/nm.desktop", sys = "/etc/xdg/autostart/sys.desktop";
        bt::write_file(mine, desktop("Mine", "mine"));
        bt::write_file(copy, desktop("Network", "nm-applet", "true"));
        bt::write_file(system_nm, desktop("Network", "nm-applet"));
        bt::write_file(sys, desktop("Sys", "sys"));
        const std::string linked = "/etc/xdg/autostart/linked.desktop";
        bt::write_file(linked, desktop("Linked", "linked"));
        ASSERT_EQ(symlink(linked.c_str(), link.c_str()), 0);
        bt::make_dirs(u.autostart + "/dir.desktop");
        auto id = [](const std::string &p) { return bt::id_of(p); };
        const std::string disable_hint = "; to keep it from starting for you: bolvi disable --user ";
        struct {
            std::vector<std::string> args;
            int status;
            std::string out, err;
            std::vector<std::string> left; /* the user directory after */
        } steps[] = {
            {{"remove", "Sys"}, 1, "", "bolvi: Sys: \"Sys\" is a system entry: it is not deleted" + disable_hint + "Sys\n",
             {"dir.desktop", "link.desktop", "mine.desktop", "nm.desktop"}},
            {{"remove", "Network"}, 1, "",
             "bolvi: Network: \"Network\" is your copy of a system entry: 'bolvi revert' deletes it\n",
             {"dir.desktop", "link.desktop", "mine.desktop", "nm.desktop"}},
            {{"remove", id(link)}, 1, "",
             "bolvi: " + id(link) + ": '" + link + "' is a symbolic link, not a file of your own; nothing is deleted\n",
             {"dir.desktop", "link.desktop", "mine.desktop", "nm.desktop"}},
            {{"remove", "dir.desktop"}, 1, "",
             "bolvi: dir.desktop: no entry has this id, name or file name (see 'bolvi list')\n",
             {"dir.desktop", "link.desktop", "mine.desktop", "nm.desktop"}},
            {{"revert", "Mine"}, 1, "",
             "bolvi: Mine: \"Mine\" is your own entry, no copy of a system entry: 'bolvi remove' deletes it\n",
             {"dir.desktop", "link.desktop", "mine.desktop", "nm.desktop"}},
            {{"revert", "sys"}, 1, "", "bolvi: sys: \"Sys\" is a system entry with no copy of yours" + disable_hint + "sys\n",
             {"dir.desktop", "link.desktop", "mine.desktop", "nm.desktop"}},
            {{"remove", "Mine"}, 0, "Removed \"Mine\" (" + mine + ")\n", "",
             {"dir.desktop", "link.desktop", "nm.desktop"}},
            /* The system entry's id names its copy too. */
            {{"revert", id(system_nm)}, 0,
             "Reverted \"Network\": the system entry " + system_nm + " is in force again (" + id(system_nm) + ")\n", "",
             {"dir.desktop", "link.desktop"}},
        };
        for (const auto &s : steps) {
            SCOPED_TRACE(command_line(s.args));
            expect_run(s.args, s.status, s.out, s.err);
            EXPECT_EQ(bt::list_dir(u.autostart), s.left);
        }
        /* The system's entry is in force again, as it was. */
        EXPECT_EQ(run({"is-enabled", "Network"}).out, "enabled\n");
        EXPECT_EQ(bt::read_file(system_nm), desktop("Network", "nm-applet"));
        EXPECT_EQ(bt::read_file(sys), desktop("Sys", "sys"));
        EXPECT_EQ(bt::read_file(linked), desktop("Linked", "linked"));
        /* -q: nothing said on success. */
        bt::write_file(mine, desktop("Mine", "mine"));
        run_result r = run({"remove", "-q", "mine"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(bt::exists(mine));
    });
}

/* Root working for a user adds and removes as that user: the new file is
 * the user's, and what the user could not delete is not deleted. */
TEST(BolviRemove, RootWorksAsTheUser)
{
    BT_NEEDS_ROOT("to give the user directory to nobody");
    bt::in_private_etc([] {
        nobodys_dirs u;
        const std::string &autostart = u.autostart;
        run_result r = run({"add", "prog"});
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st;
        ASSERT_EQ(stat((autostart + "/prog.desktop").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, bt::nobody_uid);
        /* A file the user may not delete: its directory is root's. */
        ASSERT_EQ(chown(autostart.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(autostart.c_str(), 0755), 0);
        r = run({"remove", "prog"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot delete '" + autostart + "/prog.desktop' as user "), std::string::npos) << r.err;
        EXPECT_TRUE(bt::exists(autostart + "/prog.desktop"));
    });
}
