/* SPDX-License-Identifier: MIT */
#include "tool_run.h"

#include <bolvi.h>

#include <yyjson.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs programs in a child process with their output sent to files, and hands back exit status,
// output and errors as one result. The tool's own runs and those of the outside readers share this
// path: tool_argv builds the argument vector, run_program forks and waits, exit_status folds the
// wait status into one number. Around it stand helpers that write entry texts and directories for
// a test and others that read results back, as lines, a JSON listing or a map of a tree.
int exit_status(int wstatus)
{
    // A program ended by a signal gets the shell's number for it: SIGKILL, 9, gives 137.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// The pointers lead into the strings of args, so args must outlive the vector and stay unchanged
// until execv has run.
std::vector<char *> tool_argv(std::vector<std::string> &args, const char *tool_path)
{
    std::vector<char *> argv{const_cast<char *>(tool_path)};
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

run_result run_program(std::vector<char *> argv, const char *stdout_path)
{
    bt::TempDir tmp;
    std::string out = stdout_path ? stdout_path : tmp / "out", err = tmp / "err";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Nothing is thrown or printed in the child. Status 126 means its output could not be set
        // up, 127 that execv failed, and the caller sees them as the program's own status.
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {exit_status(wstatus), stdout_path ? "" : bt::read_file(out), bt::read_file(err)};
}

run_result run(std::vector<std::string> args, const char *stdout_path)
{
    return run_program(tool_argv(args), stdout_path);
}

std::string command_line(const std::vector<std::string> &args)
{
    std::string line = "bolvi";
    for (const auto &a : args)
        line += " " + a;
    return line;
}

void expect_run(const std::vector<std::string> &args, int status, const std::string &out, const std::string &err)
{
    run_result r = run(args);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
}

std::string desktop(const std::string &name, const std::string &exec, const char *hidden)
{
    std::string s = "[Desktop Entry]\nType=Application\n";
    if (!name.empty())
        s += "Name=" + name + "\n";
    s += "Exec=" + exec + "\n";
    if (hidden)
        s += std::string("Hidden=") + hidden + "\n";
    return s;
}

// Returns false both for a disabled entry and for one that is not listed; the second also fails
// the test, through found staying at -1.
bool listed_enabled(const std::string &path)
{
    std::string id = bt::id_of(path);
    char *json = bolvi_list();
    yyjson_doc *doc = json ? yyjson_read(json, strlen(json), 0) : nullptr;
    size_t idx, max;
    yyjson_val *obj;
    int found = -1;
    // When there is no JSON or it does not parse, doc is null and yyjson gives a null root, so the
    // loop makes no turn.
    yyjson_arr_foreach(yyjson_doc_get_root(doc), idx, max, obj) {
        if (id == yyjson_get_str(yyjson_obj_get(obj, "id")))
            found = yyjson_get_bool(yyjson_obj_get(obj, "enabled"));
    }
    yyjson_doc_free(doc);
    bolvi_free_string(json);
    EXPECT_NE(found, -1) << "no entry at " << path;
    return found == 1;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

nobodys_dirs::nobodys_dirs()
{
    // The user nobody must be able to pass through the temporary folder to reach config, which is
    // why it is opened before the two directories are given away.
    EXPECT_EQ(chmod(home.path().c_str(), 0755), 0);
    bt::make_dirs(autostart);
    EXPECT_EQ(chown(config.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
    EXPECT_EQ(chown(autostart.c_str(), bt::nobody_uid, bt::nobody_gid), 0);
}

programs_on_path::programs_on_path(const std::vector<std::string> &names)
{
    bt::make_dirs(dir);
    for (const auto &name : names)
        bt::write_file(dir + "/" + name, "#!/bin/sh\n", 0755);
}

bool glib_reader_here()
{
    return *BOLVI_GLIB_STARTER != '\0';
}

std::vector<std::string> glib_reads(const std::string &path, const std::vector<std::string> &keys)
{
    std::vector<std::string> args{"read", path};
    args.insert(args.end(), keys.begin(), keys.end());
    run_result r = run_program(tool_argv(args, BOLVI_GLIB_STARTER));
    EXPECT_EQ(r.status, 0) << r.err;
    return lines_of(r.out);
}

namespace {
constexpr char validator[] = "/usr/bin/desktop-file-validate";
}

bool validator_here()
{
    return access(validator, X_OK) == 0;
}

std::string validator_says(const std::string &path)
{
    std::vector<std::string> args{path};
    run_result r = run_program(tool_argv(args, validator));
    return r.status == 0 && r.out.empty() && r.err.empty() ? "" : r.out + r.err;
}

std::string readers_missing()
{
    std::string missing;
    if (!glib_reader_here())
        missing += " GLib's glib-2.0 was not found when the tests were built;";
    if (!validator_here())
        missing += " desktop-file-validate (desktop-file-utils) is not installed;";
    return missing;
}

// Directories appear only through what they hold, so an empty one leaves no trace. A file b in a
// subdirectory a is stored as "a/b", the prefix being added as each level returns.
std::map<std::string, std::string> tree_of(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const std::string &name : bt::list_dir(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat keeps a link to a directory from being walked as one.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            // readlink writes no closing null, so the length comes from n; a failed read leaves
            // "-> " alone.
            files[name] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            for (const auto &kv : tree_of(path))
                files[name + "/" + kv.first] = kv.second;
        } else {
            files[name] = bt::read_file(path);
        }
    }
    return files;
}

std::string why_entries(const std::string &out)
{
    // Text without the starter line comes back whole, so a comparison shows it. "Starter: x\na\n"
    // gives "a\n".
    if (out.rfind("Starter: ", 0) != 0)
        return out;
    const size_t end = out.find('\n');
    return end == std::string::npos ? "" : out.substr(end + 1);
}
