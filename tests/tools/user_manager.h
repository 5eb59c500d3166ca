/* SPDX-License-Identifier: MIT */
/*
 * A real systemd user manager for a throw-away user, for the tests of the
 * commands that ask it. Made inside in_private_etc (as root): the user is
 * written into the private /etc's passwd and group, /run is a tmpfs of the
 * test's mount namespace holding /run/systemd/system and the user's runtime
 * directory, and a control group of the cgroup v2 hierarchy is made for the
 * test, with a subtree delegated to the user (the manager runs in it) and
 * one "tools" that the tool's runs are put in. When it goes, the
 * manager is stopped, every process of the control group and of the user is
 * killed and the control groups are removed: by a guard process that does
 * it too when the test's process dies unawares (killed, or its pipe of
 * output closed).
 *
 * The control groups are named as a login's are (a slice, then the
 * manager's user@UID.service), so that a journal finds each process's user
 * unit from its control group.
 *
 * The manager's XDG autostart generator runs when it starts, and again at
 * each reload, over the user's autostart directory (autostart) and the
 * private /etc/xdg/autostart.
 */
#pragma once

#include "support/fixture.h"
#include "tool_run.h"

#include <string>
#include <sys/types.h>
#include <vector>

class user_manager {
public:
    /* A journal too: systemd-journald of the test's own, run before the
     * manager, its files on /run's tmpfs (and a tmpfs over /var/log/journal),
     * which the user may read. */
    bool journal = false;
    /* A user bus too: dbus-daemon --session for the user, at
     * /run/user/UID/bus, run before the manager, which takes its name on
     * it. Left out, saying why in bus_missing, where dbus-daemon is not
     * installed. */
    bool user_bus = false;
    std::string bus_missing;

    /* Starts it; false, with why (the manager's log among it), when it can't
     * be had here: not root, no cgroup v2 hierarchy, no systemd, a manager
     * that fails. */
    bool start(std::string *why);
    ~user_manager();

    unsigned uid = 0, gid = 0;
    std::string name;
    std::string home;         /* its HOME */
    std::string autostart;    /* home/.config/autostart */
    std::string runtime;      /* /run/user/UID */
    std::string group;        /* the test's control group */
    std::string log;          /* where the manager writes */

    /* Runs the tool as the user, in its session (XDG_RUNTIME_DIR,
     * HOME, XDG_CONFIG_HOME set, no user bus, no desktop). */
    run_result run(std::vector<std::string> args,
                   const std::vector<std::pair<std::string, std::string>> &env = {}) const;

    /* Writes an entry file of the user's, owned by the user. */
    void write_entry(const std::string &file, const std::string &text) const;

    /* Has the manager run its generator again over the entries, and waits
     * for it (as daemon-reload does). False when it did not answer. */
    bool reload() const;

    /* Whether a process of the user's runs the program of that name
     * (/proc/PID/comm). */
    bool user_runs(const std::string &comm) const;

private:
    bt::TempDir tmp_;
    pid_t manager_ = -1;
    pid_t journald_ = -1;
    bool journal_mounted_ = false;
    std::string manager_group_;
    std::string legacy_group_; /* of systemd's legacy hierarchy, on a hybrid system */
    pid_t guard_ = -1;     /* clears up when the test's process goes */
    int guard_pipe_ = -1;
    bool run_mounted_ = false;
    void stop();
    bool start_journal(std::string *why);
    bool start_bus(std::string *why);
};
