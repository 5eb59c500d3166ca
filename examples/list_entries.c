/* The smallest host: prints the autostart listing as JSON. */
#include <bolvi.h>
#include <stdio.h>

int main(void)
{
    char *json = bolvi_list();
    if (!json) {
        fprintf(stderr, "list_entries: %s\n", bolvi_last_error());
        return 1;
    }
    puts(json);
    bolvi_free_string(json);
    return 0;
}
