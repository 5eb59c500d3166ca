/* SPDX-License-Identifier: MIT */
#include "util/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr long lock_pause_max_us = 10000;

long ms_since(const struct timespec *start)
{
    struct timespec now;
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200.
    return (now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
}

}

zu_file_lock::~zu_file_lock()
{
    if (fd < 0)
        return;
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    (void)fcntl(fd, F_OFD_SETLK, &fl);
}

zu_locked zu_file_lock::take(int file_fd, bool writable, zu_lock_wait *wait)
{
    struct flock fl;
    // Zero start and length cover the whole file; l_pid must be zero too, or fcntl fails with
    // EINVAL, which below would pass for locked.
    memset(&fl, 0, sizeof fl);
    fl.l_type = writable ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    long pause_us = 100;
    for (;;) {
        if (fcntl(file_fd, F_OFD_SETLK, &fl) == 0) {
            fd = file_fd;
            return zu_locked::yes;
        }
        if (errno == EINTR)
            continue;
        // fd stays -1 here, so the destructor has nothing to release.
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP)
            return zu_locked::yes;
        if (errno != EAGAIN && errno != EACCES)
            return zu_locked::failed;
        // The clock starts at the first refusal; a later call with the same wait keeps that start.
        if (!wait->started) {
            (void)clock_gettime(CLOCK_MONOTONIC, &wait->start);
            wait->started = true;
        }
        if (ms_since(&wait->start) >= zu::lock_wait_ms)
            return zu_locked::busy;
        const struct timespec pause = {0, pause_us * 1000};
        (void)nanosleep(&pause, nullptr);
        // Doubles from 100 to 6400 us, then stays at 10000, as 12800 would pass the cap.
        pause_us = pause_us * 2 < lock_pause_max_us ? pause_us * 2 : lock_pause_max_us;
    }
}
