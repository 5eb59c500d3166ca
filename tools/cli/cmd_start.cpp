/* SPDX-License-Identifier: MIT */
/* bolvi start and bolvi stop: an entry now, in this session: its unit
 * through the systemd user manager where it has one; else, to start, its
 * program run as a starter runs it, which nothing tracks afterwards. */
#include "cli/commands.h"
#include "cli/term_text.h"
#include "cli/unit_lines.h"
#include "model/entries.h"
#include "model/entry_units.h"
#include "model/launch.h"

#include "catalogue/desktop_file.h"

#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <time.h>

namespace {

/* How long a started unit is watched after its job: a program that fails
 * at once is seen failing. */
constexpr uint64_t settle_usec = 300 * 1000;

struct start_state {
    cli_question question;
    cli_manager manager;
    bool start;
};

/* The wall clock in microseconds, as the manager's timestamps are. */
uint64_t realtime_usec()
{
    struct timespec ts;
    (void)clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

/* Whether the unit's program was run by this start and has ended: a
 * program that fails at once can end before the manager has seen its start
 * through, and the start's job then fails too, though the program ran.
 * The statuses from 200 on are the manager's own, for a program it could
 * not set up or run (a missing program is 203): that start did not happen. */
bool ran_since(const cli_unit_state *st, uint64_t since)
{
    if (!st->exec_main_pid || st->exec_main_start < since)
        return false;
    if (st->exec_main_code == CLD_EXITED)
        return st->exec_main_status < 200;
    return st->exec_main_code == CLD_KILLED || st->exec_main_code == CLD_DUMPED;
}

void put_name(const cli_entries *l, const cli_entry *e)
{
    fputc('"', stdout);
    cli_put_text(stdout, cli_text_of(l, e->name));
    fputs("\": ", stdout);
}

/* The unit's job, and the state it left. */
bool unit_job(start_state *s, const cli_entries *l, const cli_entry *e, cli_entry_unit *u)
{
    char result[512];
    const uint64_t asked_at = realtime_usec();
    bool done =
        cli_unit_job(&s->manager, u->unit, s->start, s->start ? settle_usec : 0, &u->state, result, sizeof result);
    u->asked = u->state.asked;
    const cli_unit_state *st = &u->state;
    if (!done && s->start && ran_since(st, asked_at))
        done = true;
    const bool failed = !strcmp(st->active_state, "failed");
    /* A start that its ExecCondition= skipped, or a stop that left it
     * running, did not do what was asked. */
    const bool skipped = s->start && !strcmp(st->result, "exec-condition");
    const bool ended = s->start && !failed && !skipped && !strcmp(st->active_state, "inactive");
    const bool ok = done && !(s->start && failed) && !skipped;
    put_name(l, e);
    if (ok) {
        fputs(s->start ? "started " : "stopped ", stdout);
        cli_put_text(stdout, u->unit);
        if (ended)
            fputs(", which has ended", stdout);
    } else if (done) {
        cli_put_text(stdout, u->unit);
        fputs(skipped ? " did not start" : " started, and failed", stdout);
    } else {
        cli_put_text(stdout, u->unit);
        fputs(s->start ? " did not start (" : " did not stop (", stdout);
        cli_put_text(stdout, result);
        fputc(')', stdout);
    }
    fputc('\n', stdout);
    put_unit_lines(stdout, u, "  ");
    if (!ok) {
        cli_say(stderr, "%s: %s %s", cli_str(l, e->name), u->unit,
                done && !skipped ? "failed" : s->start ? "did not start" : "did not stop");
        return false;
    }
    return true;
}

/* The program run as a starter runs it, detached. */
bool launch(const cli_entries *l, const cli_entry *e, const cli_entry_unit *u)
{
    const std::string_view text = cli_entry_text(l, e);
    zu_desktop_key keys[] = {
        {"Exec", nullptr, 0, nullptr, 0, 0, 0},
        {"Path", nullptr, 0, nullptr, 0, 0, 0},
        {"Name", nullptr, 0, nullptr, 0, 0, 0},
        {"Icon", nullptr, 0, nullptr, 0, 0, 0},
    };
    zu_desktop_keys(text.data(), text.size(), keys, sizeof keys / sizeof keys[0]);
    auto value = [](const zu_desktop_key &k, bool first) {
        return first ? std::string_view(k.first ? k.first : "", k.first_len)
                     : std::string_view(k.value ? k.value : "", k.value_len);
    };
    char path[zu::entry_path_size], why[512];
    cli_entry_path(l, e, path);
    cli_launch c;
    if (!cli_launch_prepare(&c, value(keys[0], true), value(keys[1], false), value(keys[2], false),
                            value(keys[3], false), path, why, sizeof why)) {
        cli_say(stderr, "%s: can't start it: %s", cli_str(l, e->name), why);
        return false;
    }
    const pid_t pid = cli_launch_run(&c, why, sizeof why);
    if (pid < 0) {
        cli_say(stderr, "%s: can't start it: %s", cli_str(l, e->name), why);
        return false;
    }
    put_name(l, e);
    fputs("started ", stdout);
    cli_put_text(stdout, c.argv[0]);
    printf(" (PID %ld)", static_cast<long>(pid));
    if (c.dir[0]) {
        fputs(" in ", stdout);
        cli_put_text(stdout, c.dir);
    }
    fputs("; no starter tracks it, and bolvi stop can't stop it\n", stdout);
    if (u->why[0]) {
        fputs("  no unit: ", stdout);
        cli_put_text(stdout, u->why);
        fputc('\n', stdout);
    }
    return true;
}

bool start_or_stop(const invocation *, cli_entries *l, const cli_entry *e, const char *, void *data)
{
    start_state *s = static_cast<start_state *>(data);
    cli_entry_unit u;
    cli_entry_unit_find(&s->manager, l, e, &s->question, &u);
    if (u.asked && cli_unit_exists(&u.state))
        return unit_job(s, l, e, &u);
    if (s->start)
        return launch(l, e, &u);
    cli_say(stderr, "%s: can't stop it: %s; without a unit nothing tracks its processes, and bolvi does not either",
            cli_str(l, e->name), u.why[0] ? u.why : "it has no unit");
    return false;
}

int run_start_or_stop(const invocation *inv, bool start)
{
    start_state s;
    s.start = start;
    if (!cli_question_init(&s.question, nullptr, "systemd"))
        return exit_failed;
    (void)cli_manager_open(&s.manager);
    cli_load_options o = {};
    o.question = &s.question;
    o.decide_named = true;
    o.keep_named_text = true;
    o.keep_exec = true;
    const int status = for_each_named_entry(inv, &o, start_or_stop, &s);
    cli_manager_close(&s.manager);
    return status;
}

int cmd_start(const invocation *inv)
{
    return run_start_or_stop(inv, true);
}

int cmd_stop(const invocation *inv)
{
    return run_start_or_stop(inv, false);
}

}

const command_def start_command = {
    "start", "ENTRY...", 1, -1, "start entries now, in this session",
    "Starts each ENTRY now. Where the session's systemd user manager has the\n"
    "unit that its XDG autostart generator made of it, the manager starts that\n"
    "unit, and the command waits for the job to end and says the unit's state\n"
    "(and, for one that failed, what it means). Else it runs the program as a\n"
    "starter would: the Exec line read as the Desktop Entry Specification says,\n"
    "from the entry's Path, in a session of its own with no terminal, with this\n"
    "command's environment; no starter tracks it then. The exit status is 1\n"
    "when an entry did not start.\n",
    {{opt_help, help_option_text}},
    cmd_start, false, false,
};

const command_def stop_command = {
    "stop", "ENTRY...", 1, -1, "stop entries' units now",
    "Stops the unit of each ENTRY through the session's systemd user manager,\n"
    "waits for the job to end and says the unit's state. An entry without a\n"
    "unit can't be stopped: nothing tracks the processes of a program started\n"
    "without one (the exit status is then 1).\n",
    {{opt_help, help_option_text}},
    cmd_stop, false, false,
};
