/* SPDX-License-Identifier: MIT */
/* Counting the heap in use, for the peak-heap figure of one listing.
 *
 * The benchmark executable defines malloc, calloc, realloc, free and the
 * aligned allocators itself, forwarding to the C library's own entry points;
 * the library and everything else in the process then allocate through
 * them. Counting happens only between heap_arm() and heap_disarm(), on one
 * thread, with nothing else allocating at the time. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when this build counts (not in sanitizer builds, which bring their own
 * allocator). */
int heap_available(void);
/* Starts counting from zero bytes in use. */
void heap_arm(void);
/* Stops counting; returns the largest number of bytes in use (as the
 * allocator reports block sizes) at any time since heap_arm(). */
size_t heap_disarm(void);

#ifdef __cplusplus
}
#endif
