/* SPDX-License-Identifier: MIT */
#include "catalogue/catalogue.h"

#include "util/fileio.h"
#include "util/hash.h"
#include "util/owned.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* Every joined path fits: the user directory is shorter than
 * zu::user_dir_max, the system ones shorter still, and no name is longer
 * than NAME_MAX. */
static_assert(zu::user_dir_max + 1 + NAME_MAX < zu::entry_path_size, "an entry path always fits");

void close_dir(zu_walk *w)
{
    if (w->d) {
        (void)closedir(w->d);
        w->d = nullptr;
    }
    if (!zu_identity_leave(&w->as_owner))
        w->identity_lost = true;
}

/* Opens the next directory of the list that can be opened; false when
 * none is left. A missing directory, or one that is not a directory,
 * fails to open, so none is stat'ed first. */
bool open_next_dir(zu_walk *w)
{
    while (w->next < w->count) {
        const int i = w->next++;
        const bool user = i < w->has_user;
        bool refused = false;
        int refused_error = 0;
        if (user) {
            refused = zu_user_dir_enter(&w->as_owner) == zu_identity_refused;
            refused_error = errno;
            if (refused && !(w->flags & zu_walk_refused_dirs)) {
                if (!zu_identity_leave(&w->as_owner))
                    w->identity_lost = true;
                continue;
            }
        }
        /* Reached as entries are: no magic link on the way. */
        const int dfd = zu_dir_open(w->dirs[i]);
        w->d = dfd < 0 ? nullptr : fdopendir(dfd);
        if (!w->d && dfd >= 0)
            (void)close(dfd);
        if (!w->d) {
            if (!zu_identity_leave(&w->as_owner))
                w->identity_lost = true;
            continue;
        }
        const int fd = dirfd(w->d);
        w->dir.path = w->dirs[i];
        w->dir.path_len = strlen(w->dirs[i]);
        w->dir.scope = user ? zu_scope_user : zu_scope_system;
        w->dir.fd = fd;
        w->dir.prefix = zu_hash_path_more(zu_hash_path(w->dirs[i]), "/");
        w->dir.refused = refused;
        w->dir.refused_error = refused ? refused_error : 0;
        return true;
    }
    return false;
}

}

void zu_walk_begin(zu_walk *w, unsigned flags)
{
    zu_get_desktop_dir_candidates(w->dirs, &w->count, &w->has_user);
    w->next = 0;
    w->flags = flags;
    w->d = nullptr;
    w->as_owner.taken = w->as_owner.lost = 0;
    w->identity_lost = false;
}

bool zu_walk_next(zu_walk *w, zu_candidate *c)
{
    for (;;) {
        if (!w->d && !open_next_dir(w))
            return false;
        const struct dirent *e = readdir(w->d);
        if (!e) {
            close_dir(w);
            continue;
        }
        if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
            continue;
        const size_t n = strlen(e->d_name);
        if (!zu_has_entry_suffix(e->d_name, n))
            continue;
        assert(w->dir.path_len + 1 + n < zu::entry_path_size);
        const bool dot = e->d_name[0] == '.';
        if (dot && !(w->flags & zu_walk_dot_names))
            continue;
        c->dir = &w->dir;
        c->name = e->d_name;
        c->name_len = n;
        c->type = e->d_type;
        c->dot_named = dot;
        c->hash = zu_hash_path_more_n(w->dir.prefix, e->d_name, n);
        return true;
    }
}

const char *zu_walk_user_dir(const zu_walk *w)
{
    return w->has_user ? w->dirs[0] : "";
}

void zu_walk_end(zu_walk *w)
{
    close_dir(w);
    w->next = w->count;
}

void zu_candidate_path(const zu_candidate *c, char *out)
{
    assert(c->dir->path_len + 1 + c->name_len < zu::entry_path_size);
    memcpy(out, c->dir->path, c->dir->path_len);
    out[c->dir->path_len] = '/';
    memcpy(out + c->dir->path_len + 1, c->name, c->name_len + 1);
}

int zu_entry_open(int dir_fd, const char *name, unsigned char type)
{
    /* A plain file swapped for another kind meanwhile can only be so by
     * someone who may write the directory, whose own FIFO that is; under a
     * user's directory the work is done with that user's rights. */
    if (type == DT_REG)
        return openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    struct stat st;
    zu_fd path(zu_path_regular_at(dir_fd, name, 1, &st));
    return path.fd < 0 ? -1 : zu_reopen(path.fd, dir_fd, name, 1, &st, O_RDONLY);
}

int zu_entry_read(int fd, zu_buf *buf)
{
    return zu_read_fd_buf(fd, buf, zu::entry_file_max);
}

int zu_entry_read_listed(int fd, zu_buf *buf)
{
    return zu_read_fd_append(fd, buf, zu::entry_file_max, 1);
}
