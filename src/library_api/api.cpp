/* SPDX-License-Identifier: MIT */
/* The four exported functions. */
#include "bolvi.h"

#include "provider_posix/provider.h"
#include "util/error.h"
#include "util/fileio.h"

#include <cstdlib>

// Thin C entry points over the provider: failures leave a message in the error store, and listing
// falls back to an empty array.
char *bolvi_list(void)
{
    char *text = zu_provider_collect();
    if (!text) {
        zu_err_set("provider collect failed");
        text = zu_strdup("[]");
    }
    return text;
}

int bolvi_set_enabled(const char *id, int enabled)
{
    // Any non-zero value becomes 1 before it goes down.
    return zu_switch_ok(zu_provider_set_enabled(id, enabled ? 1 : 0));
}

const char *bolvi_last_error(void)
{
    return zu_err_get();
}

void bolvi_free_string(char *s)
{
    free(s);
}
