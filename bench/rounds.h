/* SPDX-License-Identifier: MIT */
/*
 * Interleaved rounds: the floor and the measured call alternate within one
 * process, round by round, so a change of load on the machine reaches both
 * alike; the figure is the median of the per-round ratios, with their
 * spread. Also the timing of whole processes, for the load cost and the
 * command against a minimal one.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

struct spread {
    double median = -1, p10 = -1, p90 = -1, min = -1, max = -1;
    int count = 0;
};

spread spread_of(std::vector<double> v);

/* CLOCK_MONOTONIC in nanoseconds. */
double now_ns();

struct paired {
    spread ratio;      /* measured / floor, per round */
    spread floor_ns;   /* per call */
    spread measured_ns;
    bool ok = false;
};

/* `warm` rounds, then `rounds` rounds of `batch` calls of each; even rounds
 * run the floor first, odd rounds the measured call first. A call that
 * returns false stops it (ok = false). */
paired interleave(const std::function<bool()> &floor, const std::function<bool()> &measured, int rounds,
                  int batch, int warm);

/* Calls per batch so that one batch of `fn` takes about `target_ns` (at
 * least 1, at most `most`). */
int batch_for(const std::function<bool()> &fn, double target_ns, int most);

/* One process: argv[0] is the program's path, `env` its whole environment,
 * standard input and output /dev/null unless `out` is given, which then
 * receives its standard output. Wall time from spawn to reaped. (No peak
 * memory: a spawned child's figure starts from its parent's.) */
struct process_run {
    bool ok = false;
    double wall_ns = 0;
};
process_run run_process(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                        std::string *out);

/* The current environment without the variables named. */
std::vector<std::string> environment_without(const std::vector<std::string> &names);

/* printf of one value, as a string. */
std::string fmt(const char *f, double v);

/* "met" when the median is within the target, and how sure the spread is:
 * "met (p90 too)", "met (median)" or "not met". */
std::string verdict(const spread &s, double target);

/* A --sizes list, "100,1000": each from 1 to 1000000; false when it is
 * none. */
bool parse_sizes(const char *arg, std::vector<int> *sizes);
