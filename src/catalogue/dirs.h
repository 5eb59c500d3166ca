/* SPDX-License-Identifier: MIT */
/* The autostart directories, decided afresh on every call. */
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace zu {
constexpr int dir_slots = 8;
constexpr std::size_t dir_path_size = 2048;
constexpr std::size_t user_dir_max = 1792;   /* user directory must be shorter */
constexpr std::size_t entry_path_size = 2308;
/* Entry files larger than this are not read: real ones are under 40 KB. */
constexpr std::size_t entry_file_max = std::size_t(16) << 20;
}

using zu_dir_list = char[zu::dir_slots][zu::dir_path_size];

/* Fills slots in order (user directory, "/etc/xdg/autostart",
 * "/etc/autostart") and sets *count; at most three are filled. The user
 * directory is "$XDG_CONFIG_HOME/autostart" when that variable is an
 * absolute path, else "autostart" in the home directory's ".config", and
 * only when it is shorter than zu::user_dir_max. The file system is not
 * looked at: the system directories are in the list whether or not they
 * exist, for callers that open each one anyway (a missing directory fails
 * to open). When has_user is given, it is set to 1 when slots[0] is the
 * user directory. */
void zu_get_desktop_dir_candidates(zu_dir_list slots, int *count, int *has_user = nullptr);

/* Whose rights work under the user directory takes. */
enum zu_owner_kind {
    zu_owner_none,    /* there is no user directory */
    zu_owner_user,    /* uid: every folder on the way is the caller's or uid's */
    zu_owner_missing, /* the folder it starts from does not exist, or can't be examined */
    zu_owner_mixed,   /* folders on the way belong to two other users, uid and other */
};

struct zu_user_dir_owner {
    zu_owner_kind kind;
    uid_t uid;
    uid_t other;
    int error; /* zu_owner_missing: what the look at the folder gave */
};

/* The owner of the user directory's way: each folder from the one its path
 * starts from ("XDG_CONFIG_HOME" when it is used, else the home directory)
 * down to the user directory itself, as far as they exist. A folder owned
 * by the caller (its file-system user id) says nothing; every other one
 * names its owner, who must be the same throughout. A link on the way
 * counts as its own owner's, unless that is the caller: then as its
 * target's. In a set-user-id or set-group-id process the real user is
 * always the owner (zu_owner_mixed when a folder is someone else's). Work
 * under the user directory is done with the owner's rights
 * (util/identity.h); a privileged caller is refused where none can be
 * named. */
void zu_user_dir_owner_of(zu_user_dir_owner *o);

/* Prepares *id for work under the user directory, as zu_identity_enter
 * does for its owner: zu_identity_self when there is no user directory or
 * its folders are all the caller's (and the process is not set-user-id),
 * zu_identity_refused for a privileged caller where no one owner can be
 * named, with errno EACCES, or what kept a folder on the way from being
 * examined (ENOENT: the start folder is not there). Always pair with
 * zu_identity_leave. */
int zu_user_dir_enter(struct zu_identity *id);

/* The home directory into out (size bytes): "HOME" when it is an absolute
 * path (and the process is not set-user-id or set-group-id), else the
 * password entry's of the real user id when that is absolute. 1 on
 * success; 0 with out untouched when there is none, or it does not fit. */
int zu_user_home(char *out, std::size_t size);

/* The user's configuration directory, the one the user directory is in,
 * into out (size bytes): "XDG_CONFIG_HOME" when it is an absolute path,
 * else ".config" in the home directory (zu_user_home), by the rules of the
 * user directory itself. 1 on success; 0 with out "" when there is no user
 * directory in the list (none, or too long), or the path does not fit. */
int zu_user_config_dir(char *out, std::size_t size);
