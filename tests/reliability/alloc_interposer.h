/* SPDX-License-Identifier: MIT */
/*
 * Allocation faults for tests.
 *
 * The test executable that links alloc_interposer.c defines malloc, calloc,
 * realloc and free itself, so every allocation of the process (the library,
 * yyjson and the C library included) passes through it. Only the thread that
 * armed it is affected, and only until it stops.
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct fault_report {
    unsigned long requests;     /* allocation requests while armed */
    unsigned long refused;      /* of those, how many were refused */
    int last_refused;           /* the last request while armed was refused */
    unsigned long outstanding;  /* blocks had while armed and not yet freed */
    int overflow;               /* too many blocks to track: counts unreliable */
};

/* Starts watching the calling thread's allocations. The nth request from now
 * (counting from 1) is refused; with `sticky`, every request after it too.
 * nth 0 refuses none. Every block handed out while armed is tracked. */
void fault_arm(unsigned long nth, int sticky);

/* Stops refusing and counting requests. Blocks already tracked stay tracked,
 * so freeing them after this still counts; new blocks are not tracked. */
void fault_stop(void);

/* Stops watching and tells what happened since fault_arm. */
struct fault_report fault_end(void);

#ifdef __cplusplus
}
#endif
