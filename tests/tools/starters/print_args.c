/* SPDX-License-Identifier: MIT */
/* Writes its arguments (after its own name), each followed by a NUL, to the
 * file $BOLVI_ARGS_OUT: written beside it and renamed, so that the file is
 * whole once it is there. What an entry's starter ran it with. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    const char *out = getenv("BOLVI_ARGS_OUT");
    if (!out)
        return 2;
    char tmp[4096];
    if (snprintf(tmp, sizeof tmp, "%s.part", out) >= (int)sizeof tmp)
        return 2;
    FILE *f = fopen(tmp, "w");
    if (!f)
        return 1;
    for (int i = 1; i < argc; i++)
        fwrite(argv[i], 1, strlen(argv[i]) + 1, f);
    if (fclose(f) != 0 || rename(tmp, out) != 0)
        return 1;
    return 0;
}
