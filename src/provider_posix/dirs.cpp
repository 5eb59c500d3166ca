/* SPDX-License-Identifier: MIT */
#include "provider_posix/dirs.h"

#include "util/fileio.h"
#include "util/identity.h"
#include "util/users.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr const char *system_dirs[] = {"/etc/xdg/autostart", "/etc/autostart"};

/* The folder the user directory starts from into base, and the user
 * directory itself into dir (each zu::dir_path_size bytes; both empty when
 * there is none). Only absolute paths count, as the XDG directory rules
 * say: a relative one would give the same id different files in different
 * working directories. Neither is taken from the caller of a set-user-id
 * host. */
void user_dir(char *base, char *dir)
{
    base[0] = dir[0] = '\0';
    const char *config = secure_getenv("XDG_CONFIG_HOME");
    const char *below = "/autostart";
    if (config && config[0] == '/') {
        snprintf(base, zu::dir_path_size, "%s", config);
    } else if (zu_user_home(base, zu::dir_path_size)) {
        below = "/.config/autostart";
    }
    /* A directory too long to hold is none (fill_dirs leaves out one that
     * is merely too long to use). */
    if (base[0] && snprintf(dir, zu::dir_path_size, "%s%s", base, below) >= static_cast<int>(zu::dir_path_size))
        dir[0] = '\0';
}

/* The list. */
void fill_dirs(zu_dir_list slots, int *count, int *has_user)
{
    *count = 0;
    char base[zu::dir_path_size], scratch[zu::dir_path_size];
    user_dir(base, scratch);
    size_t n = strlen(scratch);
    if (n > 0 && n < zu::user_dir_max)
        memcpy(slots[(*count)++], scratch, n + 1);
    if (has_user)
        *has_user = *count;

    for (const char *dir : system_dirs) {
        snprintf(slots[(*count)++], zu::dir_path_size, "%s", dir);
    }
}

}

int zu_user_home(char *out, size_t size)
{
    /* A relative home would make every path depend on the current
     * directory; it is ignored, as the XDG directory rules say. */
    const char *home = secure_getenv("HOME");
    zu_user_record rec;
    if (!home || home[0] != '/')
        home = zu_user_lookup(getuid(), &rec) ? rec.home : "";
    const size_t n = strlen(home);
    if (n == 0 || n >= size)
        return 0;
    memcpy(out, home, n + 1);
    return 1;
}

void zu_get_desktop_dir_candidates(zu_dir_list slots, int *count, int *has_user)
{
    fill_dirs(slots, count, has_user);
}

int zu_user_dir_owner(uid_t *owner)
{
    char path[zu::dir_path_size], dir[zu::dir_path_size];
    user_dir(path, dir);
    if (!path[0])
        return 0;
    struct stat st;
    while (lstat(path, &st) != 0) {
        char *slash = strrchr(path, '/');
        if (errno != ENOENT || !slash)
            return 0;
        slash[slash == path] = '\0'; /* "/x" goes up to "/" */
    }
    /* The caller's file-system id is asked only for a link. */
    if (S_ISLNK(st.st_mode) && st.st_uid == static_cast<uid_t>(syscall(SYS_setfsuid, static_cast<uid_t>(-1)))) {
        struct stat target;
        if (stat(path, &target) == 0)
            st = target;
    }
    *owner = st.st_uid;
    return 1;
}

int zu_user_dir_enter(zu_identity *id)
{
    uid_t owner;
    if (!zu_user_dir_owner(&owner)) {
        id->taken = 0;
        return zu_identity_self;
    }
    return zu_identity_enter(id, owner);
}
