/* SPDX-License-Identifier: MIT */
/* Shared test fixtures: temporary trees, environment, private /etc, users. */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bt {

/* A fresh directory under $TMPDIR (or /tmp), removed with all it holds. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

/* Sets (value non-null) or unsets an environment variable for a scope. */
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_;
};

void write_file(const std::string &path, const std::string &content, unsigned mode = 0644);
std::string read_file(const std::string &path);
bool exists(const std::string &path);
void make_dirs(const std::string &path);
void remove_tree(const std::string &path);
/* Names in a directory, sorted; empty when it can't be read. */
std::vector<std::string> list_dir(const std::string &path);

/* The id the library gives the entry file at path, worked out here on its
 * own: "xdg:" and the 64-bit FNV-1a of the path with A-Z read as a-z. */
std::string id_of(const std::string &path);

/* Directory of the real desktop files used as a corpus; empty when absent. */
std::string corpus_dir();

/* What an ordinary user's sandbox (below) keeps of the rights its user
 * namespace gives. */
enum class Rights {
    /* None: once the sandbox is set up every capability is dropped, so the
     * kernel checks each access as it does for the user outside it (the
     * user's own mode-0 file can't be read). The default. */
    user,
    /* The namespace's, for a test that mounts file systems of its own in
     * the sandbox; the kernel lets it past the permissions of its files. */
    mount,
};

/*
 * Runs body in a forked child inside a private mount namespace in which /etc
 * is a copy-on-write overlay: whatever the child writes under /etc stays in
 * its own copy. Before body runs, the child checks that /etc is that private
 * overlay (and refuses to go on otherwise), and leaves /etc/xdg/autostart
 * empty and /etc/autostart absent. The user directory is private too: HOME
 * and XDG_CONFIG_HOME, unless the test pointed them into a TempDir of its
 * own, name an empty directory on the child's own tmpfs, and the real user's
 * autostart directories (from the environment and the password entry) are
 * hidden under empty tmpfs, each checked. The child's
 * gtest failures are reported by the child and make the calling test fail.
 * Root gets a mount namespace alone; an ordinary user gets one inside a user
 * namespace of its own (its uid and gid mapped to themselves), where /etc/xdg
 * is moreover a private tmpfs, and where, after the mounts, it drops every
 * capability unless rights says otherwise. Skips, saying why, when the
 * namespaces can't be had.
 */
void in_private_etc(void (*body)(void *), void *arg = nullptr, Rights rights = Rights::user);

template <typename F>
void in_private_etc(F f, Rights rights = Rights::user)
{
    in_private_etc([](void *p) { (*static_cast<F *>(p))(); }, &f, rights);
}

/* Runs body in a forked child that has dropped to the unprivileged user
 * nobody. Skips when not root. */
void as_nobody(void (*body)(void *), void *arg = nullptr);

template <typename F>
void as_nobody(F f)
{
    as_nobody([](void *p) { (*static_cast<F *>(p))(); }, &f);
}

/* Runs body in a forked child with no rights beyond a user's own: as root,
 * dropped to nobody, as as_nobody does; as an ordinary user, as itself with
 * every capability dropped. Files the child should own are given to
 * unprivileged_uid() and unprivileged_gid(): nobody's as root, else the
 * caller's own (chown to them changes nothing). A test through it runs for
 * root and for an ordinary user alike when what it shows is the kernel
 * refusing the child: a file or directory whose mode closes it to its owner
 * as well closes it to nobody. */
void as_unprivileged(void (*body)(void *), void *arg = nullptr);

template <typename F>
void as_unprivileged(F f)
{
    as_unprivileged([](void *p) { (*static_cast<F *>(p))(); }, &f);
}

unsigned unprivileged_uid();
unsigned unprivileged_gid();

/* Drops every capability the calling process holds: from the bounding set
 * (where it may), the ambient, inheritable, permitted and effective sets.
 * Empty on success, else what could not be dropped. */
std::string drop_capabilities();

/* Runs body in a forked child and returns its failure state, or skips with
 * the child's reason when the child skipped; used by those above, and
 * directly by tests that need a private process (rlimits). */
void in_child(void (*body)(void *), void *arg);

template <typename F>
void in_child(F f)
{
    in_child([](void *p) { (*static_cast<F *>(p))(); }, &f);
}

/* Skips the calling test, saying why, unless it runs as real root: for the
 * few tests that give files to another user or act as one. */
#define BT_NEEDS_ROOT(why)                                                                         \
    if (geteuid() != 0)                                                                           \
    GTEST_SKIP() << "needs root " why

extern const unsigned nobody_uid;
extern const unsigned nobody_gid;

}
