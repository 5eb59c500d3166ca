/* SPDX-License-Identifier: MIT */
/*
 * Taking on a directory owner's file-system identity on the calling thread.
 *
 * The system calls are made raw: the C library's setgroups changes every
 * thread of the process, and the kernel's own calls change only the caller.
 * setfsuid and setfsgid report no error; each change is read back (the call
 * with an invalid id changes nothing and returns the current one).
 */
#include "util/identity.h"

#include "util/users.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

/* What enter changed, so that leave puts back only that. */
enum : unsigned {
    changed_groups = 1,
    changed_fsgid = 2,
    changed_fsuid = 4,
    changed_caps = 8,
};

/* The effective capabilities kept while the owner's identity is on. */
constexpr uint32_t kept_caps = (1u << CAP_SETUID) | (1u << CAP_SETGID);

/* Those capabilities that make a caller privileged here: they get past
 * file permissions. */
constexpr uint32_t override_caps = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool get_caps(zu_caps *caps)
{
    __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2];
    if (syscall(SYS_capget, &hdr, data) != 0)
        return false;
    for (int i = 0; i < 2; i++) {
        caps->w[3 * i] = data[i].effective;
        caps->w[3 * i + 1] = data[i].permitted;
        caps->w[3 * i + 2] = data[i].inheritable;
    }
    return true;
}

bool set_caps(const zu_caps *caps)
{
    __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2];
    for (int i = 0; i < 2; i++) {
        data[i].effective = caps->w[3 * i];
        data[i].permitted = caps->w[3 * i + 1];
        data[i].inheritable = caps->w[3 * i + 2];
    }
    return syscall(SYS_capset, &hdr, data) == 0;
}

bool same_caps(const zu_caps *a, const zu_caps *b)
{
    return memcmp(a->w, b->w, sizeof a->w) == 0;
}

/* The same sets with every permitted capability effective: what the
 * thread may always give itself, for the changes that need one. */
zu_caps all_effective(const zu_caps *caps)
{
    zu_caps c = *caps;
    c.w[0] = c.w[1];
    c.w[3] = c.w[4];
    return c;
}

uid_t current_fsuid()
{
    return static_cast<uid_t>(syscall(SYS_setfsuid, static_cast<uid_t>(-1)));
}

gid_t current_fsgid()
{
    return static_cast<gid_t>(syscall(SYS_setfsgid, static_cast<gid_t>(-1)));
}

bool set_fsuid(uid_t uid)
{
    (void)syscall(SYS_setfsuid, uid);
    return current_fsuid() == uid;
}

bool set_fsgid(gid_t gid)
{
    (void)syscall(SYS_setfsgid, gid);
    return current_fsgid() == gid;
}

bool get_res(uid_t uid[3], gid_t gid[3])
{
    return syscall(SYS_getresuid, &uid[0], &uid[1], &uid[2]) == 0 &&
           syscall(SYS_getresgid, &gid[0], &gid[1], &gid[2]) == 0;
}

/* The calling thread's supplementary groups; -1 when they can't be read. */
int get_groups(gid_t *groups)
{
    return static_cast<int>(syscall(SYS_getgroups, zu::identity_groups_max, groups));
}

bool set_groups(int n, const gid_t *groups)
{
    return syscall(SYS_setgroups, static_cast<size_t>(n), groups) == 0;
}

bool same_groups(int n, const gid_t *a, int m, const gid_t *b)
{
    return n == m && memcmp(a, b, static_cast<size_t>(n) * sizeof *a) == 0;
}

/* The owner's group and supplementary groups, from the password and group
 * databases; false when the owner has no entry or too many groups. */
bool owner_groups(uid_t owner, gid_t *gid, gid_t *groups, int *n)
{
    zu_user_record rec;
    if (owner == zu::no_owner || !zu_user_lookup(owner, &rec))
        return false;
    *gid = rec.gid;
    *n = zu::identity_groups_max;
    return getgrouplist(rec.name, rec.gid, groups, n) >= 0;
}

/* 1 when the calling thread, of file-system user id fsuid, may get past
 * file permissions. */
bool caller_is_privileged(uid_t fsuid)
{
    zu_caps caps;
    if (fsuid == 0)
        return true;
    /* Capabilities that can't be read are taken to be there. */
    return !get_caps(&caps) || (caps.w[0] & override_caps) != 0;
}

/* The thread's credentials as leave finds them. */
struct found {
    uid_t fsuid;
    gid_t fsgid;
    uid_t res_uid[3];
    gid_t res_gid[3];
    int ngroups;
    gid_t groups[zu::identity_groups_max];
    zu_caps caps;
};

}

int zu_identity_enter(zu_identity *id, uid_t owner)
{
    id->taken = id->lost = 0;
    id->changed = 0;
    id->fsuid = current_fsuid();
    if (owner == id->fsuid || !caller_is_privileged(id->fsuid))
        return zu_identity_self;
    id->fsgid = current_fsgid();
    id->owner = owner;
    if (!owner_groups(owner, &id->owner_gid, id->owner_groups, &id->owner_ngroups) || !get_caps(&id->caps) ||
        !get_res(id->res_uid, id->res_gid))
        return zu_identity_refused;
    id->ngroups = get_groups(id->groups);
    if (id->ngroups < 0)
        return zu_identity_refused;

    /* Each step needs capabilities the next takes away: the groups and the
     * group id need CAP_SETGID, the user id CAP_SETUID, and the last step
     * clears every effective capability. */
    id->taken = 1;
    bool ok = set_groups(id->owner_ngroups, id->owner_groups);
    if (ok) {
        id->changed |= changed_groups;
        ok = set_fsgid(id->owner_gid);
    }
    if (ok) {
        id->changed |= changed_fsgid;
        ok = set_fsuid(owner);
    }
    if (ok) {
        id->changed |= changed_fsuid;
        /* No effective capability but the two that set ids: none is the
         * owner's, and some besides those that pass file permissions
         * (CAP_SYS_ADMIN, CAP_SYS_PTRACE) reach files in other ways. The
         * two that set ids give no access to any file, and the C library's
         * setuid, seteuid, setgroups and the like, which a host may call on
         * another thread meanwhile, make every thread change its ids and
         * abort the process when any thread can't. */
        ok = get_caps(&id->owner_caps);
        id->owner_caps.w[0] &= kept_caps;
        id->owner_caps.w[3] = 0;
        if (ok) {
            id->changed |= changed_caps;
            ok = set_caps(&id->owner_caps);
        }
    }
    if (!ok) {
        id->lost = !zu_identity_leave(id);
        return zu_identity_refused;
    }
    return zu_identity_owner;
}

int zu_identity_leave(zu_identity *id)
{
    if (!id->taken) {
        const int lost = id->lost;
        id->lost = 0;
        return !lost;
    }
    id->taken = 0;
    const unsigned changed = id->changed;
    id->changed = 0;

    found now;
    now.fsuid = current_fsuid();
    now.fsgid = current_fsgid();
    now.ngroups = get_groups(now.groups);
    if (!get_res(now.res_uid, now.res_gid) || now.ngroups < 0 || !get_caps(&now.caps))
        return 0;
    /* A change of the real, effective or saved ids is the host's, made for
     * every thread; the kernel changed the file-system id (and, for the
     * user ids, the capabilities) with them, and that stays. */
    const bool uids_kept = memcmp(now.res_uid, id->res_uid, sizeof now.res_uid) == 0;
    const bool gids_kept = memcmp(now.res_gid, id->res_gid, sizeof now.res_gid) == 0;
    const bool groups = (changed & changed_groups) &&
                        same_groups(now.ngroups, now.groups, id->owner_ngroups, id->owner_groups);
    const bool fsgid = (changed & changed_fsgid) && gids_kept && now.fsgid == id->owner_gid;
    const bool fsuid = (changed & changed_fsuid) && uids_kept && now.fsuid == id->owner;
    /* The caller's capabilities come back when they are still as taken
     * on, or when enter stopped before changing them (the kernel's own
     * change with the user id is undone with it). */
    const bool caps = uids_kept && ((changed & changed_caps) ? same_caps(&now.caps, &id->owner_caps) : fsuid);
    if (!groups && !fsgid && !fsuid && !caps)
        return 1;

    /* The user id first: back to one of the caller's own ids it needs no
     * capability, and the thread is no longer the owner while it takes
     * any. The groups and the group id need CAP_SETGID (and an odd user id
     * CAP_SETUID), which the thread may take from its permitted set; the
     * capabilities are set last, to the caller's own or, where the host
     * changed them, to the host's. */
    bool ok = true;
    bool uid_back = !fsuid || set_fsuid(id->fsuid);
    const zu_caps wide = all_effective(&now.caps);
    (void)set_caps(&wide);
    if (groups)
        ok &= set_groups(id->ngroups, id->groups);
    if (fsgid)
        ok &= set_fsgid(id->fsgid);
    if (!uid_back)
        uid_back = set_fsuid(id->fsuid);
    ok &= uid_back;
    ok &= set_caps(caps ? &id->caps : &now.caps);

    found after;
    after.ngroups = get_groups(after.groups);
    ok &= after.ngroups >= 0 && get_caps(&after.caps);
    if (ok && groups)
        ok = same_groups(after.ngroups, after.groups, id->ngroups, id->groups);
    if (ok)
        ok = same_caps(&after.caps, caps ? &id->caps : &now.caps);
    return ok ? 1 : 0;
}
