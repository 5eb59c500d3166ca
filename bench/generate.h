/* SPDX-License-Identifier: MIT */
/* Generated autostart directories for the benchmarks. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/* One generated tree: <config_home>/autostart holding `count` entry files. */
struct bench_tree {
    std::string config_home;  /* what XDG_CONFIG_HOME is set to */
    std::string autostart;    /* config_home + "/autostart" */
    int count = 0;
    size_t bytes = 0;         /* all entry files together */
    size_t largest = 0;       /* the largest entry file */
    std::string middle;       /* the file name in the middle of the directory's own order */
    std::string middle_text;  /* what was written there (generated trees only) */
    bool generated = false;   /* every entry file was written by bench_generate */
};

/* The entries are the same for every size: entry i of a tree of 100 is
 * entry i of a tree of 10000. */
constexpr uint64_t bench_seed = 0x6f1c2d3e4b5a6978ULL;

/* Writes `count` entry files into <config_home>/autostart (created, with
 * config_home itself). Returns false, with a message on stderr, on failure. */
bool bench_generate(const std::string &config_home, int count, bench_tree *out);

/* Copies every regular "*.desktop" file of `from` (read in place, not
 * followed through links) into <config_home>/autostart. Returns false, with
 * a message on stderr, on failure or when there is none. */
bool bench_copy_files(const std::string &from, const std::string &config_home, bench_tree *out);

/* The text of entry i, as written by bench_generate. */
std::string bench_entry_text(uint64_t seed, int i);
std::string bench_entry_name(uint64_t seed, int i);

/* Removes a directory tree (no links followed). */
void bench_remove_tree(const std::string &path);
