/* SPDX-License-Identifier: MIT */
/* Sanitizer builds bring their own allocator: no heap counting there. */
#include "heap_count.h"

int heap_available(void) { return 0; }
void heap_arm(void) {}
size_t heap_disarm(void) { return 0; }
