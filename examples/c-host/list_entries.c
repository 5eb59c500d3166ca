/* SPDX-License-Identifier: MIT */
/*
 * A C host built against the installed library:
 *
 *   list_entries              prints the listing (JSON) of every entry
 *   list_entries ID on|off    switches the entry with that id
 */
#include <bolvi.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc == 1) {
        char *json = bolvi_list();
        if (!json) {
            fprintf(stderr, "list_entries: %s\n", bolvi_last_error());
            return 1;
        }
        puts(json);
        bolvi_free_string(json);
        return 0;
    }
    if (argc == 3 && (!strcmp(argv[2], "on") || !strcmp(argv[2], "off"))) {
        if (!bolvi_set_enabled(argv[1], !strcmp(argv[2], "on"))) {
            fprintf(stderr, "list_entries: %s: %s\n", argv[1], bolvi_last_error());
            return 1;
        }
        return 0;
    }
    fprintf(stderr, "usage: list_entries [ID on|off]\n");
    return 2;
}
