/* SPDX-License-Identifier: MIT */
/* The autostart provider's two operations. */
#pragma once

/* New listing text; a copy of "[]" on failure, NULL only when even that
 * can't be allocated. */
char *zu_provider_collect(void);

/* 1 when the entry is (now) in the requested state; 0 with a message. */
int zu_provider_set_enabled(const char *id, int enabled);
