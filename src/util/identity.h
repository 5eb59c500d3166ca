/* SPDX-License-Identifier: MIT */
/*
 * Working in another user's directory with that user's own rights.
 *
 * A caller with more rights than a directory's owner (root, or a process
 * holding a capability that overrides file permissions) does its work there
 * as the owner would: the calling thread takes on the owner's file-system
 * identity (file-system user and group ids, the owner's supplementary
 * groups, no effective capability but CAP_SETUID and CAP_SETGID, which give
 * no access to files but which the C library needs on every thread to
 * change the process's ids) for as long as the work lasts,
 * and gets its own back after. The kernel then decides every access exactly
 * as for that user. Only the calling thread is changed; other threads of
 * the process keep their own identity throughout.
 *
 * The host may change the process's credentials from another thread while
 * the work lasts (the C library's setgroups, seteuid and the like change
 * every thread, this one included). Giving back then puts back only what is
 * still exactly what was taken on, and leaves what the host set.
 */
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace zu {
/* Supplementary groups kept, the caller's and the owner's; more can't be
 * taken on or given back, and taking on the identity is refused. */
constexpr int identity_groups_max = 1024;
/* A uid that is no one's: entering for it refuses a privileged caller. */
constexpr uid_t no_owner = static_cast<uid_t>(-1);
}

/* The capability sets of a thread: effective, permitted, inheritable, for
 * the low and the high word. */
struct zu_caps {
    uint32_t w[6];
};

struct zu_identity {
    int taken;            /* 1 while anything below was changed on this thread */
    int lost;             /* enter could not put back what it had changed */
    unsigned changed;     /* what was changed (identity.cpp's bits) */
    /* The caller's, to give back. */
    uid_t fsuid;
    gid_t fsgid;
    uid_t res_uid[3];     /* real, effective, saved: a change means the host's */
    gid_t res_gid[3];
    int ngroups;
    gid_t groups[zu::identity_groups_max];
    zu_caps caps;
    /* The owner's, as taken on. */
    uid_t owner;
    gid_t owner_gid;
    int owner_ngroups;
    gid_t owner_groups[zu::identity_groups_max];
    zu_caps owner_caps;
};

enum {
    zu_identity_refused = 0, /* privileged, and the owner's identity can't be had */
    zu_identity_self = 1,    /* the caller works as itself */
    zu_identity_owner = 2,   /* the owner's identity is on this thread */
};

/* Prepares *id for work in a directory owned by `owner`. An unprivileged
 * caller (its file-system user id is not 0 and no capability that gets
 * past file permissions is in its effective set), or one that is the
 * owner, works as itself. A privileged caller takes on the owner's identity
 * (the password database gives its group and groups); when that can't be
 * done whole (zu::no_owner, an owner without a password entry, ...),
 * nothing is changed and the result is zu_identity_refused, and nothing in
 * that directory may be read, followed or written. Always pair with
 * zu_identity_leave. */
int zu_identity_enter(zu_identity *id, uid_t owner);

/* Gives the caller its own identity back; nothing when none was taken
 * (but 0 after an enter that failed to undo its own changes).
 * Each of the file-system user id, the file-system group id, the groups and
 * the capabilities is put back only when it is still what was taken on (a
 * change of the real, effective or saved ids counts as the host's for the
 * ids of that kind and, for the user ids, the capabilities); the host's
 * changes are kept. 1 when all that was to be put back is back; 0 when
 * some of it could not be, and the call must fail saying so. */
int zu_identity_leave(zu_identity *id);

/* Gives the identity back when the scope ends, whatever path leaves it:
 * enter through &scope.id. A caller that must know whether it came back
 * calls leave() itself first. */
struct zu_identity_scope {
    zu_identity id;
    zu_identity_scope() { id.taken = id.lost = 0; }
    zu_identity_scope(const zu_identity_scope &) = delete;
    zu_identity_scope &operator=(const zu_identity_scope &) = delete;
    ~zu_identity_scope() { (void)zu_identity_leave(&id); }
    int leave() { return zu_identity_leave(&id); }
};
