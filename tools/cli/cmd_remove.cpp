/* SPDX-License-Identifier: MIT */
/* bolvi remove, bolvi revert: an entry of the user's own deleted, or the
 * user's copy of a system entry, so that the system's is in force again.
 * Only a regular file directly in the user's directory is ever deleted,
 * with that directory owner's rights; a system file never. */
#include "cli/commands.h"
#include "cli/term_text.h"
#include "model/entries.h"
#include "model/owner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum remove_kind { removing, reverting };

/* Deletes the user's file of e, an entry the walk found in the user's
 * directory: a regular file there, reached through the directory kept
 * open. False after saying why. */
bool delete_user_file(const cli_entries *l, const cli_entry *e, const char *arg)
{
    char path[zu::entry_path_size];
    cli_entry_path(l, e, path);
    if (e->scope != cli_scope_user) {
        cli_say(stderr, "%s: '%s' is not in your autostart directory; nothing is deleted", arg, path);
        return false;
    }
    cli_owner owner;
    if (!cli_owner_enter(&owner, "%s: cannot delete '%s'", arg, path))
        return false;
    const int dir_fd = cli_entry_dir_fd(l, e);
    const char *file = cli_str(l, e->file);
    struct stat st;
    if (fstatat(dir_fd, file, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        cli_say(stderr, "%s: cannot reach '%s'%s: %s", arg, path, owner.whom, strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        cli_say(stderr, "%s: '%s' is %s, not a file of your own; nothing is deleted", arg, path,
                S_ISLNK(st.st_mode) ? "a symbolic link" : "no regular file");
        return false;
    }
    if (unlinkat(dir_fd, file, 0) != 0) {
        cli_say(stderr, "%s: cannot delete '%s'%s: %s", arg, path, owner.whom, strerror(errno));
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
    const cli_entry *user = e->scope == cli_scope_user ? e : cli_overrider(l, e);
    *system = user ? cli_overridden(l, user) : nullptr;
    const std::string_view name = cli_text_of(l, e->name);
    const int nl = static_cast<int>(name.size());
    /* The hint names the entry as it was typed, quoted for a shell. */
    char quoted[cli_quoted_size];
    cli_shell_quote(arg, quoted, sizeof quoted);
    if (kind == removing && e->scope != cli_scope_user) {
        cli_say(stderr, "%s: \"%.*s\" is a system entry: it is not deleted; to keep it from starting for you: bolvi "
                        "disable --user %s",
                arg, nl, name.data(), quoted);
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
                            "you: bolvi disable --user %s",
                    arg, nl, name.data(), quoted);
        return nullptr;
    }
    return user;
}

bool remove_one(const invocation *inv, cli_entries *l, const cli_entry *e, const char *arg, void *data)
{
    const remove_kind kind = *static_cast<const remove_kind *>(data);
    const cli_entry *system = nullptr;
    const cli_entry *user = target(l, e, arg, kind, &system);
    if (!user || !delete_user_file(l, user, arg))
        return false;
    if (inv->flags & opt_quiet)
        return true;
    const std::string_view name = cli_text_of(l, user->name);
    const int nl = static_cast<int>(name.size());
    char path[zu::entry_path_size];
    if (kind == removing) {
        cli_entry_path(l, user, path);
        cli_line(stdout, "Removed \"%.*s\" (%s)", nl, name.data(), path);
    } else {
        char id[zu::id_size];
        const std::string_view id_text = cli_entry_id(system, id);
        cli_entry_path(l, system, path);
        cli_line(stdout, "Reverted \"%.*s\": the system entry %s is in force again (%.*s)", nl, name.data(), path,
                 static_cast<int>(id_text.size()), id_text.data());
    }
    return true;
}

int run_remove(const invocation *inv, remove_kind kind)
{
    cli_load_options o = {};
    return for_each_named_entry(inv, &o, remove_one, &kind);
}

int cmd_remove(const invocation *inv)
{
    return run_remove(inv, removing);
}

int cmd_revert(const invocation *inv)
{
    return run_remove(inv, reverting);
}

}

const command_def remove_command = {
    "remove", "ENTRY...", 1, -1, "delete entries of your own",
    "Deletes each ENTRY that is your own (in your autostart directory, and no\n"
    "copy of a system entry: see revert). System entries are never touched;\n"
    "to keep one from starting for you, use 'disable --user'.\n",
    {{opt_quiet, "print nothing on success"}, {opt_help, help_option_text}},
    cmd_remove, false, false,
};

const command_def revert_command = {
    "revert", "ENTRY...", 1, -1, "delete your copies of system entries",
    "Deletes your own copy of each ENTRY, a system entry, so that the system's\n"
    "entry is in force for you again. The system's file is never touched.\n",
    {{opt_quiet, "print nothing on success"}, {opt_help, help_option_text}},
    cmd_revert, false, false,
};
