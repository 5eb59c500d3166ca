/* SPDX-License-Identifier: MIT */
/*
 * bolvi_list_host: the least a host of the library does to show the
 * entries, set beside the `bolvi` command as a whole process. It calls
 * bolvi_list() once, prints the text with a line feed after it, and frees
 * it; C library and libbolvi only.
 */
#include <bolvi.h>

#include <stdio.h>

int main(void)
{
    char *text = bolvi_list();
    if (!text) {
        fputs("bolvi_list_host: bolvi_list returned NULL\n", stderr);
        return 1;
    }
    int ok = fputs(text, stdout) >= 0 && putchar('\n') != EOF;
    bolvi_free_string(text);
    return fflush(stdout) == 0 && ok ? 0 : 1;
}
