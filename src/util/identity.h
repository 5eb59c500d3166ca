/* SPDX-License-Identifier: MIT */
/*
 * Working in another user's directory with that user's own rights.
 *
 * A caller with more rights than a directory's owner (root, or a process
 * holding a capability that overrides file permissions) does its work there
 * as the owner would: the calling thread takes on the owner's file-system
 * identity (file-system user and group ids, supplementary groups, no
 * permission-overriding capability) for as long as the work lasts, and gets
 * its own back after. The kernel then decides every access exactly as for
 * that user. Only the calling thread is changed; other threads of the
 * process keep their own identity throughout.
 */
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace zu {
/* Supplementary groups kept, the caller's and the owner's; more can't be
 * taken on or given back, and taking on the identity is refused. */
constexpr int identity_groups_max = 1024;
}

struct zu_identity {
    int taken;        /* 1 while the owner's identity is on this thread */
    uid_t fsuid;      /* the caller's, to give back */
    gid_t fsgid;
    int ngroups;
    gid_t groups[zu::identity_groups_max];
    uint32_t caps[6]; /* effective, permitted, inheritable: two words each */
};

enum {
    zu_identity_refused = 0, /* privileged, and the owner's identity can't be had */
    zu_identity_self = 1,    /* the caller works as itself */
    zu_identity_owner = 2,   /* the owner's identity is on this thread */
};

/* Prepares *id for work in a directory owned by `owner`. An unprivileged
 * caller (its file-system user id is not 0 and no capability that gets
 * past file permissions is in its effective set), or one that is the
 * owner, works as itself. A privileged caller
 * takes on the owner's identity (the password database gives its group and
 * groups); when that can't be done whole, nothing is changed and the result
 * is zu_identity_refused, and nothing in that directory may be read,
 * followed or written. Always pair with zu_identity_leave. */
int zu_identity_enter(zu_identity *id, uid_t owner);

/* Gives the caller its own identity back; nothing when none was taken. */
void zu_identity_leave(zu_identity *id);

/* Gives the identity back when the scope ends, whatever path leaves it:
 * enter through &scope.id. */
struct zu_identity_scope {
    zu_identity id;
    zu_identity_scope() { id.taken = 0; }
    zu_identity_scope(const zu_identity_scope &) = delete;
    zu_identity_scope &operator=(const zu_identity_scope &) = delete;
    ~zu_identity_scope() { zu_identity_leave(&id); }
};
