/* SPDX-License-Identifier: MIT */
/* The public header as a C host includes it, built with every warning an
 * error: the declarations must be proper C prototypes with C linkage. */
#include <bolvi.h>

#include <stddef.h>
#include <string.h>

static char *(*const list_fn)(void) = bolvi_list;
static int (*const set_enabled_fn)(const char *, int) = bolvi_set_enabled;
static const char *(*const last_error_fn)(void) = bolvi_last_error;
static void (*const free_string_fn)(char *) = bolvi_free_string;

int main(void)
{
    (void)list_fn;
    if (set_enabled_fn(NULL, 1) != 0)
        return 1;
    if (strcmp(last_error_fn(), "null id") != 0)
        return 2;
    free_string_fn(NULL);
    return 0;
}
