/* SPDX-License-Identifier: MIT */
#include "user_copy.h"

#include "term_text.h"

#include "catalogue/catalogue.h"
#include "util/buf.h"
#include "util/identity.h"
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

// Copies an entry file into the user directory and can take that copy away again.
// cli_make_user_copy takes on the directory owner's identity, reads the source, opens or makes the
// directory, refuses a name that differs from an existing one only in case, and creates the file
// without replacing anything. It records the path, device and inode in cli_user_copy, and
// cli_remove_user_copy compares those before it unlinks. Making a copy reports its failures on
// standard error, while removing one is silent.
constexpr mode_t dir_mode = 0700;

}

// Gives an empty string unless the owner's identity was taken on. The leading space lets messages
// put the result straight after a quoted path.
void cli_as_whom(const zu_identity *id, int how, char *out, size_t size)
{
    out[0] = '\0';
    if (how != zu_identity_owner)
        return;
    char name[cli_owner_name_size];
    cli_user_name(id->owner, name, sizeof name);
    snprintf(out, size, " as user %s", name);
}

namespace {

/* Makes dir and its missing parents; on failure the one that could not be
 * made is in `failed` (cli_path_size bytes), errno set. */
bool make_dirs(const char *dir, char *failed)
{
    char path[cli_path_size];
    size_t n = strlen(dir);
    // Set to the whole path first, so the failures outside the loop name dir itself.
    snprintf(failed, cli_path_size, "%s", dir);
    if (n == 0 || n >= sizeof path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(path, dir, n + 1);
    // Starts at 1 so that a leading '/' is not cut to an empty path, and runs to n so that the
    // last part is made too: "/a/b" gives mkdir of "/a", then of "/a/b".
    for (size_t i = 1; i <= n; i++) {
        if (i < n && path[i] != '/')
            continue;
        char keep = path[i];
        path[i] = '\0';
        // A part that exists already is fine, which also covers another process making it at the
        // same moment.
        if (mkdir(path, dir_mode) != 0 && errno != EEXIST) {
            snprintf(failed, cli_path_size, "%s", path);
            return false;
        }
        path[i] = keep;
    }
    // mkdir gives EEXIST for a plain file of that name as well, so the result is checked to be a
    // directory.
    struct stat st;
    if (stat(dir, &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Folds only A to Z, whatever the locale; other bytes, those of UTF-8 letters included, must be
// equal.
bool same_ignoring_ascii_case(const char *a, const char *b)
{
    for (;; a++, b++) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

}

// Gives 1 with the other name in twin, 0 when there is none, -1 with errno set when the directory
// can't be read.
int cli_find_twin(int dir_fd, const char *file, char *twin, size_t twin_size)
{
    // A descriptor of its own, because closedir closes it and reading moves its offset; the
    // caller's dir_fd stays open and unmoved.
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    DIR *d = fdopendir(fd);
    if (!d) {
        (void)close(fd);
        return -1;
    }
    int found = 0;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be zero beforehand.
    errno = 0;
    while (const struct dirent *e = readdir(d)) {
        // The exact name is passed over: it is no twin, and the creation step reports it as
        // existing already.
        if (zu_has_entry_suffix(e->d_name, strlen(e->d_name)) && strcmp(e->d_name, file) != 0 &&
            same_ignoring_ascii_case(e->d_name, file)) {
            snprintf(twin, twin_size, "%s", e->d_name);
            found = 1;
            break;
        }
    }
    if (!found && errno)
        found = -1;
    // closedir may change errno, which the caller prints.
    int err = errno;
    (void)closedir(d);
    errno = err;
    return found;
}

int cli_open_user_dir(const char *dir, const char *whom)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only a missing directory is made; any other failure, such as no permission, is reported as
    // it is.
    if (fd < 0 && errno == ENOENT) {
        char failed[cli_path_size];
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

namespace {

/* Opens the user directory, made first when missing; refuses a directory
 * that holds a twin of `file`. -1 after saying why. */
int open_user_dir(const char *dir, const char *file, const char *whom)
{
    // Closes the directory on the failing returns; release hands it to the caller on success.
    zu_fd fd(cli_open_user_dir(dir, whom));
    if (fd.fd < 0)
        return -1;
    char twin[256];
    const int found = cli_find_twin(fd.fd, file, twin, sizeof twin);
    if (found < 0)
        cli_say(stderr, "cannot read the directory '%s'%s: %s", dir, whom, strerror(errno));
    else if (found > 0)
        cli_say(stderr,
                "'%s/%s' is there already: its name differs from '%s' only in case, so the two would have one "
                "id; no copy is made",
                dir, twin, file);
    return found == 0 ? fd.release() : -1;
}

}

int cli_make_user_copy(const char *from, const char *dir, const char *file, cli_user_copy *copy)
{
    // snprintf gives the length the whole path needs, so a result equal to the size already means
    // that it was cut. Returns 1 when the copy is made, 0 after saying why not.
    if (snprintf(copy->path, sizeof copy->path, "%s/%s", dir, file) >= static_cast<int>(sizeof copy->path)) {
        cli_say(stderr, "%s/%s: the path is too long", dir, file);
        return 0;
    }
    /* Everything as the user directory's owner, the reading of the system
     * file included: the copy is the user's, so it holds only what that
     * user could read (a system entry only root may read stays root's). */
    zu_identity_scope as_owner;
    const int how = zu_user_dir_enter(&as_owner.id);
    if (how == zu_identity_refused) {
        char why[cli_refusal_size];
        cli_user_dir_refusal(why, sizeof why);
        cli_say(stderr, "cannot make a copy in '%s': %s", dir, why);
        return 0;
    }
    char whom[cli_whom_size];
    cli_as_whom(&as_owner.id, how, whom, sizeof whom);
    zu_buf_owner text;
    struct stat st;
    if (!cli_read_entry_file(from, &text.b, &st)) {
        cli_say(stderr, "cannot read '%s'%s: %s", from, whom, strerror(errno));
        return 0;
    }
    /* Its permission bits, less the umask; read and write for the owner
     * of the copy, who switches it. */
    const mode_t mode = (st.st_mode & 0666) | S_IRUSR | S_IWUSR;

    zu_fd dir_fd(open_user_dir(dir, file, whom));
    if (dir_fd.fd < 0)
        return 0;

    struct stat made;
    const int rc = zu_create_new_at(dir_fd.fd, file, mode, text.b.data, text.b.length, &made);
    if (rc != zu_create_done) {
        // Kept before anything else can change errno.
        const int err = errno;
        // EEXIST at the naming step means the name is taken, and that file is left as it was.
        if (rc == zu_create_no_name && err == EEXIST)
            cli_say(stderr, "'%s' exists already; not replaced", copy->path);
        else
            cli_say(stderr, "cannot %s '%s'%s: %s",
                    rc == zu_create_no_file    ? "create a file in"
                    : rc == zu_create_no_write ? "write a file in"
                                               : "name the copy in",
                    dir, whom, strerror(err));
        return 0;
    }
    // Identifies the file just created, so that a later removal can tell it from another file
    // under the same name.
    copy->dev = made.st_dev;
    copy->ino = made.st_ino;
    return 1;
}

// Removes the name only while it still stands for the file that was made; if another file has
// taken its place, that one stays.
void cli_remove_user_copy(const cli_user_copy *copy)
{
    const char *slash = strrchr(copy->path, '/');
    char dir[cli_path_size];
    if (!slash || slash == copy->path)
        return;
    snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - copy->path), copy->path);
    zu_identity_scope as_owner;
    if (zu_user_dir_enter(&as_owner.id) == zu_identity_refused)
        return;
    zu_fd dir_fd(open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    // The name itself is examined, not followed: a symbolic link put there has its own inode and
    // does not match, even when it points to the copy.
    if (dir_fd.fd < 0 || fstatat(dir_fd.fd, slash + 1, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != copy->dev ||
        st.st_ino != copy->ino)
        return;
    (void)unlinkat(dir_fd.fd, slash + 1, 0);
}
