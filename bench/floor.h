/* SPDX-License-Identifier: MIT */
/*
 * The floors: only the system calls that a listing or a switch can't avoid,
 * with the least user-space work around them. The library's figures are
 * set against these.
 */
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

constexpr size_t floor_buffer_size = 64 * 1024;

/* A file name a listing takes: "*.desktop", not a dot-file. */
bool floor_is_entry_name(const char *name);

/* The listing floor: walk each directory, open every entry relative to it,
 * read it into `buf` (floor_buffer_size bytes; one read for a file that
 * fits, as the listing reads it), close, and copy
 * `per_entry` output bytes per entry into one buffer of `expected` bytes
 * (grown if needed). Returns the output's length; *entries is set to the
 * number of entries read. */
size_t floor_list(const std::vector<std::string> &dirs, char *buf, size_t per_entry, size_t expected,
                  int *entries);

/* The switch floor: the walk to `name` in `dir`, reading it to its end, and
 * the calls of a safe write of what was read: temporary file
 * (O_CREAT|O_EXCL), write, fsync, rename over the entry, then open, fsync
 * and close the directory.
 * *written is the file's size. */
bool floor_switch(const std::string &dir, const std::string &name, char *buf, size_t *written);

/* The same safe write after a walk of every listing directory to its end
 * (as finding an entry by its id and making sure no other entry has it
 * must), each name's path hashed on the way. */
bool floor_switch_whole_walk(const std::vector<std::string> &dirs, const std::string &dir, const std::string &name,
                             char *buf, size_t *written);
