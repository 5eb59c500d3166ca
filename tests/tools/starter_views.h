/* SPDX-License-Identifier: MIT */
/*
 * The tool's verdicts and the starters' on the same files, for the tests
 * of the start decisions: what the tool says under a starter, what
 * systemd's generator makes of the autostart directories, and the corpus
 * of real files held against a starter.
 */
#pragma once

#include "support/fixture.h"
#include "tool_run.h"

#include <map>
#include <string>
#include <vector>

/* What the tool says of each entry, by path: 1 starts, 0 not, -1 depends. */
struct verdict {
    int starts;
    std::string why;
};

/* What `bolvi list --json` says of each entry under the desktop and the
 * starter (--starter's NAME), by path. */
std::map<std::string, verdict> tool_verdicts(const std::string &desktop, const std::string &starter);

/* A starter's verdicts on files under a desktop, by path: 1 starts, 0 not,
 * -1 when it can't be told here; and what it said of each. */
struct starter_view {
    std::map<std::string, int> starts;
    std::map<std::string, std::string> said;
};

/* The installed generator, or "". */
std::string generator_path();

/* The words of a unit file's command line, as systemd reads them: double
 * quotes, C escapes, "%%" for "%". */
std::vector<std::string> unit_words(const std::string &line);

/* The units systemd's generator makes of the autostart directories (the
 * user's, and /etc/xdg's), by the entry file each comes from. */
struct systemd_units {
    bt::TempDir out;
    std::map<std::string, std::string> by_source;
    systemd_units()
    {
        bt::ScopedEnv dirs("XDG_CONFIG_DIRS", "/etc/xdg");
        std::vector<std::string> args{out.path(), out.path(), out.path()};
        const std::string generator = generator_path();
        run_result r = run_program(tool_argv(args, generator.c_str()));
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string &name : bt::list_dir(out.path())) {
            if (name.size() < 8 || name.substr(name.size() - 8) != ".service")
                continue;
            const std::string text = bt::read_file(out / name);
            const size_t at = text.find("\nSourcePath=");
            if (at != std::string::npos)
                by_source[text.substr(at + 12, text.find('\n', at + 1) - at - 12)] = text;
        }
    }
    /* The command line of the unit's key, words as systemd reads them. */
    static std::vector<std::vector<std::string>> lines(const std::string &unit, const std::string &key)
    {
        std::vector<std::vector<std::string>> found;
        for (const std::string &line : lines_of(unit)) {
            if (line.rfind(key + "=", 0) == 0)
                found.push_back(unit_words(line.substr(key.size() + 1)));
        }
        return found;
    }
};

/* systemd's verdict: a unit is made and every condition it runs passes
 * under the desktop; -1 when the generator left out a condition whose
 * helper is not installed here. */
starter_view systemd_view(const systemd_units &units, const std::vector<std::string> &files,
                          const std::string &desktop);

/* The program of a file's first Exec line, as far as a plain reading goes:
 * its first word, quotes taken off. */
std::string exec_program(const std::string &text);

/* The corpus in place as the system directory, read-only; the files by
 * path. */
std::vector<std::string> mount_corpus(const std::string &corpus);

/* Holds the tool, under the starter `rules`, against a starter on the
 * corpus, under each desktop, with the machine's PATH and with one that
 * has every program the files run: they agree on every file, but where the
 * tool says "depends", the starter can't tell, or the file shows a
 * difference that differs (when given) names. */
void expect_corpus_agrees(const std::string &corpus, const char *starter,
                          starter_view (*view)(const std::vector<std::string> &, const std::string &, const void *),
                          const void *(*make)(), void (*unmake)(const void *),
                          std::string (*differs)(const std::string &, const std::string &, const std::string &),
                          const std::string &rules);

/* The desktops the corpus is read under. */
extern const std::vector<std::string> corpus_desktops;

/* A starter's own program where it can run here: its verdicts on the
 * autostart directories (the user's and /etc/xdg's) under a desktop. */
struct starter_program {
    const char *name;   /* the starter's, as --starter names it */
    const char *path;   /* the program, "" when it was not built */
    const char *needs;  /* what it needs, for a skip */
    starter_view (*view)(const std::vector<std::string> &files, const std::string &desktop, const void *ctx);
    const void *(*make)();
    void (*unmake)(const void *);
};

/* The program of the starter --starter names (systemd, gnome, plasma,
 * xfce, lxqt); its path is "" when it was not built. */
const starter_program &starter_program_of(const char *name);
