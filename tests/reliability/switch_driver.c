/* SPDX-License-Identifier: MIT */
/*
 * One library call, as its own process, for the tests that fail or kill it
 * at a chosen system call:
 *
 *   switch_driver list            prints the listing
 *   switch_driver ID STATE        bolvi_set_enabled(ID, STATE)
 *
 * Exit status: 0 switched (or listed), 1 failed with a message (printed on
 * standard error), 2 failed without a message, 3 wrong use.
 *
 * A getppid() call just before and just after the library call marks, in a
 * trace, which system calls are the library's own.
 */
#include <bolvi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "list") == 0) {
        char *text = bolvi_list();
        if (!text)
            return 2;
        puts(text);
        bolvi_free_string(text);
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: %s list | %s ID STATE\n", argv[0], argv[0]);
        return 3;
    }
    int enabled = atoi(argv[2]);
    getppid();
    int ok = bolvi_set_enabled(argv[1], enabled);
    getppid();
    if (ok)
        return 0;
    const char *message = bolvi_last_error();
    if (!*message)
        return 2;
    fprintf(stderr, "%s\n", message);
    return 1;
}
