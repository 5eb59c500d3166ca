/* SPDX-License-Identifier: MIT */
/* The four exported functions. */
#include "bolvi.h"

#include "provider/provider.h"
#include "util/error.h"
#include "util/fileio.h"

#include <cstdlib>
#include <pthread.h>

namespace {

/* Every exported call runs with cancellation off: the library is built
 * without exceptions, so a thread cancelled at one of its system calls
 * would unwind past every descriptor, lock, temporary file and identity
 * the call holds. The caller's own state comes back as the call returns;
 * a cancel asked for meanwhile acts at the caller's next cancellation
 * point. */
struct no_cancel {
    int old;
    no_cancel() { (void)pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old); }
    no_cancel(const no_cancel &) = delete;
    no_cancel &operator=(const no_cancel &) = delete;
    ~no_cancel() { (void)pthread_setcancelstate(old, nullptr); }
};

}

char *bolvi_list(void)
{
    no_cancel guard;
    char *text = zu_provider_collect();
    if (!text) {
        zu_err_set("provider collect failed");
        text = zu_strdup("[]");
    }
    return text;
}

int bolvi_set_enabled(const char *id, int enabled)
{
    no_cancel guard;
    return zu_switch_ok(zu_provider_set_enabled(id, enabled ? 1 : 0));
}

const char *bolvi_last_error(void)
{
    no_cancel guard;
    return zu_err_get();
}

void bolvi_free_string(char *s)
{
    no_cancel guard;
    free(s);
}
