/* SPDX-License-Identifier: MIT */
#include "model/user_copy.h"

#include "cli/term_text.h"
#include "model/owner.h"

#include "catalogue/catalogue.h"
#include "util/buf.h"
#include "util/hash.h"
#include "util/owned.h"
#include "util/safe_write.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts a system entry's text into the user's autostart directory as a new file, can have it edited
// there, and takes it away again when the edit does not go through. cli_edit_user_copy runs the
// whole course: cli_make_user_copy reads, checks for a clashing name, opens the directory and
// creates the file, then the editor works on it by descriptor and name. The cli_user_copy filled
// on the way ties the steps together, so path and removal need one whose dir is already a valid
// index. Making, editing and removing each enter cli_owner for themselves.
constexpr mode_t dir_mode = 0700;

/* Makes dir and its missing parents; on failure the one that could not be
 * made is in `failed` (zu::dir_path_size bytes), errno set. */
bool make_dirs(const char *dir, char *failed)
{
    char path[zu::dir_path_size];
    size_t n = strlen(dir);
    // Failures outside the loop concern the whole path, so that is what failed holds until a
    // single mkdir overwrites it.
    snprintf(failed, zu::dir_path_size, "%s", dir);
    if (n == 0 || n >= sizeof path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(path, dir, n + 1);
    // Starts at 1 so that a leading slash is never cut to an empty path; i == n stands for the
    // last part. "/home/u/.config" is tried as "/home", "/home/u" and then itself.
    for (size_t i = 1; i <= n; i++) {
        if (i < n && path[i] != '/')
            continue;
        char keep = path[i];
        path[i] = '\0';
        if (mkdir(path, dir_mode) != 0 && errno != EEXIST) {
            snprintf(failed, zu::dir_path_size, "%s", path);
            return false;
        }
        path[i] = keep;
    }
    // mkdir gives EEXIST for a plain file too, so the end result is looked at once more. stat
    // follows links: a link to a directory will do.
    struct stat st;
    if (stat(dir, &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

/* A name of the user directory, as the walk found it, that shares an id
 * with `file` under another name: an entry of the listing, or a name that
 * could not be read. nullptr when there is none. */
const char *twin_of(const cli_entries *l, const char *file)
{
    // The very same name is passed over here; creating the file reports that case as EEXIST.
    for (size_t i = 0; i < l->count; i++) {
        const cli_entry *e = &l->items[i];
        const char *name = cli_str(l, e->file);
        if (e->scope == cli_scope_user && strcmp(name, file) != 0 && zu_names_share_id(name, file))
            return name;
    }
    for (size_t i = 0; i < l->n_unread; i++) {
        const char *name = cli_str(l, l->unread[i]);
        if (strcmp(name, file) != 0 && zu_names_share_id(name, file))
            return name;
    }
    return nullptr;
}

}

int cli_find_twin(int dir_fd, const char *file, char *twin, size_t twin_size)
{
    // Opening "." anew gives the stream its own read position and a descriptor that closedir may
    // close, while dir_fd stays open and unmoved for the caller.
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    zu_dir_ptr d(fdopendir(fd));
    if (!d) {
        (void)close(fd);
        return -1;
    }
    int found = 0;
    // readdir returns nullptr at the end as well as on an error; only errno tells them apart.
    errno = 0;
    while (const struct dirent *e = readdir(d.get())) {
        if (zu_has_entry_suffix(e->d_name, strlen(e->d_name)) && strcmp(e->d_name, file) != 0 &&
            zu_names_share_id(e->d_name, file)) {
            snprintf(twin, twin_size, "%s", e->d_name);
            found = 1;
            break;
        }
    }
    if (!found && errno)
        found = -1;
    // Closing the stream can change errno, which the caller reads after -1.
    const int err = errno;
    d.reset();
    errno = err;
    return found;
}

int cli_open_user_dir(const char *dir, const char *whom)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only a missing directory is made; another error, such as EACCES, goes straight to the
    // message below.
    if (fd < 0 && errno == ENOENT) {
        char failed[zu::dir_path_size];
        if (!make_dirs(dir, failed)) {
            cli_say(stderr, "cannot make the directory '%s'%s: %s", failed, whom, strerror(errno));
            return -1;
        }
        fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        cli_say(stderr, "cannot open the directory '%s'%s: %s", dir, whom, strerror(errno));
    return fd;
}

int cli_make_user_copy(cli_entries *l, const cli_entry *e, cli_user_copy *copy)
{
    const char *dir = l->user_dir;
    const char *file = cli_str(l, e->file);
    char from[zu::entry_path_size];
    cli_entry_path(l, e, from);
    snprintf(copy->file, sizeof copy->file, "%s", file);
    /* Everything as the user directory's owner, the reading of the system
     * file included: the copy is the user's, so it holds only what that
     * user could read (a system entry only root may read stays root's). */
    cli_owner owner;
    if (!cli_owner_enter(&owner, "cannot make a copy in '%s'", dir))
        return 0;
    zu_buf_owner text;
    struct stat st;
    {
        // The inner block closes the system file as soon as its text and status are in memory.
        zu_fd fd(zu_entry_open(cli_entry_dir_fd(l, e), file, DT_UNKNOWN));
        if (fd.fd < 0 || fstat(fd.fd, &st) != 0 || !zu_entry_read(fd.fd, &text.b)) {
            cli_say(stderr, "cannot read '%s'%s: %s", from, owner.whom, strerror(errno));
            return 0;
        }
    }
    /* Its permission bits, less the umask; read and write for the owner
     * of the copy, who switches it. */
    const mode_t mode = (st.st_mode & 0666) | S_IRUSR | S_IWUSR;

    // Comes before the directory is opened or made, so a refusal here has created nothing.
    if (const char *twin = twin_of(l, file)) {
        cli_say(stderr,
                "'%s/%s' is there already: its name differs from '%s' only in case, so the two would have one "
                "id; no copy is made",
                dir, twin, file);
        return 0;
    }
    /* The user directory as the walk kept it open, or opened (and made)
     * now. */
    copy->dir = l->user_index;
    if (copy->dir < 0) {
        const int fd = cli_open_user_dir(dir, owner.whom);
        if (fd < 0)
            return 0;
        copy->dir = cli_entries_add_user_dir(l, fd);
        if (copy->dir < 0) {
            cli_say(stderr, "out of memory");
            return 0;
        }
    }
    const cli_dir *d = &l->dirs[copy->dir];
    struct stat made;
    // The mode asked for drops execute bits and adds the owner's read and write: 0755 and 0444
    // both become 0644 before the umask.
    const int rc = zu_create_new_at(d->fd, file, mode, text.b.data, text.b.length, &made);
    if (rc != zu_create_done) {
        // Kept at once, as building the path for the message may change errno.
        const int err = errno;
        char path[zu::entry_path_size];
        cli_user_copy_path(l, copy, path);
        // EEXIST means a taken name only when the naming step failed; from an earlier step it is
        // reported like other errors.
        if (rc == zu_create_no_name && err == EEXIST)
            cli_say(stderr, "'%s' exists already; not replaced", path);
        else
            cli_say(stderr, "cannot %s '%s'%s: %s",
                    rc == zu_create_no_file    ? "create a file in"
                    : rc == zu_create_no_write ? "write a file in"
                                               : "name the copy in",
                    dir, owner.whom, strerror(err));
        return 0;
    }
    copy->hash = zu_hash_path_more(d->prefix, file);
    // Device and inode identify this very file, so that cli_remove_user_copy can tell it from a
    // later one of the same name.
    copy->dev = made.st_dev;
    copy->ino = made.st_ino;
    return 1;
}

void cli_user_copy_path(const cli_entries *l, const cli_user_copy *copy, char (&out)[zu::entry_path_size])
{
    (void)snprintf(out, sizeof out, "%s/%s", cli_str(l, l->dirs[copy->dir].path), copy->file);
}

void cli_remove_user_copy(const cli_entries *l, const cli_user_copy *copy)
{
    cli_owner owner;
    // Without the owner's rights nothing is removed and the copy stays.
    if (!cli_owner_enter(&owner, nullptr))
        return;
    const int dir_fd = l->dirs[copy->dir].fd;
    struct stat st;
    // The name itself is examined, not what a link points to, so a symbolic link put in the copy's
    // place does not match and is left alone.
    if (fstatat(dir_fd, copy->file, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != copy->dev ||
        st.st_ino != copy->ino)
        return;
    (void)unlinkat(dir_fd, copy->file, 0);
}

bool cli_user_dir_known(const cli_entries *l, std::string_view name)
{
    if (l->user_dir[0])
        return true;
    cli_say(stderr, "%.*s: there is no user autostart directory (neither XDG_CONFIG_HOME nor a home)",
            static_cast<int>(name.size()), name.data());
    return false;
}

cli_edit_result cli_edit_user_copy(cli_entries *l, const cli_entry *e, cli_edit_fn edit, void *ctx, cli_user_copy *copy,
                                   char (&path)[zu::entry_path_size])
{
    // Leaves the caller a valid empty string when no copy could be made.
    path[0] = '\0';
    if (!cli_make_user_copy(l, e, copy))
        return cli_edit_failed;
    cli_user_copy_path(l, copy, path);
    cli_edit_result r = cli_edit_failed;
    {
        // The block gives the rights back before cli_remove_user_copy enters them on its own.
        cli_owner owner;
        if (cli_owner_enter(&owner, "cannot change '%s'", path))
            r = cli_edit_entry(l->dirs[copy->dir].fd, copy->file, path, owner.whom, edit, ctx);
    }
    // Every result but cli_edit_done ends here, so a copy that was not rewritten does not go on
    // standing in for the system entry.
    if (r != cli_edit_done)
        cli_remove_user_copy(l, copy);
    return r;
}
