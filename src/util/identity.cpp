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

#include <cassert>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

/* The capabilities that get past file permissions or ownership: cleared
 * from the effective set while the owner's identity is on. The kernel
 * clears the same ones itself when the file-system user id leaves 0. */
constexpr uint32_t fs_caps_low = (1u << CAP_CHOWN) | (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) |
                                 (1u << CAP_FOWNER) | (1u << CAP_FSETID) | (1u << CAP_LINUX_IMMUTABLE) |
                                 (1u << CAP_MKNOD);
constexpr uint32_t fs_caps_high = 1u << (CAP_MAC_OVERRIDE - 32);
/* Those that make a caller privileged here. */
constexpr uint32_t override_caps = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool get_caps(uint32_t caps[6])
{
    __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2];
    if (syscall(SYS_capget, &hdr, data) != 0)
        return false;
    for (int i = 0; i < 2; i++) {
        caps[3 * i] = data[i].effective;
        caps[3 * i + 1] = data[i].permitted;
        caps[3 * i + 2] = data[i].inheritable;
    }
    return true;
}

bool set_caps(const uint32_t caps[6])
{
    __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2];
    for (int i = 0; i < 2; i++) {
        data[i].effective = caps[3 * i];
        data[i].permitted = caps[3 * i + 1];
        data[i].inheritable = caps[3 * i + 2];
    }
    return syscall(SYS_capset, &hdr, data) == 0;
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

bool set_groups(int n, const gid_t *groups)
{
    return syscall(SYS_setgroups, static_cast<size_t>(n), groups) == 0;
}

/* The owner's group and supplementary groups, from the password and group
 * databases; false when the owner has no entry or too many groups. */
bool owner_groups(uid_t owner, gid_t *gid, gid_t *groups, int *n)
{
    zu_user_record rec;
    if (!zu_user_lookup(owner, &rec))
        return false;
    *gid = rec.gid;
    *n = zu::identity_groups_max;
    return getgrouplist(rec.name, rec.gid, groups, n) >= 0;
}

/* 1 when the calling thread, of file-system user id fsuid, may get past
 * file permissions. */
bool caller_is_privileged(uid_t fsuid)
{
    uint32_t caps[6];
    if (fsuid == 0)
        return true;
    /* Capabilities that can't be read are taken to be there. */
    return !get_caps(caps) || (caps[0] & override_caps) != 0;
}

/* Puts back what enter changed, in the reverse order. */
void restore(zu_identity *id, bool groups, bool fsgid, bool fsuid, bool caps)
{
    bool ok = true;
    if (fsuid)
        ok &= set_fsuid(id->fsuid);
    if (caps)
        ok &= set_caps(id->caps);
    if (fsgid)
        ok &= set_fsgid(id->fsgid);
    if (groups)
        ok &= set_groups(id->ngroups, id->groups);
    /* Giving back can't fail for a thread that could take the identity on:
     * it keeps the capabilities to set ids, and its own ids are still
     * among its real, effective and saved ones. */
    assert(ok);
    (void)ok;
}

}

int zu_identity_enter(zu_identity *id, uid_t owner)
{
    id->taken = 0;
    id->fsuid = current_fsuid();
    if (owner == id->fsuid || !caller_is_privileged(id->fsuid))
        return zu_identity_self;
    id->fsgid = current_fsgid();

    gid_t gid;
    gid_t groups[zu::identity_groups_max];
    int n = 0;
    if (!owner_groups(owner, &gid, groups, &n) || !get_caps(id->caps))
        return zu_identity_refused;
    id->ngroups = getgroups(zu::identity_groups_max, id->groups);
    if (id->ngroups < 0)
        return zu_identity_refused;

    if (!set_groups(n, groups))
        return zu_identity_refused;
    if (!set_fsgid(gid)) {
        restore(id, true, true, false, false);
        return zu_identity_refused;
    }
    if (!set_fsuid(owner)) {
        restore(id, true, true, true, false);
        return zu_identity_refused;
    }
    /* The kernel dropped the overriding capabilities if the file-system
     * user id was 0; a privileged caller of another id drops them here. */
    uint32_t now[6];
    if (!get_caps(now)) {
        restore(id, true, true, true, false);
        return zu_identity_refused;
    }
    if ((now[0] & fs_caps_low) || (now[3] & fs_caps_high)) {
        now[0] &= ~fs_caps_low;
        now[3] &= ~fs_caps_high;
        if (!set_caps(now)) {
            restore(id, true, true, true, true);
            return zu_identity_refused;
        }
    }
    id->taken = 1;
    return zu_identity_owner;
}

void zu_identity_leave(zu_identity *id)
{
    if (!id->taken)
        return;
    id->taken = 0;
    restore(id, true, true, true, true);
}
