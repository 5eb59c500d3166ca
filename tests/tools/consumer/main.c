/* SPDX-License-Identifier: MIT */
/* Built with find_package(bolvi): the header and the library both come from
 * the package, and the package's version is the header's. */
#include <bolvi.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    if (strcmp(BOLVI_VERSION, BOLVI_PACKAGE_VERSION) != 0) {
        fprintf(stderr, "header %s, package %s\n", BOLVI_VERSION, BOLVI_PACKAGE_VERSION);
        return 1;
    }
    if (bolvi_set_enabled(NULL, 1) != 0 || strcmp(bolvi_last_error(), "null id") != 0) {
        fprintf(stderr, "unexpected answer to a null id: '%s'\n", bolvi_last_error());
        return 1;
    }
    char *json = bolvi_list();
    if (!json || json[0] != '[') {
        fprintf(stderr, "no listing\n");
        return 1;
    }
    bolvi_free_string(json);
    puts("ok");
    return 0;
}
