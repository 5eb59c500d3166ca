/* SPDX-License-Identifier: MIT */
/* The autostart provider's two operations. */
#pragma once

#include "catalogue/switch_status.h"

/* New listing text; a copy of "[]" on failure, NULL only when even that
 * can't be allocated. */
char *zu_provider_collect(void);

/* How the switch of the entry to the requested state ended; any status but
 * the two of success leaves its message (catalogue/switch_status.h). */
zu_switch_status zu_provider_set_enabled(const char *id, int enabled);
