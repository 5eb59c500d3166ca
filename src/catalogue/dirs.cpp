/* SPDX-License-Identifier: MIT */
#include "catalogue/dirs.h"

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
void user_dir(char *base, char *dir, size_t *config_len = nullptr)
{
    base[0] = dir[0] = '\0';
    const char *config = secure_getenv("XDG_CONFIG_HOME");
    const char *below = "/autostart";
    if (config && config[0] == '/') {
        snprintf(base, zu::dir_path_size, "%s", config);
    } else if (zu_user_home(base, zu::dir_path_size)) {
        below = "/.config/autostart";
    }
    /* A directory too long to hold is none (the list leaves out one that
     * is merely too long to use). */
    const int n = base[0] ? snprintf(dir, zu::dir_path_size, "%s%s", base, below) : 0;
    if (n >= static_cast<int>(zu::dir_path_size))
        dir[0] = '\0';
    /* The configuration directory is the user directory without its last
     * "/autostart". */
    if (config_len)
        *config_len = dir[0] ? static_cast<size_t>(n) - (sizeof "/autostart" - 1) : 0;
}

}

void zu_get_desktop_dir_candidates(zu_dir_list slots, int *count, int *has_user)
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

int zu_user_config_dir(char *out, size_t size)
{
    char base[zu::dir_path_size], dir[zu::dir_path_size];
    size_t n = 0;
    user_dir(base, dir, &n);
    /* Only while the user directory is in the list (the list's rule). */
    const size_t dir_len = strlen(dir);
    if (size)
        out[0] = '\0';
    if (dir_len == 0 || dir_len >= zu::user_dir_max || n >= size)
        return 0;
    memcpy(out, dir, n);
    out[n] = '\0';
    return 1;
}

namespace {

/* Adds the owner of the folder at path (lstat'ed into *st) to *o; the
 * caller's own folder adds nothing. */
void add_owner(zu_user_dir_owner *o, const char *path, const struct stat *st, uid_t caller)
{
    uid_t uid = st->st_uid;
    struct stat target;
    if (S_ISLNK(st->st_mode) && uid == caller && stat(path, &target) == 0)
        uid = target.st_uid;
    if (uid == caller || o->kind == zu_owner_mixed)
        return;
    if (o->kind == zu_owner_none) {
        o->kind = zu_owner_user;
        o->uid = uid;
    } else if (uid != o->uid) {
        o->kind = zu_owner_mixed;
        o->other = uid;
    }
}

}

void zu_user_dir_owner_of(zu_user_dir_owner *o)
{
    o->kind = zu_owner_none;
    o->uid = o->other = 0;
    o->error = 0;
    char path[zu::dir_path_size], dir[zu::dir_path_size];
    user_dir(path, dir);
    if (!path[0] || !dir[0])
        return;
    const uid_t caller = static_cast<uid_t>(syscall(SYS_setfsuid, static_cast<uid_t>(-1)));
    /* A set-user-id process works there as the one who ran it. */
    if ((getuid() != geteuid() || getgid() != getegid()) && getuid() != caller) {
        o->kind = zu_owner_user;
        o->uid = getuid();
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        /* Nobody can say whose a folder that is not there would be: no
         * nearer folder's owner stands in for it. */
        if (o->kind == zu_owner_none) {
            o->kind = zu_owner_missing;
            o->error = errno;
        }
        return;
    }
    add_owner(o, path, &st, caller);
    /* Then each folder below it, as far as they exist. */
    const size_t base = strlen(path);
    for (size_t i = base + 1; dir[i - 1] != '\0'; i++) {
        if (dir[i] != '/' && dir[i] != '\0')
            continue;
        memcpy(path, dir, i);
        path[i] = '\0';
        if (lstat(path, &st) != 0) {
            /* The rest is made as the owner found so far; a folder that
             * is there but can't be examined names no one. */
            if (errno != ENOENT) {
                o->kind = zu_owner_missing;
                o->error = errno;
            }
            return;
        }
        add_owner(o, path, &st, caller);
    }
}

int zu_user_dir_enter(zu_identity *id)
{
    zu_user_dir_owner o;
    zu_user_dir_owner_of(&o);
    id->taken = id->lost = 0;
    switch (o.kind) {
    case zu_owner_none:
        return zu_identity_self;
    case zu_owner_user: {
        const int how = zu_identity_enter(id, o.uid);
        if (how == zu_identity_refused)
            errno = EACCES;
        return how;
    }
    case zu_owner_missing:
    case zu_owner_mixed:
        break;
    }
    const int how = zu_identity_enter(id, zu::no_owner);
    errno = o.kind == zu_owner_missing && o.error != ENOENT ? o.error : EACCES;
    return how;
}
