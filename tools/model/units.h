/* SPDX-License-Identifier: MIT */
/*
 * The session's systemd user manager, asked over D-Bus as its own clients
 * ask it (libsystemd's sd-bus): the state of the unit that systemd's XDG
 * autostart generator made of an entry, starting and stopping that unit,
 * and the last lines of its log from the user's journal (sd-journal).
 *
 * The manager is reached on its private socket
 * ($XDG_RUNTIME_DIR/systemd/private), as systemctl --user reaches it,
 * else on the user's bus. libsystemd is loaded for it on the first
 * connection (systemd_lib.h): without it there is no manager to ask. The
 * library knows nothing of it.
 */
#pragma once

#include <cstddef>
#include <cstdint>

struct sd_bus;

/* A connection to the user manager. */
constexpr size_t cli_manager_why_size = 512;
struct cli_manager {
    sd_bus *bus;                     /* nullptr when none could be had */
    char address[256];               /* where it was reached, for the text */
    char why[cli_manager_why_size];  /* when there is none: why ("no socket ..., and no user bus") */
    bool no_library;                 /* none could be asked: libsystemd can't be loaded (why says so) */
};

/* Connects to the user manager; false, with why, when none answers. */
bool cli_manager_open(cli_manager *m);
void cli_manager_close(cli_manager *m);

constexpr size_t cli_state_word_size = 32;
constexpr size_t cli_state_text_size = 512;

/* What the manager says of a unit. Timestamps are microseconds since the
 * epoch, 0 when the manager has none. */
struct cli_unit_state {
    bool asked;                                  /* the manager answered */
    char error[cli_state_text_size];             /* when it did not: what it said */
    char load_state[cli_state_word_size];        /* loaded, not-found, masked, ... */
    char active_state[cli_state_word_size];      /* active, inactive, failed, activating, ... */
    char sub_state[cli_state_word_size];         /* running, exited, dead, failed, ... */
    char result[cli_state_word_size];            /* success, exit-code, signal, core-dump, timeout, ... */
    char type[cli_state_word_size];              /* the service's Type= */
    char exit_type[cli_state_word_size];         /* its ExitType=: main or cgroup */
    uint32_t main_pid;                           /* its main process now, 0 when none */
    uint32_t exec_main_pid;                      /* the last main process started */
    int32_t exec_main_code;                      /* how it ended: CLD_EXITED, CLD_KILLED, CLD_DUMPED; 0 while it runs */
    int32_t exec_main_status;                    /* its exit status, or its signal */
    uint32_t tasks;                              /* the processes and threads in its cgroup; UINT32_MAX when unknown */
    uint64_t active_enter;                       /* ActiveEnterTimestamp */
    uint64_t inactive_enter;                     /* InactiveEnterTimestamp */
    uint64_t exec_main_start;                    /* ExecMainStartTimestamp */
    uint64_t exec_main_exit;                     /* ExecMainExitTimestamp */
    uint64_t timeout_start;                      /* TimeoutStartUSec */
    char source[cli_state_text_size];            /* the file it was made from (SourcePath) */
};

/* Asks the manager about unit (loading it, as systemctl status does). */
void cli_unit_state_get(cli_manager *m, const char *unit, cli_unit_state *out);

/* Whether the manager has a unit of that name: loaded, or masked. */
bool cli_unit_exists(const cli_unit_state *s);

/* A line in plain words for a unit that failed, timed out or whose
 * program went into the background, into out; "" when there is nothing to
 * say. */
void cli_unit_hint(const cli_unit_state *s, const char *unit, char *out, size_t size);

/* The signal's name ("SIGTERM"), or its number as text. */
void cli_signal_name(int sig, char *out, size_t size);

/* "exited with status 1", "killed by SIGKILL", "dumped core (SIGSEGV)",
 * into out: how the last main process ended; "" while it runs or when
 * none was started. */
void cli_unit_exit_text(const cli_unit_state *s, char *out, size_t size);

/* A timestamp of the manager's as local time ("2027-01-04 01:12:30 UTC"). */
void cli_unit_time(uint64_t usec, char *out, size_t size);

/* Starts or stops the unit ("replace", as systemctl does), waits until the
 * manager has done the job and then settle_usec more, and says in after
 * what the unit is then (what it was, from its last changes, when the
 * manager has unloaded it since, as it unloads a unit that ended well).
 * True when the job's result is "done"; its result, or the manager's
 * error, in result. */
bool cli_unit_job(cli_manager *m, const char *unit, bool start, uint64_t settle_usec, cli_unit_state *after,
                  char *result, size_t size);

/* The last lines of the unit's log in the journals the user can read,
 * each given to line() oldest first; -1 when no journal can be opened,
 * else how many lines were given. why says what failed. */
int cli_unit_log(const char *unit, int most, void (*line)(void *data, const char *text, size_t n, uint64_t usec),
                 void *data, char *why, size_t why_size);
