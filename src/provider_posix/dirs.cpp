/* SPDX-License-Identifier: MIT */
#include "provider_posix/dirs.h"

#include "util/fileio.h"
#include "util/owned.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {
constexpr const char *system_dirs[] = {"/etc/xdg/autostart", "/etc/autostart"};
constexpr size_t suffix_len = 8;

/* The list; the system directories only where they are directories when
 * `check` is set. */
void fill_dirs(zu_dir_list slots, int *count, bool check)
{
    *count = 0;
    /* Only absolute paths count, as the XDG directory rules say: a relative
     * one would give the same id different files in different working
     * directories. Neither is taken from the caller of a set-user-id host. */
    const char *config = secure_getenv("XDG_CONFIG_HOME");
    char scratch[zu::dir_path_size];
    scratch[0] = '\0';
    if (config && config[0] == '/') {
        snprintf(scratch, sizeof scratch, "%s/autostart", config);
    } else {
        zu_text_ptr home(zu_user_home());
        if (home)
            snprintf(scratch, sizeof scratch, "%s/.config/autostart", home.get());
    }
    size_t n = strlen(scratch);
    if (n > 0 && n < zu::user_dir_max)
        memcpy(slots[(*count)++], scratch, n + 1);

    for (const char *dir : system_dirs) {
        if (!check || zu_is_dir(dir))
            snprintf(slots[(*count)++], zu::dir_path_size, "%s", dir);
    }
}

}

int zu_is_dir(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void zu_get_desktop_dirs(zu_dir_list slots, int *count)
{
    fill_dirs(slots, count, true);
}

void zu_get_desktop_dir_candidates(zu_dir_list slots, int *count)
{
    fill_dirs(slots, count, false);
}

int zu_join_entry_path(char *out, const char *dir, const char *name)
{
    size_t dn = strlen(dir), nn = strlen(name);
    if (dn + 1 + nn >= zu::entry_path_size)
        return 0;
    memcpy(out, dir, dn);
    out[dn] = '/';
    memcpy(out + dn + 1, name, nn + 1);
    return 1;
}

int zu_has_desktop_suffix(const char *name)
{
    size_t n = strlen(name);
    return n >= suffix_len && memcmp(name + n - suffix_len, ".desktop", suffix_len) == 0;
}
