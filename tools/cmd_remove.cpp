/* SPDX-License-Identifier: MIT */
/* bolvi remove, bolvi revert: an entry of the user's own deleted, or the
 * user's copy of a system entry, so that the system's is in force again.
 * Only a regular file directly in the user's directory is ever deleted,
 * with that directory owner's rights; a system file never. */
#include "commands.h"
#include "entries.h"
#include "term_text.h"
#include "user_copy.h"

#include "catalogue/dirs.h"
#include "util/identity.h"
#include "util/owned.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum remove_kind { removing, reverting };

/* The system entry that the user's entry u overrides, or nullptr. */
const cli_entry *overridden_by_it(const cli_entries *l, const cli_entry *u)
{
    for (size_t i = 0; i < l->count; i++) {
        if (l->items[i].overridden_by == u)
            return &l->items[i];
    }
    return nullptr;
}

/* Deletes the user's file of e, a regular file directly in the user's
 * directory. False after saying why. */
bool delete_user_file(const cli_entries *l, const cli_entry *e, const char *arg)
{
    const std::string_view path(e->path), dir(l->user_dir);
    if (!l->user_dir[0] || path.size() <= dir.size() + 1 || memcmp(path.data(), dir.data(), dir.size()) != 0 ||
        path[dir.size()] != '/' || strchr(e->file, '/') || e->file != e->path + dir.size() + 1) {
        cli_say(stderr, "%s: '%s' is not in your autostart directory; nothing is deleted", arg, e->path);
        return false;
    }
    zu_identity_scope as_owner;
    const int how = zu_user_dir_enter(&as_owner.id);
    if (how == zu_identity_refused) {
        char why[cli_refusal_size];
        cli_user_dir_refusal(why, sizeof why);
        cli_say(stderr, "%s: cannot delete '%s': %s", arg, e->path, why);
        return false;
    }
    char whom[cli_whom_size];
    cli_as_whom(&as_owner.id, how, whom, sizeof whom);
    zu_fd dir_fd(open(l->user_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (dir_fd.fd < 0 || fstatat(dir_fd.fd, e->file, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        cli_say(stderr, "%s: cannot reach '%s'%s: %s", arg, e->path, whom, strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        cli_say(stderr, "%s: '%s' is %s, not a file of your own; nothing is deleted", arg, e->path,
                S_ISLNK(st.st_mode) ? "a symbolic link" : "no regular file");
        return false;
    }
    if (unlinkat(dir_fd.fd, e->file, 0) != 0) {
        cli_say(stderr, "%s: cannot delete '%s'%s: %s", arg, e->path, whom, strerror(errno));
        return false;
    }
    return true;
}

/* The entry that e names for the job, or nullptr after saying why not:
 * remove takes the user's own entries, revert the user's copies of system
 * entries (named by the copy or by the system entry's id). */
const cli_entry *target(const cli_entries *l, const cli_entry *e, const char *arg, remove_kind kind,
                        const cli_entry **system)
{
    const cli_entry *user = e->scope == cli_scope_user ? e : e->overridden_by;
    *system = user ? overridden_by_it(l, user) : nullptr;
    const std::string_view name = e->name;
    const int nl = static_cast<int>(name.size());
    if (kind == removing && e->scope != cli_scope_user) {
        cli_say(stderr, "%s: \"%.*s\" is a system entry: it is not deleted; to keep it from starting for you: bolvi "
                        "disable --user",
                arg, nl, name.data());
        return nullptr;
    }
    if (kind == removing && *system) {
        cli_say(stderr, "%s: \"%.*s\" is your copy of a system entry: 'bolvi revert' deletes it", arg, nl,
                name.data());
        return nullptr;
    }
    if (kind == reverting && !*system) {
        if (e->scope == cli_scope_user)
            cli_say(stderr, "%s: \"%.*s\" is your own entry, no copy of a system entry: 'bolvi remove' deletes it", arg,
                    nl, name.data());
        else
            cli_say(stderr, "%s: \"%.*s\" is a system entry with no copy of yours; to keep it from starting for "
                            "you: bolvi disable --user",
                    arg, nl, name.data());
        return nullptr;
    }
    if (!*user->path) {
        cli_say(stderr, "%s: its file was not found again", arg);
        return nullptr;
    }
    return user;
}

bool remove_one(const invocation *inv, const cli_entries *l, const cli_entry *e, const char *arg, void *data)
{
    const remove_kind kind = *static_cast<const remove_kind *>(data);
    const cli_entry *system = nullptr;
    const cli_entry *user = target(l, e, arg, kind, &system);
    if (!user || !delete_user_file(l, user, arg))
        return false;
    if (inv->flags & opt_quiet)
        return true;
    const int nl = static_cast<int>(user->name.size());
    if (kind == removing)
        cli_line(stdout, "Removed \"%.*s\" (%s)", nl, user->name.data(), user->path);
    else
        cli_line(stdout, "Reverted \"%.*s\": the system entry %s is in force again (%.*s)", nl, user->name.data(),
                 system->path, static_cast<int>(system->id.size()), system->id.data());
    return true;
}

}

int cmd_remove(const invocation *inv)
{
    remove_kind kind = removing;
    return for_each_named_entry(inv, remove_one, &kind);
}

int cmd_revert(const invocation *inv)
{
    remove_kind kind = reverting;
    return for_each_named_entry(inv, remove_one, &kind);
}
