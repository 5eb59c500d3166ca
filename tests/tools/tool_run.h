/* SPDX-License-Identifier: MIT */
/* Running the built bolvi tool in the tests, and the small fixtures they
 * share: entry texts, a user directory, programs on PATH. */
#pragma once

#include "support/fixture.h"

#include <map>
#include <string>
#include <vector>

struct run_result {
    int status;
    std::string out;
    std::string err;
};

int exit_status(int wstatus);

/* The tool (or the program at tool_path) and args, as execv takes them. */
std::vector<char *> tool_argv(std::vector<std::string> &args, const char *tool_path = BOLVI_TOOL);

/* Runs a program with its output in files (stdout in `stdout_path` when
 * given, such as /dev/full). */
run_result run_program(std::vector<char *> argv, const char *stdout_path = nullptr);

/* Runs the tool. */
run_result run(std::vector<std::string> args, const char *stdout_path = nullptr);

/* "bolvi" and the arguments, for a trace. */
std::string command_line(const std::vector<std::string> &args);

/* Runs the tool and expects its exit status and what it prints. */
void expect_run(const std::vector<std::string> &args, int status, const std::string &out, const std::string &err);

/* An entry's text: Type=Application, Name (unless empty), Exec, Hidden
 * when given. */
std::string desktop(const std::string &name, const std::string &exec, const char *hidden = nullptr);

/* The library's own view, in this process: whether the entry file at path
 * is listed as enabled. */
bool listed_enabled(const std::string &path);

std::vector<std::string> lines_of(const std::string &text);

/* A user directory of one's own under a temporary folder: XDG_CONFIG_HOME
 * is the "config" in it. XDG_RUNTIME_DIR is the "run" in it, which holds
 * no systemd user manager's socket unless a test puts one there: the
 * session's starter does not depend on the machine's. */
struct user_dirs {
    bt::TempDir tmp;
    std::string config = tmp / "config";
    std::string autostart = config + "/autostart";
    std::string runtime = tmp / "run";
    bt::ScopedEnv env{"XDG_CONFIG_HOME", config.c_str()};
    bt::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.c_str()};
    user_dirs() { bt::make_dirs(autostart); }
};

/* A user directory that belongs to the user nobody, as one of another
 * user's for root working for that user: XDG_CONFIG_HOME is "config" in a
 * folder anyone may search (root only: it gives files away). */
struct nobodys_dirs {
    bt::TempDir home;
    std::string config = home / "config";
    std::string autostart = config + "/autostart";
    std::string runtime = home / "run";
    bt::ScopedEnv env{"XDG_CONFIG_HOME", config.c_str()};
    bt::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.c_str()};
    nobodys_dirs();
};

/* What why says of the entries: its lines after the first, which names
 * the starter that answers. */
std::string why_entries(const std::string &out);

/* PATH holds only a directory of empty programs of the names given, and
 * no desktop is set, for as long as it lives: what starts does not depend
 * on the machine. */
struct programs_on_path {
    bt::TempDir tmp;
    std::string dir = tmp / "bin";
    bt::ScopedEnv path{"PATH", dir.c_str()};
    bt::ScopedEnv desktop{"XDG_CURRENT_DESKTOP", nullptr};
    explicit programs_on_path(const std::vector<std::string> &names);
};

/* The readers every write is held to. GLib's key file, through
 * starters/glib_starter (read): a line for each key, "KEY=VALUE" or "KEY!"
 * (none), "argv=WORD" for each word of Exec; empty when GLib was not found
 * at build time. */
bool glib_reader_here();
std::vector<std::string> glib_reads(const std::string &path, const std::vector<std::string> &keys);

/* desktop-file-validate (desktop-file-utils) on the file: what it says,
 * "" when it finds nothing wrong. */
bool validator_here();
std::string validator_says(const std::string &path);

/* The readers above that are not here, as a skip's reason ("" when both
 * are). */
std::string readers_missing();

/* Every file under dir, by its path below it, with its bytes (a link as
 * "-> TARGET"): to hold a tree byte for byte. */
std::map<std::string, std::string> tree_of(const std::string &dir);
