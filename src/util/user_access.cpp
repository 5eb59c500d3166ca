/* SPDX-License-Identifier: MIT */
#include "util/user_access.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {
constexpr size_t pw_buf_size = 16384;
constexpr int groups_max = 1024;

/* 1 when uid belongs to gid (its own group or a supplementary one), 0 when
 * not, -1 when its groups can't be had. */
int in_group(uid_t uid, gid_t gid)
{
    char buf[pw_buf_size];
    struct passwd pw, *res = nullptr;
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) != 0)
        return -1;
    if (!res)
        return 0; /* no such user: no groups */
    if (pw.pw_gid == gid)
        return 1;
    gid_t groups[groups_max];
    int n = groups_max;
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups, &n) < 0)
        return -1;
    for (int i = 0; i < n; i++) {
        if (groups[i] == gid)
            return 1;
    }
    return 0;
}
}

int zu_user_may(const struct stat *st, uid_t uid, int want)
{
    if (uid == 0)
        return 1;
    mode_t user = want == W_OK ? S_IWUSR : S_IRUSR;
    mode_t group = want == W_OK ? S_IWGRP : S_IRGRP;
    mode_t other = want == W_OK ? S_IWOTH : S_IROTH;
    /* The first class the user falls in decides, as the kernel does it. */
    if (st->st_uid == uid)
        return (st->st_mode & user) != 0;
    int member = in_group(uid, st->st_gid);
    if (member < 0)
        return 0;
    if (member)
        return (st->st_mode & group) != 0;
    return (st->st_mode & other) != 0;
}
