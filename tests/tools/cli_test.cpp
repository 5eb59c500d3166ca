/* SPDX-License-Identifier: MIT */
/*
 * The bolvi command end to end: the built tool is run as a program, on
 * entries written into a temporary user directory and, inside a private
 * /etc, into the system directories.
 */
#include <bolvi.h>

#include "support/fixture.h"

#include <yyjson.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct run_result {
    int status;
    std::string out;
    std::string err;
};

int exit_status(int wstatus)
{
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

std::vector<char *> tool_argv(std::vector<std::string> &args)
{
    static char tool[] = BOLVI_TOOL;
    std::vector<char *> argv{tool};
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

/* Runs the tool with its output in files (stdout in `stdout_path` when
 * given, such as /dev/full). */
run_result run(std::vector<std::string> args, const char *stdout_path = nullptr)
{
    bt::TempDir tmp;
    std::string out = stdout_path ? stdout_path : tmp / "out", err = tmp / "err";
    std::vector<char *> argv = tool_argv(args);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {exit_status(wstatus), stdout_path ? "" : bt::read_file(out), bt::read_file(err)};
}

/* Runs the tool with its standard output on a terminal of `cols` columns
 * (0: a terminal that reports no width), COLUMNS set to `columns` or unset. */
run_result run_on_terminal(std::vector<std::string> args, unsigned short cols, const char *columns)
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

std::string desktop(const std::string &name, const std::string &exec, const char *hidden = nullptr)
{
    std::string s = "[Desktop Entry]\nType=Application\n";
    if (!name.empty())
        s += "Name=" + name + "\n";
    s += "Exec=" + exec + "\n";
    if (hidden)
        s += std::string("Hidden=") + hidden + "\n";
    return s;
}

/* The library's own view, in this process: the entry with the given name
 * (the only one, or the first), as its id and its state. */
struct seen {
    std::string id;
    bool enabled;
};

seen lookup(const std::string &name)
{
    seen s{"", false};
    char *json = bolvi_list();
    yyjson_doc *doc = json ? yyjson_read(json, strlen(json), 0) : nullptr;
    size_t idx, max;
    yyjson_val *obj;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), idx, max, obj) {
        if (name == yyjson_get_str(yyjson_obj_get(obj, "name"))) {
            s.id = yyjson_get_str(yyjson_obj_get(obj, "id"));
            s.enabled = yyjson_get_bool(yyjson_obj_get(obj, "enabled"));
            break;
        }
    }
    yyjson_doc_free(doc);
    bolvi_free_string(json);
    EXPECT_FALSE(s.id.empty()) << "no entry named " << name;
    return s;
}

std::string id_of(const std::string &name)
{
    return lookup(name).id;
}

const std::string usage =
    "Usage: bolvi list [--json]\n"
    "       bolvi enable ENTRY...\n"
    "       bolvi disable ENTRY...\n"
    "       bolvi [COMMAND] --help\n"
    "       bolvi --version\n";

}

/* One entry in each directory, so the order is the directories' order. */
TEST(BolviList, TableAlignsCharactersAndJsonIsTheLibrarysText)
{
    bt::in_private_etc([] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        bt::make_dirs(cfg / "autostart");
        bt::make_dirs("/etc/autostart");
        bt::write_file(cfg / "autostart/u.desktop", desktop("Ünïcödé", "ü --run"));
        bt::write_file("/etc/xdg/autostart/b.desktop",
                       desktop("Beta", "beta --quiet --with-a-long-option", "true"));
        bt::write_file("/etc/autostart/t.desktop", desktop("Tab\there", ""));

        run_result r = run({"list"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out,
                  "STATE  NAME      COMMAND                            ID\n"
                  "on     Ünïcödé   ü --run                            " + id_of("Ünïcödé") + "\n"
                  "off    Beta      beta --quiet --with-a-long-option  " + id_of("Beta") + "\n"
                  "on     Tab?here                                     " + id_of("Tab\there") + "\n");

        char *json = bolvi_list();
        ASSERT_NE(json, nullptr);
        std::string expected = std::string(json) + "\n";
        bolvi_free_string(json);
        r = run({"list", "--json"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, expected);
    });
}

TEST(BolviList, EmptyListingIsTheHeaderAlone)
{
    bt::in_private_etc([] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        run_result r = run({"list"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "STATE  NAME  COMMAND  ID\n");
        r = run({"list", "--json"});
        EXPECT_EQ(r.out, "[]\n");
    });
}

/* On a terminal only the command gives way, to an ellipsis, counted in
 * characters ("ä" is two bytes); never below the width of its header. */
TEST(BolviList, CommandsAreShortenedToTheTerminalWidth)
{
    struct {
        unsigned short cols;
        const char *columns;
        size_t command_width;
        const char *command;
    } cases[] = {
        {60, nullptr, 24, "älpha --with --many --a…"},
        {60, "100", 24, "älpha --with --many --a…"}, /* the terminal's own width wins */
        {0, "52", 16, "älpha --with --…"},
        {0, nullptr, 44, "älpha --with --many --arguments --that --go…"},
        {0, "junk", 44, "älpha --with --many --arguments --that --go…"},
        {200, nullptr, 48, "älpha --with --many --arguments --that --go --on"},
        {84, nullptr, 48, "älpha --with --many --arguments --that --go --on"},
        {83, nullptr, 47, "älpha --with --many --arguments --that --go --…"},
        {20, nullptr, 7, "älpha …"},
    };
    bt::in_private_etc([&] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        bt::make_dirs(cfg / "autostart");
        bt::write_file(cfg / "autostart/a.desktop",
                       desktop("Alpha", "älpha --with --many --arguments --that --go --on"));
        std::string id = id_of("Alpha");
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "terminal " << c.cols << " columns, COLUMNS="
                                            << (c.columns ? c.columns : "(unset)"));
            run_result r = run_on_terminal({"list"}, c.cols, c.columns);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "STATE  NAME   COMMAND" + std::string(c.command_width - 7 + 2, ' ') + "ID\n" +
                                 "on     Alpha  " + c.command + "  " + id + "\n");
        }
        /* Not a terminal: whole, whatever COLUMNS says. */
        bt::ScopedEnv columns("COLUMNS", "20");
        EXPECT_EQ(run({"list"}).out,
                  "STATE  NAME   COMMAND                                           ID\n"
                  "on     Alpha  älpha --with --many --arguments --that --go --on  " + id + "\n");
    });
}

TEST(BolviList, FailedWriteOfTheOutputFails)
{
    run_result r = run({"list"}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bolvi: cannot write to standard output: No space left on device\n");
}

/* A session of switches by name and by id, across the user's directory and
 * a system directory; "@Name" in the arguments stands for that entry's id. */
TEST(BolviSwitch, ByIdAndByName)
{
    struct {
        std::vector<std::string> args;
        bool alpha, beta, system, dash;
    } steps[] = {
        {{"disable", "Alpha", "@System"}, false, false, false, true},
        {{"enable", "Beta", "@Alpha"}, true, true, false, true},
        {{"disable", "Beta", "Beta", "@Beta"}, true, false, false, true},
        {{"enable", "System", "Alpha"}, true, false, true, true},
        {{"disable", "--", "-dash"}, true, false, true, false},
    };
    bt::in_private_etc([&] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        bt::make_dirs(cfg / "autostart");
        bt::write_file(cfg / "autostart/a.desktop", desktop("Alpha", "alpha"));
        bt::write_file(cfg / "autostart/b.desktop", desktop("Beta", "beta", "true"));
        bt::write_file(cfg / "autostart/d.desktop", desktop("-dash", "dash"));
        bt::write_file("/etc/xdg/autostart/s.desktop", desktop("System", "system"));
        for (auto &step : steps) {
            std::string trace;
            for (auto &a : step.args) {
                trace += a + " ";
                if (a[0] == '@')
                    a = id_of(a.substr(1));
            }
            SCOPED_TRACE(trace);
            run_result r = run(step.args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(lookup("Alpha").enabled, step.alpha);
            EXPECT_EQ(lookup("Beta").enabled, step.beta);
            EXPECT_EQ(lookup("System").enabled, step.system);
            EXPECT_EQ(lookup("-dash").enabled, step.dash);
        }
    });
}

/* Every ENTRY is tried; each that fails has its line, and the status is 1. */
TEST(BolviSwitch, AmbiguousAndUnknownEntriesFailAndTheRestIsDone)
{
    bt::in_private_etc([] {
        bt::TempDir cfg;
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        bt::make_dirs(cfg / "autostart");
        std::string user_twin = desktop("Twin", "twin --user");
        std::string system_twin = desktop("Twin", "twin --system");
        bt::write_file(cfg / "autostart/twin.desktop", user_twin);
        bt::write_file(cfg / "autostart/a.desktop", desktop("Alpha", "alpha"));
        bt::write_file("/etc/xdg/autostart/twin.desktop", system_twin);

        char *json = bolvi_list();
        std::string listing = json ? json : "";
        bolvi_free_string(json);
        yyjson_doc *doc = yyjson_read(listing.data(), listing.size(), 0);
        std::vector<std::string> twins;
        size_t idx, max;
        yyjson_val *obj;
        yyjson_arr_foreach(yyjson_doc_get_root(doc), idx, max, obj) {
            if (!strcmp(yyjson_get_str(yyjson_obj_get(obj, "name")), "Twin"))
                twins.push_back(yyjson_get_str(yyjson_obj_get(obj, "id")));
        }
        yyjson_doc_free(doc);
        ASSERT_EQ(twins.size(), 2u);

        run_result r = run({"disable", "Twin", "Alpha", "Nope", "xdg:0000000000000000", "xdg:zz"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "bolvi: Twin: 2 entries have this name; give one of their ids:\n"
                         "  " + twins[0] + "  twin --user\n"
                         "  " + twins[1] + "  twin --system\n"
                         "bolvi: Nope: no entry has this id or name (see 'bolvi list')\n"
                         "bolvi: xdg:0000000000000000: xdg: entry no longer exists\n"
                         "bolvi: xdg:zz: bad id format\n");
        EXPECT_FALSE(lookup("Alpha").enabled);
        EXPECT_EQ(bt::read_file(cfg / "autostart/twin.desktop"), user_twin);
        EXPECT_EQ(bt::read_file("/etc/xdg/autostart/twin.desktop"), system_twin);

        /* Named by its id, either one can be switched. */
        r = run({"disable", twins[1]});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(bt::read_file("/etc/xdg/autostart/twin.desktop"), system_twin);
        EXPECT_EQ(bt::read_file(cfg / "autostart/twin.desktop"), user_twin);
    });
}

/* The library's own message reaches the person, prefixed by the entry. */
TEST(BolviSwitch, LibraryFailureIsReportedWithTheEntry)
{
    BT_NEEDS_ROOT("to give the entry to nobody and run the tool as nobody");
    bt::in_private_etc([] {
        bt::TempDir cfg;
        chmod(cfg.path().c_str(), 0755);
        bt::make_dirs(cfg / "autostart");
        bt::write_file(cfg / "autostart/mine.desktop", desktop("Mine", "mine"));
        ASSERT_EQ(chown((cfg / "autostart").c_str(), bt::nobody_uid, bt::nobody_gid), 0);
        ASSERT_EQ(chown((cfg / "autostart/mine.desktop").c_str(), bt::nobody_uid, bt::nobody_gid), 0);
        std::string system = desktop("System", "system");
        bt::write_file("/etc/xdg/autostart/sys.desktop", system);
        bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
        bt::as_nobody([&] {
            run_result r = run({"disable", "System", "Mine"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "bolvi: System: xdg: write '/etc/xdg/autostart/sys.desktop' failed "
                             "(needs admin for system dirs)\n");
            EXPECT_FALSE(lookup("Mine").enabled);
        });
        EXPECT_EQ(bt::read_file("/etc/xdg/autostart/sys.desktop"), system);
    });
}

/* Help and version on standard output with status 0; usage errors with one
 * line and the usage on standard error, status 2, and nothing switched. */
TEST(BolviUsage, HelpVersionAndUsageErrors)
{
    struct {
        std::vector<std::string> args;
        int status;
        std::string out_start;
        std::string err;
    } cases[] = {
        {{"--version"}, 0, "bolvi " BOLVI_VERSION "\n", ""},
        {{"--help"}, 0, usage + "\nSee and switch", ""},
        {{"-h"}, 0, usage + "\nSee and switch", ""},
        {{"list", "--help"}, 0, "Usage: bolvi list [--json]\n\n", ""},
        {{"enable", "--help"}, 0, "Usage: bolvi enable ENTRY...\n\n", ""},
        {{"disable", "Foo", "-h"}, 0, "Usage: bolvi disable ENTRY...\n\n", ""},
        {{}, 2, "", "bolvi: no command given\n" + usage},
        {{"frob"}, 2, "", "bolvi: unknown command 'frob'\n" + usage},
        {{"--frob", "list"}, 2, "", "bolvi: unknown option '--frob'\n" + usage},
        {{"list", "--frob"}, 2, "", "bolvi: list: unknown option '--frob'\n" + usage},
        {{"list", "extra"}, 2, "", "bolvi: list: unexpected argument 'extra'\n" + usage},
        {{"enable"}, 2, "", "bolvi: enable: no ENTRY given\n" + usage},
        {{"disable", "--"}, 2, "", "bolvi: disable: no ENTRY given\n" + usage},
        {{"disable", "Foo", "--force"}, 2, "", "bolvi: disable: unknown option '--force'\n" + usage},
    };
    bt::TempDir cfg;
    bt::ScopedEnv env("XDG_CONFIG_HOME", cfg.path().c_str());
    bt::make_dirs(cfg / "autostart");
    std::string foo = desktop("Foo", "foo");
    bt::write_file(cfg / "autostart/foo.desktop", foo);
    for (const auto &c : cases) {
        std::string trace = "bolvi";
        for (const auto &a : c.args)
            trace += " " + a;
        SCOPED_TRACE(trace);
        run_result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        if (c.out_start.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start);
        }
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(bt::read_file(cfg / "autostart/foo.desktop"), foo);
    }
}
