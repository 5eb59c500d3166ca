/* SPDX-License-Identifier: MIT */
/*
 * The lock that makes writes of one entry file take turns: an
 * open-file-description lock on the file, held while it is read and its
 * new text put in place, by the library's switches and the tool's edits
 * alike. Anyone who may read the file may hold it too, so a writer waits
 * for it a bounded time only and then goes on without it, by rename alone
 * (util/safe_write.h, zu_replace_rename_only).
 */
#pragma once

#include <time.h>

namespace zu {
/* How long a writer waits for other holders of a file's lock, over all its
 * attempts: long enough for a queue of this library's own switches of one
 * entry, short enough that a reader holding the file can't stall a caller. */
constexpr long lock_wait_ms = 2000;
}

enum class zu_locked { yes, busy, failed };

/* The time a writer has waited for the lock, over all its attempts. */
struct zu_lock_wait {
    bool started = false;
    struct timespec start {};
};

/* The lock of one file, released (not merely closed, which a process forked
 * meanwhile would outlive) when the scope ends. */
struct zu_file_lock {
    int fd = -1;
    zu_file_lock() = default;
    zu_file_lock(const zu_file_lock &) = delete;
    zu_file_lock &operator=(const zu_file_lock &) = delete;
    ~zu_file_lock();

    /* Takes the lock of file_fd (a write lock when writable, else a read
     * lock), waiting until *wait has lasted zu::lock_wait_ms in all; once
     * it has, one try. A file system without such locks counts as locked.
     * zu_locked::failed with errno for any other failure. */
    zu_locked take(int file_fd, bool writable, zu_lock_wait *wait);
};
