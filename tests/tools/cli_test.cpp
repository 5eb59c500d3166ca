/* SPDX-License-Identifier: MIT */
/*
 * The bolvi command end to end: the built tool is run as a program, on
 * entries written into a temporary user directory and, inside a private
 * /etc, into the system directories.
 */
#include <bolvi.h>

#include "support/fixture.h"
#include "tool_run.h"

#include <yyjson.h>

#include <clocale>
#include <cwchar>
#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

/* Runs the tool with its standard output on a terminal of `cols` columns
 * (0: a terminal that reports no width), COLUMNS set to `columns` or unset,
 * TERM set to `term` or unset. */
run_result run_on_terminal(std::vector<std::string> args, unsigned short cols, const char *columns = nullptr,
                           const char *term = "xterm-256color")
{
    int master = -1, slave = -1;
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = cols;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "openpty: " << strerror(errno);
        return {-1, "", ""};
    }
    std::vector<char *> argv = tool_argv(args);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        if (dup2(slave, 1) < 0)
            _exit(126);
        if (columns)
            setenv("COLUMNS", columns, 1);
        else
            unsetenv("COLUMNS");
        if (term)
            setenv("TERM", term, 1);
        else
            unsetenv("TERM");
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(master);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    /* The terminal turns each line feed into CR LF. */
    std::string lines;
    for (char c : out)
        if (c != '\r')
            lines += c;
    return {exit_status(wstatus), lines, ""};
}

/* The cells a line takes on a terminal, colour escapes left out. */
size_t cells(const std::string &line)
{
    std::string plain;
    for (size_t i = 0; i < line.size(); i++) {
        // Skips from the escape to the "m" that ends a colour sequence; the loop's own increment
        // then steps over the "m". From "\x1b[32mon\x1b[0m" only "on" is left, two cells. A
        // sequence without an "m" swallows the rest of the line.
        if (line[i] == '\x1b') {
            while (i < line.size() && line[i] != 'm')
                i++;
            continue;
        }
        plain += line[i];
    }
    // mbrtowc and wcwidth both go by LC_CTYPE. In the "C" locale a program starts in, the
    // multibyte names would not decode.
    setlocale(LC_CTYPE, "C.UTF-8");
    std::mbstate_t st{};
    size_t w = 0;
    const char *p = plain.data(), *end = p + plain.size();
    while (p < end) {
        wchar_t wc;
        size_t n = mbrtowc(&wc, p, static_cast<size_t>(end - p), &st);
        // mbrtowc answers with huge values for an invalid or cut-off sequence, both larger than
        // what is left, and with 0 for a null character. SIZE_MAX makes any "at most 80 cells"
        // check fail, so a name cut in the middle of a character is caught too.
        if (n == 0 || n > static_cast<size_t>(end - p))
            return SIZE_MAX;
        // wcwidth gives 2 for a wide character, 0 for a combining one and -1 for one that can't be
        // printed; the last two add nothing. "日本語" comes to 6 and "Cafe" with its combining accent
        // to 4.
        int cw = wcwidth(wc);
        w += cw > 0 ? static_cast<size_t>(cw) : 0;
        p += n;
    }
    return w;
}

}

/* Layouts of the listing, not on a terminal: the user's entries first, then
 * by name in any case; a user's file of a system entry's name overrides it;
 * wide characters take two cells, combining ones none; and the filters. */
TEST(BolviList, LayoutsAndFilters)
{
    bt::in_private_etc([] {
        user_dirs u;
        bt::make_dirs("/etc/autostart");
        std::string user_nm = u.autostart + "/nm-applet.desktop", mail = u.autostart + "/mail.desktop";
        std::string system_nm = "/etc/xdg/autostart/nm-applet.desktop";
        std::string alpha = "/etc/xdg/autostart/zz.desktop", beta = "/etc/xdg/autostart/b.desktop";
        std::string cjk = "/etc/autostart/cjk.desktop", cafe = "/etc/xdg/autostart/cafe.desktop";
        const std::string cafe_name = "Cafe\xcc\x81"; /* a combining accent: four cells */
        bt::write_file(user_nm, desktop("Network", "nm-applet", "true"));
        bt::write_file(mail, desktop("Mail", "mail"));
        bt::write_file(system_nm, desktop("Network", "nm-applet"));
        bt::write_file(alpha, desktop("alpha", "alpha"));
        bt::write_file(beta, desktop("Beta", "beta", "true"));
        bt::write_file(cjk, desktop("日本語", "nihongo"));
        bt::write_file(cafe, desktop(cafe_name, "cafe"));
        auto id = [](const std::string &p) { return bt::id_of(p); };
        programs_on_path programs({"mail", "nm-applet", "alpha", "beta", "cafe", "nihongo"});

        /* The whole table: each column as wide as its widest cell. */
        run_result r = run({"list"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "STATE       NAME     SCOPE   COMMAND    ID                    STARTS\n"
                         "on          Mail     user    mail       " + id(mail) + "  yes\n"
                         "off         Network  user    nm-applet  " + id(user_nm) + "  no: off\n"
                         "on          alpha    system  alpha      " + id(alpha) + "  yes\n"
                         "off         Beta     system  beta       " + id(beta) + "  no: off\n"
                         "on          " + cafe_name + "     system  cafe       " + id(cafe) + "  yes\n"
                         "overridden  Network  system  nm-applet  " + id(system_nm) + "  no: overridden\n"
                         "on          日本語   system  nihongo    " + id(cjk) + "  yes\n");
        EXPECT_EQ(run({"list", "nothing"}).out, "STATE  NAME  SCOPE  COMMAND  ID  STARTS\n");

        /* The filters: the rows left, as "STATE NAME SCOPE ID". */
        struct {
            std::vector<std::string> args;
            std::vector<std::string> rows;
        } cases[] = {
            {{"--no-legend"},
             {"on Mail user " + id(mail), "off Network user " + id(user_nm), "on alpha system " + id(alpha),
              "off Beta system " + id(beta), "on " + cafe_name + " system " + id(cafe),
              "overridden Network system " + id(system_nm),
              "on 日本語 system " + id(cjk)}},
            {{"--enabled"},
             {"on Mail user " + id(mail), "on alpha system " + id(alpha), "on " + cafe_name + " system " + id(cafe),
              "on 日本語 system " + id(cjk)}},
            {{"--disabled"}, {"off Network user " + id(user_nm), "off Beta system " + id(beta)}},
            {{"--starts"},
             {"on Mail user " + id(mail), "on alpha system " + id(alpha), "on " + cafe_name + " system " + id(cafe),
              "on 日本語 system " + id(cjk)}},
            {{"--starts", "--system", "*a*"},
             {"on alpha system " + id(alpha), "on " + cafe_name + " system " + id(cafe)}},
            {{"--enabled", "--disabled", "--user"}, {"on Mail user " + id(mail), "off Network user " + id(user_nm)}},
            {{"--user"}, {"on Mail user " + id(mail), "off Network user " + id(user_nm)}},
            {{"--system", "--disabled"}, {"off Beta system " + id(beta)}},
            {{"NET*"}, {"off Network user " + id(user_nm), "overridden Network system " + id(system_nm)}},
            {{"?eta", "a*"}, {"on alpha system " + id(alpha), "off Beta system " + id(beta)}},
            {{"--system", "*a*"},
             {"on alpha system " + id(alpha), "off Beta system " + id(beta), "on " + cafe_name + " system " + id(cafe)}},
            {{"CAFÉ"}, {}},
            {{"CAFE?"}, {"on " + cafe_name + " system " + id(cafe)}},
            {{"日*"}, {"on 日本語 system " + id(cjk)}},
        };
        for (const auto &c : cases) {
            std::vector<std::string> args{"list"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            std::string trace;
            for (const auto &a : args)
                trace += a + " ";
            SCOPED_TRACE(trace);
            r = run(args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            std::vector<std::string> rows;
            for (const auto &line : lines_of(r.out)) {
                std::istringstream in(line);
                std::string state, name, scope, command, entry_id;
                in >> state >> name >> scope >> command >> entry_id;
                if (state != "STATE")
                    rows.push_back(state + " " + name + " " + scope + " " + entry_id);
            }
            EXPECT_EQ(rows, c.rows);
        }

        /* --json=library is the library's text as it is. */
        char *json = bolvi_list();
        ASSERT_NE(json, nullptr);
        std::string text = json;
        bolvi_free_string(json);
        EXPECT_EQ(run({"list", "--json=library"}).out, text + "\n");

        /* --json: a record per row, in the table's order, the library's five
         * members first with the library's values, the filters applied. */
        yyjson_doc *library = yyjson_read(text.data(), text.size(), 0);
        auto library_object = [&](const char *entry_id) {
            size_t idx, max;
            yyjson_val *obj;
            yyjson_arr_foreach(yyjson_doc_get_root(library), idx, max, obj) {
                if (!strcmp(yyjson_get_str(yyjson_obj_get(obj, "id")), entry_id))
                    return obj;
            }
            return static_cast<yyjson_val *>(nullptr);
        };
        struct {
            std::vector<std::string> args;
            std::vector<std::string> ids;
        } json_cases[] = {
            {{"--json"}, {id(mail), id(user_nm), id(alpha), id(beta), id(cafe), id(system_nm), id(cjk)}},
            {{"--json=pretty", "--system", "NET*"}, {id(system_nm)}},
            {{"--json", "--disabled"}, {id(user_nm), id(beta)}},
        };
        /* The library's five first, then the tool's; the starter, who starts
         * it and the unit came after the reasons, then the whole command. */
        const std::vector<std::string> members = {"id",   "source",        "name",   "command", "enabled",
                                                  "scope", "path", "overridden_by", "switched_for", "starts", "why",
                                                  "starter", "how", "unit", "exec", "delay", "phase"};
        for (const auto &c : json_cases) {
            std::vector<std::string> args{"list"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            SCOPED_TRACE(c.args[0]);
            r = run(args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.substr(0, 4), c.args[0] == "--json" ? "[{\"i" : "[\n  ");
            yyjson_doc *doc = yyjson_read(r.out.data(), r.out.size(), 0);
            ASSERT_NE(doc, nullptr) << r.out;
            std::vector<std::string> ids;
            size_t idx, max;
            yyjson_val *rec;
            yyjson_arr_foreach(yyjson_doc_get_root(doc), idx, max, rec) {
                const char *rec_id = yyjson_get_str(yyjson_obj_get(rec, "id"));
                ids.push_back(rec_id);
                std::vector<std::string> keys;
                size_t kidx, kmax;
                yyjson_val *key, *val;
                yyjson_obj_foreach(rec, kidx, kmax, key, val) keys.push_back(yyjson_get_str(key));
                EXPECT_EQ(keys, members);
                yyjson_val *lib = library_object(rec_id);
                ASSERT_NE(lib, nullptr) << rec_id;
                for (const char *m : {"id", "source", "name", "command", "enabled"})
                    EXPECT_TRUE(yyjson_equals(yyjson_obj_get(rec, m), yyjson_obj_get(lib, m))) << rec_id << " " << m;
                /* No command here is long enough to be cut. */
                EXPECT_TRUE(yyjson_equals(yyjson_obj_get(rec, "exec"), yyjson_obj_get(lib, "command"))) << rec_id;
                const bool shadowed = id(system_nm) == rec_id;
                const std::string path = yyjson_get_str(yyjson_obj_get(rec, "path"));
                EXPECT_EQ(id(path), rec_id);
                EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(rec, "scope")), path.rfind("/etc/", 0) == 0 ? "system" : "user");
                if (shadowed) {
                    EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(rec, "overridden_by")), user_nm.c_str());
                    EXPECT_TRUE(yyjson_is_false(yyjson_obj_get(rec, "starts")));
                    EXPECT_STREQ(yyjson_get_str(yyjson_arr_get_first(yyjson_obj_get(rec, "why"))),
                                 ("overridden by " + user_nm + ", which is read in its place").c_str());
                } else {
                    EXPECT_TRUE(yyjson_is_null(yyjson_obj_get(rec, "overridden_by"))) << rec_id;
                    EXPECT_EQ(yyjson_is_true(yyjson_obj_get(rec, "starts")),
                              yyjson_is_true(yyjson_obj_get(rec, "enabled")))
                        << rec_id;
                }
            }
            EXPECT_EQ(ids, c.ids);
            yyjson_doc_free(doc);
        }
        yyjson_doc_free(library);
    });
}

/* A copy of the tool made set-user-id takes no directory from its caller:
 * run by root with an XDG_CONFIG_HOME planted for it, it lists nothing of
 * that directory. */
/* Whether the built tool's RUNPATH is relative to its own directory (a
 * package build links it so): the text is in its dynamic strings. */
bool tool_runpath_uses_origin()
{
    return bt::read_file(BOLVI_TOOL).find("$ORIGIN/") != std::string::npos;
}

TEST(BolviList, SetUserIdToolTakesNoDirectoryFromItsCaller)
{
    BT_NEEDS_ROOT("to install a copy of the tool set-user-id to nobody");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a set-user-id program can't run under the sanitizers' runtime";
#endif
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1)
        GTEST_SKIP() << "no_new_privs is set here: set-user-id would have no effect";
    if (tool_runpath_uses_origin())
        GTEST_SKIP() << "the tool finds its library through $ORIGIN (a package build), which a set-user-id "
                        "program's loader ignores";
    bt::in_private_etc([] {
        /* Planted where nobody could read it, too. */
        user_dirs planted;
        ASSERT_EQ(chmod(planted.tmp.path().c_str(), 0755), 0);
        bt::write_file(planted.autostart + "/planted.desktop", desktop("Planted", "planted"));
        bt::write_file("/etc/xdg/autostart/shared.desktop", desktop("Shared", "shared"));
        /* Readable by root alone: listed only when the tool runs as root. */
        bt::write_file("/etc/xdg/autostart/secret.desktop", desktop("Secret", "secret"), 0600);
        run_result r = run({"list", "--no-legend"});
        ASSERT_NE(r.out.find("Planted"), std::string::npos) << r.out;

        /* On this child's own tmpfs (the home it was given). */
        const char *home = getenv("HOME");
        ASSERT_NE(home, nullptr);
        bt::ScopedEnv tmpdir("TMPDIR", home);
        bt::TempDir bin;
        struct statvfs vfs;
        ASSERT_EQ(statvfs(bin.path().c_str(), &vfs), 0);
        if (vfs.f_flag & ST_NOSUID)
            GTEST_SKIP() << bin.path() << " is on a file system mounted nosuid";
        ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
        std::string tool = bin / "bolvi";
        bt::write_file(tool, bt::read_file(BOLVI_TOOL), 0755);
        ASSERT_EQ(chown(tool.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
        ASSERT_EQ(chmod(tool.c_str(), 04755), 0);

        std::vector<std::string> args{"list", "--no-legend"};
        r = run_program(tool_argv(args, tool.c_str()));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        if (r.out.find("Secret") != std::string::npos)
            GTEST_SKIP() << "the set-user-id copy ran with root's rights here";
        EXPECT_NE(r.out.find("Shared"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Planted"), std::string::npos) << r.out;
    });
}

/* A set-user-id root copy of the tool, run by a user whose home does not
 * exist yet: it works there as that user, not as root because the nearest
 * folder that exists is root's, so it makes nothing the user could not. */
TEST(BolviAdd, SetUserIdRootToolWorksAsItsRealUser)
{
    BT_NEEDS_ROOT("to install a set-user-id root copy of the tool and run it as nobody");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a set-user-id program can't run under the sanitizers' runtime";
#endif
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1)
        GTEST_SKIP() << "no_new_privs is set here: set-user-id would have no effect";
    if (tool_runpath_uses_origin())
        GTEST_SKIP() << "the tool finds its library through $ORIGIN (a package build), which a set-user-id "
                        "program's loader ignores";
    bt::in_private_etc([] {
        const char *home = getenv("HOME");
        ASSERT_NE(home, nullptr);
        bt::ScopedEnv tmpdir("TMPDIR", home);
        bt::TempDir bin;
        struct statvfs vfs;
        ASSERT_EQ(statvfs(bin.path().c_str(), &vfs), 0);
        if (vfs.f_flag & ST_NOSUID)
            GTEST_SKIP() << bin.path() << " is on a file system mounted nosuid";
        ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
        const std::string tool = bin / "bolvi";
        bt::write_file(tool, bt::read_file(BOLVI_TOOL), 0755);
        ASSERT_EQ(chmod(tool.c_str(), 04755), 0);

        /* nobody's home, in a folder of root's, not made yet. */
        const std::string missing = bin / "missing", nobody_home = missing + "/home";
        std::string passwd = bt::read_file("/etc/passwd");
        const struct passwd *pw = getpwuid(bt::nobody_uid);
        ASSERT_NE(pw, nullptr);
        const std::string old_home = std::string(":") + pw->pw_dir + ":";
        const std::string line_start = std::string(pw->pw_name) + ":";
        const size_t line = passwd.find("\n" + line_start);
        ASSERT_NE(line, std::string::npos);
        const size_t at = passwd.find(old_home, line);
        ASSERT_NE(at, std::string::npos);
        passwd.replace(at, old_home.size(), ":" + nobody_home + ":");
        bt::write_file("/etc/passwd", passwd);

        bt::as_nobody([&] {
            /* The run's own files where nobody may make them. */
            setenv("TMPDIR", "/tmp", 1);
            std::vector<std::string> args{"add", "first"};
            run_result r = run_program(tool_argv(args, tool.c_str()));
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
        });
        EXPECT_FALSE(bt::exists(missing)) << "root made the user's folders";
    });
}

/* A real-world listing on real terminals of 80, 60 and 40 columns, with a
 * long name: no row wraps, NAME, COMMAND and STARTS give way with an
 * ellipsis and, where that is not enough, whole columns go; the state is
 * coloured unless NO_COLOR or --color=never; --full never shortens. */
TEST(BolviList, RealEntriesFitTheTerminal)
{
    std::string corpus = bt::corpus_dir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus of real desktop files here";
    bt::in_private_etc([&] {
        /* The real files, read in place: their directory is the system
         * directory, read-only. */
        ASSERT_EQ(mount(corpus.c_str(), "/etc/xdg/autostart", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        ASSERT_EQ(mount(nullptr, "/etc/xdg/autostart", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
        user_dirs u;
        std::string long_name(70, 'x');
        long_name = "Überlong " + long_name + " 長い名前";
        bt::write_file(u.autostart + "/long.desktop", desktop(long_name, "long --option=" + std::string(50, 'o')));

        for (unsigned short width : {80, 60, 40}) {
            SCOPED_TRACE(width);
            run_result r = run_on_terminal({"list"}, width);
            EXPECT_EQ(r.status, 0);
            std::vector<std::string> lines = lines_of(r.out);
            EXPECT_GT(lines.size(), 100u);
            bool cut = false;
            for (const auto &line : lines) {
                EXPECT_LE(cells(line), width) << line;
                cut = cut || line.find("\xe2\x80\xa6") != std::string::npos;
            }
            EXPECT_TRUE(cut);
            EXPECT_NE(r.out.find("\x1b[32mon\x1b[0m"), std::string::npos);
        }

        run_result r = run_on_terminal({"list", "--full", "--color=never"}, 80);
        /* The library gives the first 63 bytes of a name. */
        std::string listed_name = long_name.substr(0, 63);
        EXPECT_NE(r.out.find(listed_name + "  "), std::string::npos);
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        {
            bt::ScopedEnv no_color("NO_COLOR", "1");
            EXPECT_EQ(run_on_terminal({"list"}, 80).out.find('\x1b'), std::string::npos);
        }
        /* Not a terminal: whole, whatever COLUMNS says, and no colour. */
        bt::ScopedEnv columns("COLUMNS", "20");
        r = run({"list"});
        EXPECT_NE(r.out.find(listed_name + "  "), std::string::npos);
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    }, bt::Rights::mount);
}

/* The columns a terminal shows, one width a row: every column where the
 * rows fit, else COMMAND, ID, SCOPE and STARTS dropped in turn (README and
 * bolvi(1) say the order), NAME and STARTS shortened; no row wider than the
 * terminal. Colour as git and systemctl give it: on a terminal whose TERM
 * is set and not "dumb", without NO_COLOR, or with --color=always. */
TEST(BolviList, NarrowTerminals)
{
    bt::in_private_etc([] {
        user_dirs u;
        programs_on_path programs({"nm-applet", "syncthing"});
        bt::write_file(u.autostart + "/nm-applet.desktop", desktop("Network Manager Applet", "nm-applet", "true"));
        bt::write_file(u.autostart + "/sync.desktop",
                       desktop("Syncthing file synchronisation", "syncthing serve --no-browser --logflags=0"));
        bt::write_file("/etc/xdg/autostart/nm-applet.desktop", desktop("Network Manager Applet", "nm-applet"));
        bt::write_file("/etc/xdg/autostart/orca.desktop",
                       desktop("Screen Reader", "orca --replace") + "OnlyShowIn=GNOME;\n");
        const struct {
            unsigned short width;
            std::string header;
        } widths[] = {
            {100, "STATE       NAME                  SCOPE   COMMAND               ID                    STARTS"},
            {80, "STATE       NAME        SCOPE   COMMAND     ID                    STARTS"},
            {60, "STATE       NAME                      SCOPE   STARTS"},
            {40, "STATE       NAME          STARTS"},
            {24, "STATE       NAME"},
        };
        for (const auto &w : widths) {
            SCOPED_TRACE(w.width);
            for (const char *legend : {"", "--no-legend"}) {
                std::vector<std::string> args{"list"};
                if (*legend)
                    args.push_back(legend);
                run_result r = run_on_terminal(args, w.width);
                EXPECT_EQ(r.status, 0);
                const std::vector<std::string> lines = lines_of(r.out);
                /* With the legend: the header, and the line under the
                 * table for the mark of Screen Reader's OnlyShowIn. */
                ASSERT_EQ(lines.size(), *legend ? 4u : 6u) << r.out;
                if (!*legend) {
                    EXPECT_EQ(lines[0], w.header);
                }
                for (const auto &line : lines)
                    EXPECT_LE(cells(line), w.width) << line;
            }
        }
        /* Each of the four rows coloured, or none. */
        const struct {
            const char *term, *no_color;
            std::vector<std::string> args;
            bool colour;
        } colours[] = {
            {"xterm-256color", nullptr, {"list"}, true},
            {"linux", nullptr, {"list", "--color=auto"}, true},
            {"dumb", nullptr, {"list"}, false},
            {nullptr, nullptr, {"list"}, false},
            {"", nullptr, {"list"}, false},
            {"xterm-256color", "1", {"list"}, false},
            {"xterm-256color", "", {"list"}, true},
            {"xterm-256color", nullptr, {"list", "--color=never"}, false},
            {"dumb", nullptr, {"list", "--color=always"}, true},
            {"xterm-256color", "1", {"list", "--color=always"}, true},
        };
        for (const auto &c : colours) {
            SCOPED_TRACE(std::string("TERM=") + (c.term ? c.term : "(unset)") + " NO_COLOR=" +
                         (c.no_color ? c.no_color : "(unset)") + " " + command_line(c.args));
            bt::ScopedEnv no_color("NO_COLOR", c.no_color);
            run_result r = run_on_terminal(c.args, 60, nullptr, c.term);
            EXPECT_EQ(r.status, 0);
            size_t sgr = 0;
            for (size_t at = 0; (at = r.out.find("\x1b[", at)) != std::string::npos; at++)
                sgr++;
            EXPECT_EQ(sgr, c.colour ? 8u : 0u) << r.out;
        }
    });
}

/* A column for each starter, on a terminal of 120 columns: NAME, COMMAND
 * and the starters' cells give way, down to their headers, so that no row
 * is wider. */
TEST(BolviList, EveryStarterFitsATerminal)
{
    bt::in_private_etc([] {
        user_dirs u;
        programs_on_path programs({"prog"});
        bt::write_file(u.autostart + "/long.desktop",
                       desktop("A rather long name for an entry " + std::string(30, 'n'), "prog --" + std::string(60, 'o')) +
                           "OnlyShowIn=GNOME;\nX-GNOME-Autostart-enabled=false\nRunHook=1\n");
        bt::write_file(u.autostart + "/short.desktop", desktop("Short", "absent"));
        run_result r = run_on_terminal({"list", "--starter", "all", "--color=never"}, 120);
        EXPECT_EQ(r.status, 0);
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 4u) << r.out;
        EXPECT_NE(lines[0].find("  GENERIC  SYSTEMD  GNOME  PLASMA  XFCE  LXQT"), std::string::npos) << lines[0];
        for (const std::string &line : lines)
            EXPECT_LE(cells(line), 120u) << line;
        EXPECT_NE(r.out.find("\xe2\x80\xa6"), std::string::npos) << r.out;
    });
}

/* What an ENTRY names: an id, a name, a file name with or without
 * ".desktop"; exactly first, then in any case when unique; an overridden
 * system entry is reached by its id only. */
TEST(BolviEntry, Resolution)
{
    bt::in_private_etc([] {
        user_dirs u;
        std::string user_nm = u.autostart + "/nm-applet.desktop";
        std::string system_nm = "/etc/xdg/autostart/nm-applet.desktop";
        std::string twin_a = "/etc/xdg/autostart/twin-a.desktop", twin_b = "/etc/xdg/autostart/twin-b.desktop";
        std::string blue = "/etc/xdg/autostart/blue.desktop", blue2 = "/etc/xdg/autostart/blue2.desktop";
        std::string orca = "/etc/xdg/autostart/orca-autostart.desktop";
        bt::write_file(user_nm, desktop("Network", "nm-applet"));
        bt::write_file(system_nm, "# shipped by a package\n" + desktop("Network", "nm-applet") +
                                      "[Desktop Action Quit]\nName=Quit\n");
        bt::write_file(twin_a, desktop("Twin", "twin"));
        bt::write_file(twin_b, desktop("Twin", "twin"));
        bt::write_file(blue, desktop("Blue", "blue"));
        bt::write_file(blue2, desktop("blue", "blue"));
        bt::write_file(orca, desktop("Orca screen reader", "orca"));
        std::string long_name = "A name longer than the listing gives: " + std::string(40, 'n') + "!";
        std::string long_file = "/etc/xdg/autostart/long.desktop";
        bt::write_file(long_file, desktop(long_name, "long"));
        auto id = [](const std::string &p) { return bt::id_of(p); };
        struct {
            std::string arg;
            std::string path; /* the entry found, or "" */
            std::string err;
        } cases[] = {
            {"Network", user_nm, ""},
            {"nm-applet.desktop", user_nm, ""},
            {"nm-applet", user_nm, ""},
            {"network", user_nm, ""},
            {"NM-Applet", user_nm, ""},
            {id(system_nm), system_nm, ""},
            {id(user_nm), user_nm, ""},
            {"orca screen READER", orca, ""},
            {"orca-autostart", orca, ""},
            {long_name, long_file, ""},
            {"a NAME longer" + long_name.substr(13), long_file, ""},
            {"Blue", blue, ""},
            {"blue", blue2, ""},
            {"BLUE", "",
             "bolvi: BLUE: 2 entries have this name; give one of their ids:\n"
             "  " + id(blue) + "  system  " + blue + "\n"
             "  " + id(blue2) + "  system  " + blue2 + "\n"},
            {"Twin", "",
             "bolvi: Twin: 2 entries have this name; give one of their ids:\n"
             "  " + id(twin_a) + "  system  " + twin_a + "\n"
             "  " + id(twin_b) + "  system  " + twin_b + "\n"},
            {"Netwrok", "", "bolvi: Netwrok: no entry has this id, name or file name; did you mean \"Network\"?\n"},
            {"orca", "", "bolvi: orca: no entry has this id, name or file name; did you mean \"Orca screen reader\"?\n"},
            {"zzzzzzzz", "", "bolvi: zzzzzzzz: no entry has this id, name or file name (see 'bolvi list')\n"},
            {"xdg:0000000000000000", "", "bolvi: xdg:0000000000000000: no entry has this id (see 'bolvi list')\n"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.arg);
            run_result r = run({"show", c.arg});
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.status, c.path.empty() ? 1 : 0);
            if (!c.path.empty()) {
                EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "id:      " + id(c.path));
                EXPECT_NE(r.out.find("\npath:    " + c.path + "\n"), std::string::npos);
            }
        }

        /* show: the fields, whether it starts, and the [Desktop Entry] group
         * as it stands. */
        bt::ScopedEnv no_desktop("XDG_CURRENT_DESKTOP", nullptr);
        run_result r = run({"show", id(system_nm)});
        EXPECT_EQ(r.out, "id:      " + id(system_nm) + "\n"
                         "name:    Network\n"
                         "scope:   system\n"
                         "path:    " + system_nm + "\n"
                         "state:   on, overridden by " + user_nm + "\n"
                         "command: nm-applet\n"
                         "starts:  no (no desktop set)\n"
                         "starter: generic (no desktop is set, and no systemd user manager runs: the Desktop "
                         "Entry Specification answers)\n"
                         "why:     overridden by " + user_nm + ", which is read in its place\n"
                         "\n" + desktop("Network", "nm-applet"));
    });
}


/* No command is cut unseen: show, list --full and the records give the
 * whole first Exec value, 200 bytes here (mended where it is no UTF-8, as
 * the command is), beside the library's command, its first 63 bytes; on a
 * terminal the table's cell shows that it is cut. */
TEST(BolviShow, TheWholeCommand)
{
    bt::in_private_etc([] {
        user_dirs u;
        const std::string exec = "long-runner --option=" + std::string(171, 'o') + " --end", bad = exec + " \xff!";
        ASSERT_EQ(exec.size(), 198u);
        const std::string path = u.autostart + "/long.desktop", bad_path = u.autostart + "/bad.desktop";
        bt::write_file(path, desktop("Long", exec) + "Exec=second\n");
        bt::write_file(bad_path, desktop("Bad", bad));
        const std::string mended = exec + " \xef\xbf\xbd!";
        run_result r = run({"show", "Long", "Bad"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\ncommand: " + exec + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\ncommand: " + mended + "\n"), std::string::npos) << r.out;
        r = run({"list", "--full", "--no-legend", "Long"});
        EXPECT_NE(r.out.find("  " + exec + "  "), std::string::npos) << r.out;
        r = run({"list", "--no-legend", "Long"});
        EXPECT_NE(r.out.find("  " + exec + "  "), std::string::npos) << r.out;
        r = run_on_terminal({"list", "--no-legend", "Long"}, 100);
        EXPECT_EQ(r.out.find(exec), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("long-runner --option=o"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\xe2\x80\xa6"), std::string::npos) << r.out;
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"list", "--json"}, {"list", "--json=pretty"}, {"show", "--json", "Long", "Bad"}}) {
            SCOPED_TRACE(command_line(args));
            r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            yyjson_doc *doc = yyjson_read(r.out.data(), r.out.size(), 0);
            ASSERT_NE(doc, nullptr) << r.out;
            yyjson_val *root = yyjson_doc_get_root(doc);
            ASSERT_EQ(yyjson_arr_size(root), 2u);
            for (size_t i = 0; i < 2; i++) {
                yyjson_val *rec = yyjson_arr_get(root, i);
                const bool is_bad = std::string(yyjson_get_str(yyjson_obj_get(rec, "name"))) == "Bad";
                EXPECT_EQ(yyjson_get_str(yyjson_obj_get(rec, "exec")), is_bad ? mended : exec);
                EXPECT_EQ(yyjson_get_str(yyjson_obj_get(rec, "command")), exec.substr(0, 63));
            }
            yyjson_doc_free(doc);
        }
    });
}

/* show gives the file's main group as the library reads it, and the state
 * the listing gives agrees with the line that makes it: the odd files on
 * which a reader of its own once showed something else. */
TEST(BolviShow, TheMainGroupAsTheLibraryReadsIt)
{
    // The type has a name because the lambda below refers to it in its loop.
    struct Case {
        const char *what;
        // Comparing this with the group below gives the rules: each line ends in a single line
        // feed, leading blanks are dropped, lines ahead of the first header are kept, and another
        // group is left out while a repeated main group appears with its header again.
        std::string text;
        std::string group; /* what show prints after the fields */
        const char *state;
    } cases[] = {
        {"CR-only line ends", "[Desktop Entry]\rName=A\rHidden=true\r", "[Desktop Entry]\nName=A\nHidden=true\n", "off"},
        {"an indented header", "  [Desktop Entry]\nName=A\nHidden=true\n", "[Desktop Entry]\nName=A\nHidden=true\n",
         "off"},
        {"lines before any header", "Hidden=true\n[Desktop Entry]\nName=A\n", "Hidden=true\n[Desktop Entry]\nName=A\n",
         "off"},
        {"a second main group", "[Desktop Entry]\nName=A\n[X]\nY=1\n[Desktop Entry]\nHidden=true\n",
         "[Desktop Entry]\nName=A\n[Desktop Entry]\nHidden=true\n", "off"},
        {"tab-indented keys", "[Desktop Entry]\n\tName=A\n\tExec=a\n\tHidden=true\n",
         "[Desktop Entry]\nName=A\nExec=a\nHidden=true\n", "off"},
    };
    bt::in_private_etc([&cases] {
        user_dirs u;
        // Each case rewrites this one file, so the id is the same throughout and only the content
        // differs.
        const std::string path = u.autostart + "/odd.desktop";
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            bt::write_file(path, c.text);
            run_result r = run({"show", bt::id_of(path)});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("\nname:    A\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(std::string("\nstate:   ") + c.state + "\n"), std::string::npos) << r.out;
            // The first empty line parts the fields from the group. The fields hold none
            // themselves, and adding 2 below steps over both line feeds.
            const size_t blank = r.out.find("\n\n");
            ASSERT_NE(blank, std::string::npos);
            // Compared to the very end of the output, so anything printed after the group would
            // fail too.
            EXPECT_EQ(r.out.substr(blank + 2), c.group);
        }
    });
}

/* Without /proc (an image builder's chroot: here an empty tmpfs over it in
 * a private mount namespace), show and why read an entry that is a link as
 * the library lists it: its text, not "unreadable". */
TEST(BolviShow, ALinkEntryWithoutProc)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime reads its options and, at exit, its threads from /proc";
#endif
    bt::in_private_etc(
        [] {
            user_dirs u;
            const std::string text = "[Desktop Entry]\nType=Application\nName=X\nExec=x\n";
            bt::write_file(u.config + "/x.desktop", text);
            const std::string path = u.autostart + "/x.desktop";
            ASSERT_EQ(symlink("../x.desktop", path.c_str()), 0);
            /* The loader learns "$ORIGIN" from /proc: a tool linked so is
             * pointed at the library. */
            bt::ScopedEnv libs("LD_LIBRARY_PATH", tool_runpath_uses_origin() ? BOLVI_LIBRARY_DIR : nullptr);
            if (mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
                GTEST_SKIP() << "no tmpfs over /proc here: " << strerror(errno);
            ASSERT_TRUE(bt::list_dir("/proc").empty());
            run_result r = run({"show", bt::id_of(path)});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("\nname:    X\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("unreadable"), std::string::npos) << r.out;
            const size_t blank = r.out.find("\n\n");
            ASSERT_NE(blank, std::string::npos) << r.out;
            EXPECT_EQ(r.out.substr(blank + 2), text);
            r = run({"why", "--desktop", "GNOME", bt::id_of(path)});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(why_entries(r.out).rfind("\"X\" ", 0), 0u) << r.out;
            EXPECT_EQ(r.out.find("unreadable"), std::string::npos) << r.out;
        },
        bt::Rights::mount);
}

/* Where the tool places an entry is where the library reads it: its own
 * directory rules, whatever the environment says. */
TEST(BolviEntry, PathsFollowTheLibrarysDirectoryRules)
{
    bt::in_private_etc([] {
        bt::TempDir tmp;
        std::string home = tmp / "home", config = tmp / "config";
        struct {
            // The empty and the relative value are treated like an unset one and fall back to
            // HOME; just the absolute path is followed. The pointer refers to the config string
            // above, which outlives the table.
            const char *config_env; /* XDG_CONFIG_HOME, nullptr: unset */
            std::string dir;        /* the user's autostart directory */
        } cases[] = {
            {nullptr, home + "/.config/autostart"},
            {"", home + "/.config/autostart"},
            {"relative/config", home + "/.config/autostart"},
            {config.c_str(), config + "/autostart"},
        };
        bt::ScopedEnv home_env("HOME", home.c_str());
        bt::write_file("/etc/xdg/autostart/sys.desktop", desktop("Sys", "sys"));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.config_env ? c.config_env : "(unset)");
            // Made anew in each pass and undone at its end, so no case sees the value of the one
            // before.
            bt::ScopedEnv env("XDG_CONFIG_HOME", c.config_env);
            bt::make_dirs(c.dir);
            std::string mine = c.dir + "/mine.desktop";
            bt::write_file(mine, desktop("Mine", "mine"));
            run_result r = run({"show", "mine"});
            EXPECT_EQ(r.err, "");
            // Cut before the state line: id, name, scope and path say where the entry was found,
            // and the rest does not matter here.
            EXPECT_EQ(r.out.substr(0, r.out.find("\nstate:")),
                      "id:      " + bt::id_of(mine) + "\nname:    Mine\nscope:   user\npath:    " + mine);
            /* A user's copy goes into the same directory. */
            r = run({"disable", "--user", "-q", "Sys"});
            EXPECT_EQ(r.status, 0) << r.err;
            // The copy is looked for in the directory the case expects, so this also shows that
            // the tool wrote to the place it reads from.
            EXPECT_FALSE(listed_enabled(c.dir + "/sys.desktop"));
            // The first three cases share a directory. A sys.desktop left over from one would be
            // found in the next, and the making of the copy would no longer be tested.
            bt::remove_tree(c.dir);
        }
    });
}

/* The goal of --user: an ordinary user switches a system entry for
 * themselves. The system file stays byte for byte; the user's copy is made
 * once (0644, nothing else left in the directory) and switched; without
 * --user the library's refusal comes with a hint. The system file and its
 * directory are closed to their owner too, so to whoever runs the tool
 * (nobody as root, else the user itself). */
TEST(BolviSwitch, ForYourselfAsAnOrdinaryUser)
{
    bt::in_private_etc([] {
        bt::TempDir home;
        ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
        // The home goes to the user who will run the tool, so that user can create the config
        // directory, which is left unmade here on purpose.
        ASSERT_EQ(chown(home.path().c_str(), bt::unprivileged_uid(), bt::unprivileged_gid()), 0);
        std::string config = home / "config", autostart = config + "/autostart";
        std::string copy = autostart + "/nm-applet.desktop";
        // Set before the unprivileged child is forked, so the child and the tool it runs both
        // inherit it.
        bt::ScopedEnv env("XDG_CONFIG_HOME", config.c_str());
        std::string system = "/etc/xdg/autostart/nm-applet.desktop";
        // The CR LF line ends and the closing comment are details that reading the file and
        // writing it out again could easily lose; the comparison at the end would show it.
        std::string text = "[Desktop Entry]\r\nName=Network\r\nExec=nm-applet\r\n# as shipped\r\n";
        // The file is written while its directory is still open. After the next line an ordinary
        // user could no longer create it.
        bt::write_file(system, text, 0444);
        ASSERT_EQ(chmod("/etc/xdg/autostart", 0555), 0);
        std::string system_id = bt::id_of(system), copy_id = bt::id_of(copy);

        // A second child inside the private /etc. It has no capabilities, so the modes set above
        // really do refuse it, even when the test was started by root.
        bt::as_unprivileged([&] {
            run_result r = run({"disable", "Network"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            // The first line is the library's refusal behind the tool's prefix, the second the
            // tool's hint, which repeats the entry as it was typed.
            EXPECT_EQ(r.err, "bolvi: Network: xdg: write '" + system + "' failed (needs admin for system dirs)\n"
                             "bolvi: to switch it off for yourself alone: bolvi disable --user Network\n");
            // The refused switch must not have prepared anything for a copy either.
            EXPECT_FALSE(bt::exists(config));

            r = run({"disable", "--user", "Network"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, "Disabled \"Network\" for you (" + copy_id + ")\n");
            struct stat st;
            ASSERT_EQ(stat(copy.c_str(), &st), 0);
            // The mask takes in the set-id and sticky bits, so none of those may be set. The
            // system file is 0444: the write bit for the owner has been added.
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_EQ(st.st_uid, bt::unprivileged_uid());
            // One name and no more, so no temporary file was left behind by the making of the copy
            // or by the switch.
            EXPECT_EQ(bt::list_dir(autostart), std::vector<std::string>{"nm-applet.desktop"});
            EXPECT_FALSE(listed_enabled(copy));
            // Without the heading the columns are only as wide as these two rows need: STARTS
            // follows the 20 characters of an id after two spaces.
            EXPECT_EQ(run({"list", "--no-legend"}).out,
                      "off         Network  user    nm-applet  " + copy_id + "  no: off\n"
                      "overridden  Network  system  nm-applet  " + system_id + "  no: overridden\n");

            /* Again: the copy is there, already off. */
            std::string copy_text = bt::read_file(copy);
            // Found by its file name this time, and it is the user's copy that is found, since the
            // system entry is overridden by now. The message lacks "for you" because no copy is
            // made.
            r = run({"disable", "--user", "nm-applet"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "\"Network\" was already disabled\n");
            EXPECT_EQ(bt::read_file(copy), copy_text);

            r = run({"enable", "--user", "Network"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "Enabled \"Network\" (" + copy_id + ")\n");
            EXPECT_TRUE(listed_enabled(copy));
            EXPECT_EQ(bt::list_dir(autostart), std::vector<std::string>{"nm-applet.desktop"});
            // By name the answer is about the user's copy, by the system entry's id about the
            // system entry, which stays overridden whether the copy is on or off.
            EXPECT_EQ(run({"is-enabled", "Network"}).status, 0);
            EXPECT_EQ(run({"is-enabled", system_id}).out, "overridden\n");

            /* The system entry's id reaches the user's copy under --user. */
            r = run({"disable", "--user", system_id});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "Disabled \"Network\" (" + copy_id + ")\n");
            // Only the copy can have changed: the system file is closed to this user, and its
            // content is compared once the child is done.
            EXPECT_FALSE(listed_enabled(copy));
        });
        // Checked outside the unprivileged child, after all its switches: same bytes, and the
        // system entry itself still counts as enabled.
        EXPECT_EQ(bt::read_file(system), text);
        EXPECT_TRUE(listed_enabled(system));
    });
}

/* The user's copy never replaces a file: a name in the user's directory
 * that is no entry (a dangling link, a directory) is left as it is, and the
 * switch fails with nothing else changed. The hint without --user quotes
 * the entry for the shell. The system files and their directory are closed
 * to whoever runs the tool, their owner included. */
TEST(BolviSwitch, TheUserCopyReplacesNothing)
{
    bt::in_private_etc([] {
        bt::TempDir home;
        ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
        std::string config = home / "config", autostart = config + "/autostart";
        bt::make_dirs(autostart);
        // make_dirs ran as the test's own user, so as root both directories are root's until they
        // are handed over. With them writable for the tool's user, a failure below can only come
        // from what is in the way of the copy.
        ASSERT_EQ(chown(config.c_str(), bt::unprivileged_uid(), bt::unprivileged_gid()), 0);
        ASSERT_EQ(chown(autostart.c_str(), bt::unprivileged_uid(), bt::unprivileged_gid()), 0);
        bt::ScopedEnv env("XDG_CONFIG_HOME", config.c_str());
        std::string system = "/etc/xdg/autostart/nm-applet.desktop", text = desktop("Network", "nm-applet");
        bt::write_file(system, text, 0444);
        bt::write_file("/etc/xdg/autostart/bob.desktop", desktop("Bob's Applet", "bob", "true"), 0444);
        ASSERT_EQ(chmod("/etc/xdg/autostart", 0555), 0);
        std::string copy = autostart + "/nm-applet.desktop";
        bt::as_unprivileged([&] {
            struct {
                const char *what;
                // Plain function pointers will do because the lambdas capture nothing. make puts
                // the obstacle at the copy's path and still tells whether it is unchanged.
                void (*make)(const std::string &);
                bool (*still)(const std::string &);
            } layouts[] = {
                {"dangling link", [](const std::string &p) { ASSERT_EQ(symlink("nowhere", p.c_str()), 0); },
                 [](const std::string &p) {
                     // readlink does not end its result with a null character. The buffer is
                     // zeroed and one byte is held back, so the text is ended for strcmp; 7 is the
                     // length of "nowhere".
                     char buf[16] = {};
                     return readlink(p.c_str(), buf, sizeof buf - 1) == 7 && !strcmp(buf, "nowhere");
                 }},
                {"directory", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
                 [](const std::string &p) {
                     struct stat st;
                     // lstat looks at the name itself, so a link to a directory put in its place
                     // would not pass for one.
                     return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                 }},
            };
            for (const auto &l : layouts) {
                SCOPED_TRACE(l.what);
                l.make(copy);
                // A check that follows links would call the dangling link missing, and a write
                // through it would create its target. The listing below would show such a new file
                // beside it.
                run_result r = run({"disable", "--user", "Network"});
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "bolvi: '" + copy + "' exists already; not replaced\n");
                EXPECT_TRUE(l.still(copy));
                EXPECT_EQ(bt::list_dir(autostart), std::vector<std::string>{"nm-applet.desktop"});
                // Clears the name for the next layout, which has to create its own obstacle there.
                bt::remove_tree(copy);
            }
            /* The hint is a command that can be typed again. */
            run_result r = run({"enable", "bob's applet"});
            EXPECT_EQ(r.status, 1);
            // Skips the library's line to look at the hint alone. A single quote can't stand
            // inside single quotes, so the shell form closes them, adds an escaped quote and opens
            // them again; the doubled backslash here is the C++ spelling of one. The entry appears
            // as typed, in lower case.
            EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
                      "bolvi: to switch it on for yourself alone: bolvi enable --user 'bob'\\''s applet'\n");
        });
        EXPECT_EQ(bt::read_file(system), text);
    });
}

/* Root switching for a user works in that user's tree with that user's
 * rights: what the user could not make is not made (a ~/.config left
 * root's by an earlier sudo), and what is made is the user's, seen by the
 * user's own listing. */
TEST(BolviSwitch, RootMakesTheUserCopyAsTheUser)
{
    BT_NEEDS_ROOT("to give a home to nobody and make the copy as nobody");
    // The result points to storage that a later lookup may overwrite, so the name and the group
    // are copied out before anything else runs.
    const struct passwd *pw = getpwuid(bt::nobody_uid);
    ASSERT_NE(pw, nullptr) << "no password entry for uid " << bt::nobody_uid;
    const std::string nobody = pw->pw_name;
    // The group from the password entry is kept apart from nobody_gid, because files made as this
    // user are expected to carry the entry's own group.
    const gid_t nobody_group = pw->pw_gid;
    struct {
        const char *what;
        bool config_is_roots;
        // 0600 leaves the entry readable for root but not for nobody, which is what separates the
        // third case from the second.
        unsigned system_mode;
    } cases[] = {
        {"~/.config is root's", true, 0644},
        {"~/.config is the user's", false, 0644},
        {"a system entry only root may read", false, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A sandbox for each case, so nothing made in one is there in the next. A return inside
        // this lambda ends the case and not the loop.
        bt::in_private_etc([&] {
            bt::TempDir home;
            std::string config = home / ".config", autostart = config + "/autostart";
            std::string copy = autostart + "/nm-applet.desktop";
            ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
            ASSERT_EQ(chown(home.path().c_str(), bt::nobody_uid, bt::nobody_gid), 0);
            // Made by root and so root's, with a mode that lets nobody look inside but create
            // nothing. The chown below lifts that for the other two cases.
            ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
            if (!c.config_is_roots) {
                ASSERT_EQ(chown(config.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
            }
            bt::ScopedEnv home_env("HOME", home.path().c_str());
            // Unset, so the user's directory has to be derived from HOME, as ~/.config.
            bt::ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
            std::string system = "/etc/xdg/autostart/nm-applet.desktop", text = desktop("Network", "nm-applet");
            bt::write_file(system, text, c.system_mode);

            // Root's own rights would be enough for each of the three cases. The two refusals are
            // therefore the sign that the work is done with nobody's rights.
            run_result r = run({"disable", "--user", "Network"});
            // Ahead of the branches that return early, so it covers the failing cases as well.
            EXPECT_EQ(bt::read_file(system), text);
            if (c.system_mode == 0600) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "bolvi: cannot read '" + system + "' as user " + nobody + ": Permission denied\n");
                // The refusal comes before the autostart directory is made: config is still empty,
                // although nobody could have written there.
                EXPECT_EQ(bt::list_dir(config), std::vector<std::string>{});
                return;
            }
            if (c.config_is_roots) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "bolvi: cannot make the directory '" + autostart + "' as user " + nobody +
                                     ": Permission denied\n");
                EXPECT_EQ(bt::list_dir(config), std::vector<std::string>{});
                return;
            }
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "Disabled \"Network\" for you (" + bt::id_of(copy) + ")\n");
            // The directory made on the way counts too. If it were root's, the user could later
            // neither add nor remove an entry in it.
            for (const std::string &made : {autostart, copy}) {
                struct stat st;
                ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
                EXPECT_EQ(st.st_uid, bt::nobody_uid) << made;
                EXPECT_EQ(st.st_gid, nobody_group) << made;
            }
            // The same question asked by the user, without root's rights: the copy has to be
            // readable for its owner and to count as an override.
            bt::as_nobody([&] {
                EXPECT_EQ(run({"is-enabled", "Network"}).out, "disabled\n");
                EXPECT_EQ(run({"is-enabled", bt::id_of(system)}).out, "overridden\n");
            });
        });
    }
}

/* The copy has the system file's permission bits, execute bits left out,
 * less the umask; its owner may always read and write it (the switch
 * rewrites it). */
TEST(BolviSwitch, TheCopyHasTheSystemFilesMode)
{
    struct {
        // The system mode loses its execute bits, gains read and write for the owner and then
        // loses the umask's bits. 0755 becomes 0644, and umask 022 changes nothing more; 0444
        // gains the owner's write bit and becomes 0644; 0640 under umask 077 is cut to 0600.
        mode_t system_mode, umask, copy_mode;
    } cases[] = {
        {0640, 022, 0640},
        {0640, 077, 0600},
        {0755, 022, 0644},
        {0444, 022, 0644},
    };
    bt::in_private_etc([&] {
        std::string system = "/etc/xdg/autostart/nm-applet.desktop";
        for (const auto &c : cases) {
            // to_string prints these in decimal, so mode 0640 shows up as 416 in a failure
            // message.
            SCOPED_TRACE("mode " + std::to_string(c.system_mode) + ", umask " + std::to_string(c.umask));
            // Declared inside the loop so that each case begins without a copy; a copy that was
            // already there would keep its mode.
            user_dirs u;
            std::string copy = u.autostart + "/nm-applet.desktop";
            bt::write_file(system, desktop("Network", "nm-applet"), c.system_mode);
            /* This child's umask is the tool's. */
            const mode_t was = umask(c.umask);
            // The umask is inherited through fork and exec. It is put back right after this run,
            // so that the files of the next pass are not made under it.
            run_result r = run({"disable", "--user", "-q", "Network"});
            (void)umask(was);
            EXPECT_EQ(r.status, 0) << r.err;
            struct stat st;
            // lstat, so it is the copy itself that is measured and not something a link points to.
            ASSERT_EQ(lstat(copy.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.copy_mode);
            EXPECT_FALSE(listed_enabled(copy));
        }
    });
}

/* File names are case-sensitive: a user's foo.desktop is no override of
 * the system's Foo.desktop. Ids fold case, though, so a copy of Foo.desktop
 * beside foo.desktop would have the id of the user's file: it is refused,
 * naming that file, with nothing written. */
TEST(BolviSwitch, NamesThatDifferOnlyInCase)
{
    bt::in_private_etc([] {
        user_dirs u;
        std::string system_foo = "/etc/xdg/autostart/Foo.desktop", user_foo = u.autostart + "/foo.desktop";
        std::string system_tracker = "/etc/xdg/autostart/tracker.desktop";
        std::string user_tracker = u.autostart + "/Tracker.desktop";
        // The two pairs go in opposite directions: here the capital is in the system's file name,
        // in the tracker pair in the user's. A check that folds just one of the two sides would
        // miss one of them.
        bt::write_file(system_foo, desktop("Foo", "foo"));
        bt::write_file(system_tracker, desktop("Tracker", "tracker"));
        bt::write_file(user_foo, desktop("Bar", "bar"));
        bt::write_file(user_tracker, desktop("Mine", "mine"));
        auto id = [](const std::string &p) { return bt::id_of(p); };
        programs_on_path programs({"bar", "mine", "foo", "tracker"});
        run_result r = run({"list", "--no-legend"});
        EXPECT_EQ(r.status, 0);
        // Four rows, each on: neither user file hides its system counterpart. The ids differ as
        // well, since an id covers the whole path and the directories are not the same.
        EXPECT_EQ(r.out, "on     Bar      user    bar      " + id(user_foo) + "  yes\n"
                         "on     Mine     user    mine     " + id(user_tracker) + "  yes\n"
                         "on     Foo      system  foo      " + id(system_foo) + "  yes\n"
                         "on     Tracker  system  tracker  " + id(system_tracker) + "  yes\n");

        // Taken once and compared after each refusal, so a leftover temporary file would show as
        // much as a copy.
        const std::vector<std::string> before = bt::list_dir(u.autostart);
        struct {
            // twin is the file the user already has, copy the name the tool would have had to
            // create. With A-Z read as a-z both give one path, and so one id.
            std::string entry, twin, copy;
        } cases[] = {
            {"Foo", "foo.desktop", "Foo.desktop"},
            {"Tracker", "Tracker.desktop", "tracker.desktop"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.entry);
            r = run({"disable", "--user", c.entry});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "bolvi: '" + u.autostart + "/" + c.twin + "' is there already: its name differs from '" +
                                 c.copy + "' only in case, so the two would have one id; no copy is made\n");
            EXPECT_EQ(bt::list_dir(u.autostart), before);
        }
        // The contents are compared too: the listing of names above would not notice if the switch
        // had gone to the user's file.
        EXPECT_EQ(bt::read_file(user_foo), desktop("Bar", "bar"));
        EXPECT_EQ(bt::read_file(user_tracker), desktop("Mine", "mine"));
        EXPECT_TRUE(listed_enabled(system_foo));
        EXPECT_TRUE(listed_enabled(system_tracker));
    });
}

/* As root, switching a system entry says that it changes for every user;
 * one line per change on standard output, silenced by -q. Without root, the
 * system directories are the test's own, writable, and there is no such
 * line. */
TEST(BolviSwitch, MessagesAndTheRootLine)
{
    bt::in_private_etc([] {
        user_dirs u;
        std::string system = "/etc/xdg/autostart/s.desktop", mine = u.autostart + "/m.desktop";
        bt::write_file(system, desktop("System", "system"));
        bt::write_file(mine, desktop("Mine", "mine"));
        std::string sid = bt::id_of(system), mid = bt::id_of(mine);
        /* The tool and this test see the same user (root, or one's own in a
         * user namespace). */
        const std::string every =
            geteuid() == 0 ? "bolvi: \"System\" is a system entry: this changes it for every user\n" : "";
        struct {
            std::vector<std::string> args;
            int status;
            std::string out, err;
            bool system_on, mine_on;
        } steps[] = {
            {{"disable", "System", "mine"}, 0,
             "Disabled \"System\" (" + sid + ")\nDisabled \"Mine\" (" + mid + ")\n", every, false, false},
            {{"disable", "s", "Mine"}, 0, "\"System\" was already disabled\n\"Mine\" was already disabled\n", "",
             false, false},
            {{"enable", "-q", sid, "--", "m.desktop"}, 0, "", every, true, true},
            {{"disable", "--quiet", "Mine", "Nope"}, 1, "",
             "bolvi: Nope: no entry has this id, name or file name (see 'bolvi list')\n", true, false},
            {{"enable", "xdg:0000000000000000", "xdg:zz", "Mine"}, 1, "Enabled \"Mine\" (" + mid + ")\n",
             "bolvi: xdg:0000000000000000: no entry has this id (see 'bolvi list')\nbolvi: xdg:zz: bad id format\n", true, true},
        };
        for (const auto &s : steps) {
            SCOPED_TRACE(command_line(s.args));
            expect_run(s.args, s.status, s.out, s.err);
            EXPECT_EQ(listed_enabled(system), s.system_on);
            EXPECT_EQ(listed_enabled(mine), s.mine_on);
        }
    });
}

/* "Already" is what every desktop reads from the file, as the library
 * decides it: Hidden=1 is listed off, yet not every desktop reads 1 as
 * hidden, so disable rewrites it to Hidden=true and says so; the next
 * disable finds it off for every desktop and leaves it. Likewise enable on
 * Hidden=0. */
TEST(BolviSwitch, AlreadyOnlyWhereEveryDesktopReadsTheState)
{
    bt::in_private_etc([] {
        user_dirs u;
        struct {
            const char *hidden, *command;
            std::string rewritten, state;
        } cases[] = {
            {"1", "disable", "Hidden=true", "disabled"},
            {"0", "enable", "Hidden=false", "enabled"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.hidden);
            const std::string path = u.autostart + "/numbered.desktop";
            bt::write_file(path, desktop("Numbered", "numbered", c.hidden));
            const std::string id = bt::id_of(path), verb = c.state == "disabled" ? "Disabled" : "Enabled";
            expect_run({c.command, "Numbered"}, 0, verb + " \"Numbered\" (" + id + ")\n", "");
            const std::string text = bt::read_file(path);
            EXPECT_NE(text.find("\n" + c.rewritten + "\n"), std::string::npos) << text;
            EXPECT_EQ(text.find(std::string("Hidden=") + c.hidden), std::string::npos) << text;
            expect_run({c.command, "Numbered"}, 0, "\"Numbered\" was already " + c.state + "\n", "");
            EXPECT_EQ(bt::read_file(path), text);
        }
    });
}

/* is-enabled: 0 when every entry is on, 1 when not (or not found); the
 * state printed unless -q. */
TEST(BolviIsEnabled, ExitCodes)
{
    bt::in_private_etc([] {
        user_dirs u;
        bt::write_file(u.autostart + "/on.desktop", desktop("On", "on"));
        bt::write_file(u.autostart + "/off.desktop", desktop("Off", "off", "true"));
        bt::write_file(u.autostart + "/dup.desktop", desktop("Dup", "dup"));
        bt::write_file("/etc/xdg/autostart/dup.desktop", desktop("Dup", "dup"));
        bt::write_file("/etc/xdg/autostart/on2.desktop", desktop("On2", "on"));
        // By name or file name "dup" leads to the user's entry; the id is the only way to ask
        // about the system's.
        std::string shadowed = bt::id_of("/etc/xdg/autostart/dup.desktop");
        struct {
            // One entry that is not on is enough for status 1, but each state is still printed, in
            // the order of the arguments. Overridden counts as not on, even though the file itself
            // is enabled. With -q the status carries the whole answer.
            std::vector<std::string> args;
            int status;
            std::string out, err;
        } cases[] = {
            {{"is-enabled", "On"}, 0, "enabled\n", ""},
            {{"is-enabled", "On", "on2"}, 0, "enabled\nenabled\n", ""},
            {{"is-enabled", "Off"}, 1, "disabled\n", ""},
            {{"is-enabled", "On", "Off"}, 1, "enabled\ndisabled\n", ""},
            {{"is-enabled", shadowed}, 1, "overridden\n", ""},
            {{"is-enabled", "Dup"}, 0, "enabled\n", ""},
            {{"is-enabled", "-q", "On"}, 0, "", ""},
            {{"is-enabled", "--quiet", "Off"}, 1, "", ""},
            {{"is-enabled", "Gone"}, 1, "", "bolvi: Gone: no entry has this id, name or file name (see 'bolvi list')\n"},
        };
        for (const auto &c : cases) {
            // The last argument names the case. It exists in each one, since no case has fewer
            // than two.
            SCOPED_TRACE(c.args.back());
            run_result r = run(c.args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
        }
    });
}

/* Nothing taken from a file reaches the terminal raw: names, commands and
 * paths in the table, in show, in the several-entries message, in the
 * library's messages. The system files and their directory are closed to
 * whoever runs the tool, their owner included, so that the library refuses
 * the switch with its message. */
TEST(BolviText, ControlCharactersAreShownAsQuestionMarks)
{
    bt::in_private_etc([] {
        bt::TempDir home;
        ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
        std::string config = home / "config";
        bt::make_dirs(config + "/autostart");
        // The user's tree goes to the user who runs the tool, so that the refusals below come from
        // the closed system directory and from nothing else.
        ASSERT_EQ(chown(config.c_str(), bt::unprivileged_uid(), bt::unprivileged_gid()), 0);
        ASSERT_EQ(chown((config + "/autostart").c_str(), bt::unprivileged_uid(), bt::unprivileged_gid()), 0);
        bt::ScopedEnv env("XDG_CONFIG_HOME", config.c_str());
        // Two sequences a terminal acts on, one setting its title and one its clipboard. Both
        // start with an escape and end with a bell, and it is enough to replace those two
        // characters to leave harmless text.
        const std::string title = "\x1b]0;owned\x07", clip = "\x1b]52;c;Y2xpcA==\x07";
        std::string evil = "/etc/xdg/autostart/e" + title + ".desktop";
        // The bytes C2 9B are a control character in UTF-8 that some terminals take for the start
        // of a sequence. The literal is split after them because a hex escape reads on as long as
        // digits follow, and "31" would have become part of it.
        bt::write_file(evil, desktop("Evil" + title, "run" + clip + "\xc2\x9b" "31m"), 0444);
        // The same name as the entry above, so asking for it by name brings up the message that
        // lists both with their paths.
        bt::write_file("/etc/xdg/autostart/e2.desktop", desktop("Evil" + title, "run"), 0444);
        bt::write_file("/etc/xdg/autostart/e3.desktop", desktop("Solo" + clip, "run\x7f"), 0444);
        // Done after the three files are in place, since closing the directory would keep an
        // ordinary user from creating them.
        ASSERT_EQ(chmod("/etc/xdg/autostart", 0555), 0);
        std::string evil_id = bt::id_of(evil);
        bt::as_unprivileged([&] {
            // The order matters: the checks below pick results by position, 2 being the switch by
            // name and 3 the switch by id.
            std::vector<run_result> results = {
                run({"list", "--color=always"}),
                run({"show", evil_id, "Solo" + clip}),
                run({"disable", "Evil" + title}),
                run({"disable", evil_id, "Solo" + clip}),
                run({"is-enabled", "Evil"}),
                run({"__complete", "entries"}),
            };
            for (size_t i = 0; i < results.size(); i++) {
                // Each text is a copy, because the tool's own colour sequences are cut out of it
                // before the search for control characters.
                for (std::string text : {results[i].out, results[i].err}) {
                    /* --color=always writes escapes of its own: colours only. */
                    for (const char *sgr : {"\x1b[32m", "\x1b[2m", "\x1b[0m"})
                        for (size_t at; (at = text.find(sgr)) != std::string::npos;)
                            text.erase(at, strlen(sgr));
                    // Taken as unsigned, since bytes of UTF-8 text are negative in a signed char
                    // and would count as below 0x20. The line feed is the one control character
                    // let through; a tab is not.
                    for (unsigned char c : text)
                        EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f) << i << ": " << text;
                    // Needs a search of its own: both bytes are above 0x7f, so the loop over
                    // single bytes lets them pass.
                    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
                }
            }
            // The escape and the bell have each become a question mark and the rest is still
            // there. This and the next two checks also show that the names really reached the
            // output, without which the loop above would prove nothing.
            EXPECT_NE(results[0].out.find("Evil?]0;owned?"), std::string::npos) << results[0].out;
            EXPECT_NE(results[2].err.find("2 entries have this name"), std::string::npos);
            // A file name inside a message of the library, which the tool has to clean like its
            // own text.
            EXPECT_NE(results[3].err.find("xdg: write '/etc/xdg/autostart/e?]0;owned?.desktop' failed"),
                      std::string::npos)
                << results[3].err;
        });
    });
}

/* The first line of a text, without its line feed; "" when empty. */
std::string first_line(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

/* The command line's habits, one command line a row: help and version on
 * standard output with status 0; a usage error in one line on standard
 * error and a line that points at the help, status 2, nothing switched; a
 * slip of a command or an option answered with what it may have meant;
 * short options run together; "--" before an argument that looks like an
 * option, for every command; the faults of an id said once each, alike
 * whichever command is given it. */
TEST(BolviUsage, CommandLines)
{
    const std::string usage_start = "Usage: bolvi list [PATTERN...]\n       bolvi show ENTRY...\n";
    const std::string try_main = "Try 'bolvi help' for more information.";
    const std::string never = "xdg:0000000000000000", never_said = "bolvi: " + never + ": no entry has this id (see 'bolvi list')";
    struct {
        std::vector<std::string> args;
        int status;
        std::string out; /* the first line of standard output */
        std::string err; /* the first line of standard error */
        std::string then; /* a usage error's second line, "" for the command's: "Try 'bolvi help CMD' ..." */
    } cases[] = {
        {{"--version"}, 0, "bolvi " BOLVI_VERSION, "", ""},
        {{"-V"}, 0, "bolvi " BOLVI_VERSION, "", ""},
        {{"-h"}, 0, first_line(usage_start), "", ""},
        {{"help"}, 0, first_line(usage_start), "", ""},
        {{"help", "list"}, 0, "Usage: bolvi list [PATTERN...]", "", ""},
        {{"help", "--", "list"}, 0, "Usage: bolvi list [PATTERN...]", "", ""},
        {{"list", "--help"}, 0, "Usage: bolvi list [PATTERN...]", "", ""},
        {{"list", "-lh"}, 0, "Usage: bolvi list [PATTERN...]", "", ""},
        {{"enable", "--help"}, 0, "Usage: bolvi enable [--user] [--desktop NAME] ENTRY...", "", ""},
        {{"disable", "Foo", "-h"}, 0, "Usage: bolvi disable [--user] [--desktop NAME] ENTRY...", "", ""},
        {{"disable", "-qh"}, 0, "Usage: bolvi disable [--user] [--desktop NAME] ENTRY...", "", ""},
        {{"is-enabled", "-h"}, 0, "Usage: bolvi is-enabled ENTRY...", "", ""},
        {{"show", "--help"}, 0, "Usage: bolvi show ENTRY...", "", ""},
        {{"why", "-h"}, 0, "Usage: bolvi why ENTRY...", "", ""},
        {{"add", "--name", "X", "--help"}, 0, "Usage: bolvi add [OPTION...] [--] COMMAND [ARG...]", "", ""},
        {{"revert", "--help"}, 0, "Usage: bolvi revert ENTRY...", "", ""},
        {{"set", "Foo", "--help"}, 0, "Usage: bolvi set [--user] ENTRY [OPTION...] [-- COMMAND [ARG...]]", "", ""},
        /* Usage errors. */
        {{}, 2, "", "bolvi: no command given", try_main},
        {{"frob"}, 2, "", "bolvi: unknown command 'frob'", try_main},
        {{"lsit"}, 2, "", "bolvi: unknown command 'lsit'; did you mean 'list'?", try_main},
        {{"dsiable", "Foo"}, 2, "", "bolvi: unknown command 'dsiable'; did you mean 'disable'?", try_main},
        {{"help", "frob"}, 2, "", "bolvi: help: unknown command 'frob'", try_main},
        {{"help", "shwo"}, 2, "", "bolvi: help: unknown command 'shwo'; did you mean 'show'?", try_main},
        {{"--frob", "list"}, 2, "", "bolvi: unknown option '--frob'", try_main},
        {{"--verison"}, 2, "", "bolvi: unknown option '--verison'; did you mean '--version'?", try_main},
        {{"list", "--frob"}, 2, "", "bolvi: list: unknown option '--frob'", ""},
        {{"list", "--enabld"}, 2, "", "bolvi: list: unknown option '--enabld'; did you mean '--enabled'?", ""},
        {{"list", "--jsno=pretty"}, 2, "", "bolvi: list: unknown option '--jsno=pretty'; did you mean '--json'?", ""},
        {{"list", "-enabled"}, 2, "", "bolvi: list: unknown option '-e' in '-enabled'; did you mean '--enabled'?", ""},
        {{"list", "-lx"}, 2, "", "bolvi: list: unknown option '-x' in '-lx'", ""},
        {{"list", "--json=ugly"}, 2, "", "bolvi: list: --json takes no value, or pretty or library, not 'ugly'", ""},
        {{"list", "--color=red"}, 2, "", "bolvi: list: --color is auto, always or never, not 'red'", ""},
        {{"list", "--json=library", "--user"}, 2, "",
         "bolvi: list: --json=library is the library's whole listing; it takes no filter or table option", ""},
        {{"show", "--json=library", "Foo"}, 2, "",
         "bolvi: show: --json=library is the library's whole listing: see 'bolvi list --json=library'", ""},
        {{"list", "--desktop"}, 2, "", "bolvi: list: '--desktop' needs a value: --desktop NAME", ""},
        {{"why"}, 2, "", "bolvi: why: no ENTRY given", ""},
        {{"add"}, 2, "", "bolvi: add: no COMMAND given", ""},
        {{"add", "--name", "X"}, 2, "", "bolvi: add: no COMMAND given", ""},
        {{"add", "--", ""}, 2, "", "bolvi: add: the COMMAND is empty", ""},
        {{"add", "A=b"}, 2, "", "bolvi: add: the program's name may not hold '=' in an entry: 'A=b'", ""},
        {{"add", "--only-in", "KDE;GNOME", "x"}, 2, "",
         "bolvi: add: --only-in takes a desktop's name, without ';', not 'KDE;GNOME'", ""},
        {{"add", "--frob", "x"}, 2, "", "bolvi: add: unknown option '--frob'", ""},
        {{"add", "--nmae", "X", "x"}, 2, "", "bolvi: add: unknown option '--nmae'; did you mean '--name'?", ""},
        {{"remove"}, 2, "", "bolvi: remove: no ENTRY given", ""},
        {{"enable"}, 2, "", "bolvi: enable: no ENTRY given", ""},
        {{"disable", "--"}, 2, "", "bolvi: disable: no ENTRY given", ""},
        {{"disable", "Foo", "--force"}, 2, "", "bolvi: disable: unknown option '--force'", ""},
        {{"disable", "--usr", "Foo"}, 2, "", "bolvi: disable: unknown option '--usr'; did you mean '--user'?", ""},
        {{"show", "-q", "Foo"}, 2, "", "bolvi: show: unknown option '-q'", ""},
        {{"show", "--dash"}, 2, "", "bolvi: show: unknown option '--dash'", ""},
        {{"__complete", "frob"}, 2, "", "bolvi: __complete: commands, options [COMMAND], entries, starters or desktops, not 'frob'",
         try_main},
        /* Short options run together, and "--" before an entry named like
         * an option, for each command that takes an ENTRY. */
        {{"list", "-lq", "--user", "F*"}, 0, "on     Foo   user   foo      @foo  no: missing foo", "", ""},
        {{"list", "-q", "--", "--dash"}, 0, "on     --dash  user   dash     @dash  no: missing dash", "", ""},
        {{"show", "--", "--dash"}, 0, "id:      @dash", "", ""},
        {{"why", "--", "--dash"}, 0, "\"--dash\" does not start at login (no desktop set): dash is not found in PATH", "", ""},
        {{"is-enabled", "--", "--dash"}, 0, "enabled", "", ""},
        {{"is-enabled", "-q", "--", "--dash", "-q"}, 1, "", "bolvi: -q: no entry has this id, name or file name (see 'bolvi list')", ""},
        {{"disable", "-q", "--", "--dash"}, 0, "", "", ""},
        {{"enable", "--", "--dash"}, 0, "Enabled \"--dash\" (@dash)", "", ""},
        {{"revert", "--", "--dash"}, 1, "", "bolvi: --dash: \"--dash\" is your own entry, no copy of a system entry: 'bolvi remove' deletes it", ""},
        {{"add", "--name", "--x", "--", "--version"}, 0, "xdg:", "", ""},
        {{"remove", "-q", "--", "--x"}, 0, "", "", ""},
        /* The faults of an id: malformed, or never in the listing. */
        {{"show", "xdg:zz"}, 1, "", "bolvi: xdg:zz: bad id format", ""},
        {{"disable", "xdg:zz"}, 1, "", "bolvi: xdg:zz: bad id format", ""},
        {{"is-enabled", "xdg:0123456789ABCDEF"}, 1, "", "bolvi: xdg:0123456789ABCDEF: bad id format", ""},
        {{"show", never}, 1, "", never_said, ""},
        {{"why", never}, 1, "", never_said, ""},
        {{"enable", never}, 1, "", never_said, ""},
        {{"disable", never, "Foo"}, 1, "Disabled \"Foo\" (@foo)", never_said, ""},
        {{"remove", never}, 1, "", never_said, ""},
    };
    bt::in_private_etc([&] {
        user_dirs u;
        programs_on_path programs({});
        const std::string foo_path = u.autostart + "/foo.desktop", dash_path = u.autostart + "/dash.desktop";
        const std::string foo = desktop("Foo", "foo"), dash = desktop("--dash", "dash");
        bt::write_file(foo_path, foo);
        bt::write_file(dash_path, dash);
        for (const auto &c : cases) {
            SCOPED_TRACE(command_line(c.args));
            std::string out = c.out, err = c.err;
            for (auto *text : {&out, &err}) {
                for (const auto &[mark, path] : {std::pair{"@foo", foo_path}, std::pair{"@dash", dash_path}}) {
                    const size_t at = text->find(mark);
                    if (at != std::string::npos)
                        text->replace(at, strlen(mark), bt::id_of(path));
                }
            }
            const std::string foo_was = bt::read_file(foo_path), dash_was = bt::read_file(dash_path);
            run_result r = run(c.args);
            EXPECT_EQ(r.status, c.status);
            const std::string got_out = first_line(why_entries(r.out));
            EXPECT_EQ(got_out.substr(0, out == "xdg:" ? 4 : std::string::npos), out);
            EXPECT_EQ(first_line(r.err), err);
            if (c.status == 2) {
                EXPECT_EQ(r.out, "");
                std::string then = c.then;
                if (then.empty())
                    then = "Try 'bolvi help " + c.args[0] + "' for more information.";
                EXPECT_EQ(r.err, err + "\n" + then + "\n");
                EXPECT_EQ(bt::read_file(foo_path), foo_was);
                EXPECT_EQ(bt::read_file(dash_path), dash_was);
            }
        }
        /* Each switch of --dash undone by the next. */
        EXPECT_TRUE(listed_enabled(dash_path));
        EXPECT_FALSE(listed_enabled(foo_path));
        EXPECT_EQ(bt::list_dir(u.autostart), (std::vector<std::string>{"dash.desktop", "foo.desktop"}));
    });
}

/* The manual page carries the version that --version prints. */
TEST(BolviUsage, ManualPageHasTheVersion)
{
    std::string page = bt::read_file(BOLVI_MANUAL_PAGE);
    // Adding 1 steps over the line feed in front of ".TH". If the search finds nothing, npos plus
    // 1 wraps to 0 and the first line of the page is taken, which is also right for a page that
    // begins with its heading.
    std::string heading = page.substr(page.find("\n.TH ") + 1);
    heading = heading.substr(0, heading.find('\n'));
    EXPECT_NE(heading.find(" \"bolvi " BOLVI_VERSION "\" "), std::string::npos) << heading;
    // Eleven characters are exactly the macro, the title and the section number.
    EXPECT_EQ(heading.substr(0, 11), ".TH BOLVI 1");
}

namespace {

/* The options as `bolvi help` gives them: each option's long name ("--full")
 * with its short one ("-l", or ""), and the commands that take it; "-V"
 * and "-h" of bolvi itself under the command "". */
struct helped_option {
    std::string short_name;
    std::set<std::string> commands;
};

std::map<std::string, helped_option> options_of_the_help()
{
    std::map<std::string, helped_option> options;
    const std::regex line(R"(^  (?:-([a-zA-Z]), |    )(--[a-z][a-z-]*)\b)");
    auto read = [&](const std::string &help, const std::string &command) {
        const size_t at = help.find("\nOptions:\n");
        EXPECT_NE(at, std::string::npos) << help;
        for (const auto &l : lines_of(help.substr(at))) {
            std::smatch m;
            if (!std::regex_search(l, m, line))
                continue;
            helped_option &o = options[m[2]];
            o.short_name = m[1].matched ? "-" + m[1].str() : "";
            o.commands.insert(command);
        }
    };
    read(run({"help"}).out, "");
    for (const auto &command : lines_of(run({"__complete", "commands"}).out))
        read(run({"help", command}).out, command);
    return options;
}

/* roff's escapes for a dash, a quote and fonts taken out. */
std::string plain_roff(std::string text)
{
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(text, std::regex(R"(\\\(aq)"), "'");
}

std::set<std::string> matches_of(const std::string &text, const std::regex &re, int group = 1)
{
    std::set<std::string> found;
    for (std::sregex_iterator i(text.begin(), text.end(), re), end; i != end; ++i)
        found.insert((*i)[group]);
    return found;
}

}

/* bolvi(1) and the README name every option that `bolvi help` gives, with
 * its short form and the commands that take it, and no other: the manual's
 * OPTIONS section has a paragraph for each, whose tag spells it and whose
 * text names each command that takes it (an option of every command
 * aside); the README's list of the options gives each with its commands. */
TEST(BolviUsage, ManualAndReadmeHoldEveryOptionOfTheHelp)
{
    const std::map<std::string, helped_option> options = options_of_the_help();
    ASSERT_GT(options.size(), 15u);
    ASSERT_EQ(options.at("--full").short_name, "-l");
    std::set<std::string> commands;
    for (const auto &command : lines_of(run({"__complete", "commands"}).out))
        commands.insert(command);
    const std::regex long_option(R"((?:^|[^-\w])(--[a-z][a-z-]*))"), short_option(R"((?:^|[^-\w])(-[a-zA-Z])\b)");

    /* The manual: its OPTIONS section, a paragraph a .TP. */
    const std::string page = plain_roff(bt::read_file(BOLVI_MANUAL_PAGE));
    const size_t from = page.find("\n.SH OPTIONS\n"), to = page.find("\n.SH ", from + 1);
    ASSERT_NE(from, std::string::npos);
    const std::string section = page.substr(from, to - from);
    std::set<std::string> in_manual;
    for (size_t at = section.find("\n.TP\n"); at != std::string::npos;) {
        const size_t next = section.find("\n.TP\n", at + 1);
        const std::string paragraph = section.substr(at + 5, next == std::string::npos ? next : next - at - 5);
        at = next;
        const std::string tag = paragraph.substr(0, paragraph.find('\n')), text = paragraph.substr(tag.size());
        const std::set<std::string> longs = matches_of(tag, long_option), shorts = matches_of(tag, short_option);
        for (const auto &name : longs) {
            SCOPED_TRACE("bolvi(1): " + tag);
            in_manual.insert(name);
            const auto o = options.find(name);
            if (o == options.end()) {
                ADD_FAILURE() << name << " is no option of the help";
                continue;
            }
            if (!o->second.short_name.empty()) {
                EXPECT_TRUE(shorts.count(o->second.short_name)) << name << " without " << o->second.short_name;
            }
            /* A paragraph of one of its values ("--json=library") may say
             * fewer of them. */
            const bool one_value = std::regex_search(tag, std::regex(name + "=[a-z]"));
            if (o->second.commands.size() < commands.size() && !one_value) {
                for (const auto &command : o->second.commands) {
                    EXPECT_TRUE(command.empty() || std::regex_search(text, std::regex("\\b" + command + "\\b")))
                        << name << " does not say that " << command << " takes it";
                }
            }
        }
    }
    for (const auto &[name, o] : options)
        EXPECT_TRUE(in_manual.count(name)) << "bolvi(1) has no paragraph for " << name;

    /* The README: its list of the options, groups of options and, in
     * parentheses, their commands, between semicolons. */
    const std::string readme = bt::read_file(BOLVI_README);
    const std::string head = "The options, each with the commands that take it";
    size_t at = readme.find(head);
    ASSERT_NE(at, std::string::npos);
    at = readme.find(':', at) + 1;
    std::string list = readme.substr(at, readme.find(".\n", at) - at);
    list = std::regex_replace(list, std::regex(R"(\s+)"), " ");
    std::set<std::string> in_readme;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string group = list.substr(start, end - start);
        start = end + 1;
        SCOPED_TRACE("README: " + group);
        const size_t open = group.find('(');
        const std::string names = group.substr(0, open);
        std::set<std::string> said = matches_of(open == std::string::npos ? "" : group.substr(open),
                                                std::regex("`([a-z_-]+)`"));
        if (group.find("(every command)") != std::string::npos)
            said = commands;
        if (open == std::string::npos)
            said = {""};
        const std::set<std::string> shorts = matches_of(names, std::regex("`(-[a-zA-Z])`"));
        for (const auto &name : matches_of(names, std::regex("`(--[a-z][a-z-]*)"))) {
            in_readme.insert(name);
            const auto o = options.find(name);
            if (o == options.end()) {
                ADD_FAILURE() << name << " is no option of the help";
                continue;
            }
            std::set<std::string> taken = o->second.commands;
            if (!(said.size() == 1 && said.count("")))
                taken.erase("");
            EXPECT_EQ(taken, said) << name;
            EXPECT_EQ(o->second.short_name.empty() ? 0u : 1u, shorts.count(o->second.short_name)) << name;
        }
    }
    for (const auto &[name, o] : options)
        EXPECT_TRUE(in_readme.count(name)) << "the README's list of the options lacks " << name;
}

// Each write to /dev/full fails for want of space. A short listing may sit in a buffer until the
// program ends, so the tool has to notice a failure that comes as late as the last flush and turn
// it into status 1.
TEST(BolviList, FailedWriteOfTheOutputFails)
{
    bt::in_private_etc([] {
        user_dirs u;
        bt::write_file(u.autostart + "/foo.desktop", desktop("Foo", "foo"));
        run_result r = run({"list"}, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "bolvi: cannot write to standard output: No space left on device\n");
    });
}

namespace {

// Looks in three fixed directories and not along PATH, so the result does not depend on the
// caller's environment. The first executable wins; an empty string means that the shell is not
// there, and the callers skip.
std::string find_shell(const char *name)
{
    for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        std::string p = std::string(dir) + "/" + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
    }
    return "";
}

/* Runs `script` in the shell at `shell` (-c), with the tool's directory
 * first on PATH. */
run_result in_shell(const std::string &shell, const std::string &script)
{
    // The scripts under test call the tool by name, so its directory goes in front of the rest of
    // PATH and an installed copy can't be picked up instead. The directory is what stands before
    // the last slash. The old value is restored when env goes out of scope, after the shell has
    // ended.
    std::string tool = BOLVI_TOOL;
    std::string path = tool.substr(0, tool.rfind('/')) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    bt::ScopedEnv env("PATH", path.c_str());
    std::vector<std::string> args{"-c", script};
    return run_program(tool_argv(args, shell.c_str()));
}

}

/* Entries of a completion test: a user's own, a user's copy that
 * overrides a system entry, and system entries, one of them off. */
struct completion_entries {
    // Members are initialised in the order they are declared, and entries is built from
    // system_nm_id and evil, so it has to stay below both. The files are written after that, in
    // the constructor's body.
    user_dirs u;
    std::string system_nm_id = bt::id_of("/etc/xdg/autostart/nm-applet.desktop");
    // If a script evaluated this name as shell code, either form of substitution would create a
    // file called PWNED in the working directory. The tests look for it at their end.
    const std::string evil = "Evil $(touch PWNED) `touch PWNED`";
    /* Each entry once, in the listing's order: by name, the overridden
     * one by its id. */
    std::string entries = "Mine\nNetwork Applet\n" + evil + "\n" + system_nm_id + "\nOrca\n";
    completion_entries()
    {
        bt::write_file(u.autostart + "/mine.desktop", desktop("Mine", "mine"));
        bt::write_file(u.autostart + "/nm-applet.desktop", desktop("Network Applet", "nm-applet"));
        bt::write_file("/etc/xdg/autostart/nm-applet.desktop", desktop("Network Applet", "nm-applet"));
        bt::write_file("/etc/xdg/autostart/orca.desktop", desktop("Orca", "orca", "true"));
        bt::write_file("/etc/xdg/autostart/evil.desktop", desktop(evil, "evil"));
    }
};

const std::string commands_offered =
    "list\nshow\nwhy\nenable\ndisable\nis-enabled\nadd\nset\nremove\nrevert\nstatus\nstart\nstop\nhelp\n";

const std::string completion_dir = BOLVI_COMPLETION_DIR;

/* What the tool offers the scripts, the bash script's syntax, and its
 * answers in bash. */
TEST(BolviCompletion, Bash)
{
    std::string bash = find_shell("bash");
    if (bash.empty())
        GTEST_SKIP() << "bash is not installed here";
    bt::in_private_etc([&] {
        completion_entries c;
        EXPECT_EQ(run({"__complete", "commands"}).out, commands_offered);
        EXPECT_EQ(run({"__complete", "options", "disable"}).out, "--user\n--desktop\n--quiet\n-q\n--help\n-h\n");
        EXPECT_EQ(run({"__complete", "starters"}).out, "generic\nsystemd\ngnome\nplasma\nxfce\nlxqt\nall\n");
        /* Each entry once; a command is offered what it can act on. */
        struct {
            const char *command;
            std::string out;
        } offered[] = {
            {nullptr, c.entries},
            {"show", c.entries},
            {"enable", "Orca\n"},
            {"disable", "Mine\nNetwork Applet\n" + c.evil + "\n"},
            {"remove", "Mine\n"},
            {"revert", "Network Applet\n"},
        };
        for (const auto &o : offered) {
            SCOPED_TRACE(o.command ? o.command : "(no command)");
            std::vector<std::string> args{"__complete", "entries"};
            if (o.command)
                args.push_back(o.command);
            EXPECT_EQ(run(args).out, o.out);
        }

        std::string script = completion_dir + "/bolvi.bash";
        run_result r = run_program({const_cast<char *>(bash.c_str()), const_cast<char *>("-n"),
                                    const_cast<char *>(script.c_str()), nullptr});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string id_tail = c.system_nm_id.substr(4);
        struct {
            std::string words;
            std::string cword;
            std::string line; /* COMP_LINE, when set */
            std::string reply;
        } cases[] = {
            {"bolvi di", "1", "", "disable\n"},
            {"bolvi disable --u", "2", "", "--user\n"},
            {"bolvi disable Net", "2", "", "Network\\ Applet\n"},
            {"bolvi disable --user O", "3", "", "\n"},
            {"bolvi enable O", "2", "", "Orca\n"},
            {"bolvi set Or", "2", "", "Orca\n"},
            /* After "--", set's words are a command's: no entry is offered. */
            {"bolvi set Orca -- Or", "4", "", "\n"},
            {"bolvi revert ", "2", "", "Network\\ Applet\n"},
            {"bolvi show xdg:", "2", "", c.system_nm_id + "\n"},
            /* A name from a file is text, never run. */
            {"bolvi show Ev", "2", "", "Evil\\ \\$\\(touch\\ PWNED\\)\\ \\`touch\\ PWNED\\`\n"},
            /* bash splits "xdg:..." at the colon: the part after it comes back. */
            {"bolvi show xdg : " + id_tail.substr(0, 6), "4", "bolvi show xdg:" + id_tail.substr(0, 6),
             id_tail + "\n"},
            {"bolvi help is", "2", "", "is-enabled\n"},
            /* --starter takes a starter's name. */
            {"bolvi why --starter g", "3", "", "generic\ngnome\n"},
            {"bolvi list --starter ", "3", "", "generic\nsystemd\ngnome\nplasma\nxfce\nlxqt\nall\n"},
            /* --desktop takes a desktop's name. */
            {"bolvi disable --desktop X", "3", "", "X-Cinnamon\nXFCE\n"},
            /* Switched for one desktop, any entry may be on or off there. */
            {"bolvi enable --desktop XFCE M", "4", "", "Mine\n"},
            {"bolvi disable --desktop XFCE O", "4", "", "Orca\n"},
            {"bolvi disable -- --desktop O", "3", "", "\n"},
        };
        for (const auto &k : cases) {
            SCOPED_TRACE(k.words);
            std::string set_line;
            if (!k.line.empty())
                set_line = "COMP_LINE='" + k.line + "'; COMP_POINT=" + std::to_string(k.line.size()) + "; ";
            r = in_shell(bash, ". " + script + "; COMP_WORDS=(" + k.words + "); COMP_CWORD=" + k.cword + "; " +
                                   set_line + "_bolvi; printf '%s\\n' \"${COMPREPLY[@]}\"");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, k.reply);
        }
        EXPECT_FALSE(bt::exists("PWNED"));
    });
}

/* zsh and fish: their scripts complete commands, options and entries, an
 * entry's name as text, never run. zsh's compadd is replaced by one that
 * prints what it is given. */
TEST(BolviCompletion, ZshAndFish)
{
    std::string zsh = find_shell("zsh"), fish = find_shell("fish");
    if (zsh.empty() && fish.empty())
        GTEST_SKIP() << "neither zsh nor fish is installed here";
    bt::in_private_etc([&] {
        completion_entries c;
        if (!zsh.empty()) {
            struct {
                std::string words, current, prefix, out;
            } cases[] = {
                {"bolvi dis", "2", "dis", commands_offered},
                {"bolvi disable --u", "3", "--u", "--user\n--desktop\n--quiet\n-q\n--help\n-h\n"},
                {"bolvi disable N", "3", "N", "Mine\nNetwork Applet\n" + c.evil + "\n"},
                {"bolvi show N", "3", "N", c.entries},
                {"bolvi help i", "3", "i", commands_offered},
                {"bolvi why --starter g", "4", "g", "generic\nsystemd\ngnome\nplasma\nxfce\nlxqt\nall\n"},
                {"bolvi enable --desktop XFCE M", "5", "M", c.entries},
                {"bolvi enable M", "3", "M", "Orca\n"},
            };
            for (const auto &k : cases) {
                SCOPED_TRACE("zsh: " + k.words);
                run_result r = in_shell(zsh, "compadd() { shift; print -rl -- \"$@\" }; words=(" + k.words +
                                                 "); CURRENT=" + k.current + "; PREFIX=" + k.prefix + "; . " +
                                                 completion_dir + "/_bolvi");
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.out, k.out);
            }
        }
        if (!fish.empty()) {
            struct {
                std::string line, out;
            } cases[] = {
                {"bolvi di", "disable\n"},
                {"bolvi disable --u", "--user\n"},
                {"bolvi disable Net", "Network Applet\n"},
                {"bolvi enable Orca", "Orca\n"},
                {"bolvi disable Orca", ""},
                {"bolvi show Ev", c.evil + "\n"},
                {"bolvi help is", "is-enabled\n"},
                {"bolvi why --starter gn", "gnome\n"},
                {"bolvi enable --desktop XFCE Mi", "Mine\n"},
                {"bolvi disable --desktop=XFCE Or", "Orca\n"},
            };
            for (const auto &k : cases) {
                SCOPED_TRACE("fish: " + k.line);
                run_result r = in_shell(fish, "source " + completion_dir + "/bolvi.fish; complete -C'" + k.line + "'");
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.out, k.out);
            }
        }
        EXPECT_FALSE(bt::exists("PWNED"));
        if (zsh.empty() || fish.empty())
            GTEST_SKIP() << (zsh.empty() ? "zsh" : "fish") << " is not installed here";
    });
}
