/* SPDX-License-Identifier: MIT */
#include "model/programs.h"

#include "catalogue/dirs.h"
#include "util/identity.h"
#include "util/owned.h"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* A directory of PATH, and what is known of it. */
struct cli_path_dir {
    uint32_t path;     /* arena offset of its path, NUL-terminated */
    uint32_t path_len;
    enum : unsigned char {
        unread,        /* not reached by a lookup yet */
        absent,        /* no directory there: it holds nothing */
        listed,        /* its names are in the table */
        same_as,       /* written as an earlier one of PATH, `alias` */
        ask,           /* can't be read: each name is looked for there */
    } state;
    uint32_t alias;
    uint32_t asked;    /* lookups that reached it while unread */
};

namespace {

/* A directory of PATH is asked name by name for its first lookups, and
 * read whole only when more reach it: reading /usr/bin costs more than a
 * few dozen names asked, and a listing of a handful of entries asks no
 * more than that. */
constexpr uint32_t ask_before_read = 24;

/* Where a bare program name is looked for when PATH is unset. */
constexpr char default_path[] = "/usr/local/bin:/usr/bin:/bin";

/* The records of the table: a name read in a directory of PATH, with the
 * directory's type for it, or a lookup's answer. */
enum record_kind : unsigned char { name_in_dir, answer };

/* A record in the arena: its kind, the directory (two bytes), the value, a
 * spare byte, the name's length (two bytes), then the name and a NUL. */
constexpr size_t record_head = 7;

uint64_t hash_key(record_kind kind, uint32_t dir, std::string_view name)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    auto step = [&h](unsigned char c) { h = (h ^ c) * 0x100000001b3ULL; };
    step(kind);
    step(static_cast<unsigned char>(dir));
    step(static_cast<unsigned char>(dir >> 8));
    for (char c : name)
        step(static_cast<unsigned char>(c));
    return h;
}

struct record {
    record_kind kind;
    uint32_t dir;
    unsigned char value;
    std::string_view name;
};

record record_at(const cli_programs *p, uint32_t at)
{
    const unsigned char *r = reinterpret_cast<const unsigned char *>(p->arena.data + at);
    const size_t n = static_cast<size_t>(r[5]) | static_cast<size_t>(r[6]) << 8;
    return {static_cast<record_kind>(r[0]), static_cast<uint32_t>(r[1] | r[2] << 8), r[3],
            std::string_view(p->arena.data + at + record_head, n)};
}

/* The slot of the key: the record's, or the empty one where it would go. */
size_t slot_of(const cli_programs *p, record_kind kind, uint32_t dir, std::string_view name)
{
    assert(p->slot_count && !(p->slot_count & (p->slot_count - 1)));
    size_t i = static_cast<size_t>(hash_key(kind, dir, name)) & (p->slot_count - 1);
    for (;; i = (i + 1) & (p->slot_count - 1)) {
        if (!p->slots[i])
            return i;
        const record r = record_at(p, p->slots[i] - 1);
        if (r.kind == kind && r.dir == dir && r.name == name)
            return i;
    }
}

/* The record of the key, or nullptr-like: false when there is none. */
bool find(const cli_programs *p, record_kind kind, uint32_t dir, std::string_view name, unsigned char *value)
{
    if (!p->slot_count)
        return false;
    const size_t i = slot_of(p, kind, dir, name);
    if (!p->slots[i])
        return false;
    *value = record_at(p, p->slots[i] - 1).value;
    return true;
}

/* Room for one more record: the table kept at most half full. */
bool make_room(cli_programs *p)
{
    if (2 * (p->used + 1) <= p->slot_count)
        return true;
    const size_t n = p->slot_count ? 2 * p->slot_count : 256;
    uint32_t *slots = static_cast<uint32_t *>(malloc(n * sizeof *slots));
    if (!slots)
        return false;
    memset(slots, 0, n * sizeof *slots);
    uint32_t *old = p->slots;
    const size_t old_count = p->slot_count;
    p->slots = slots;
    p->slot_count = n;
    for (size_t i = 0; i < old_count; i++) {
        if (!old[i])
            continue;
        const record r = record_at(p, old[i] - 1);
        p->slots[slot_of(p, r.kind, r.dir, r.name)] = old[i];
    }
    free(old);
    return true;
}

/* Adds the record; false when memory can't be had (the answer is then
 * simply not kept). Names longer than two bytes can count are not kept
 * either. */
bool add(cli_programs *p, record_kind kind, uint32_t dir, std::string_view name, unsigned char value)
{
    if (name.size() > 0xffff || dir > 0xffff || p->arena.length > UINT32_MAX - name.size() - record_head - 2 ||
        !make_room(p) || !zu_buf_reserve(&p->arena, record_head + name.size() + 1))
        return false;
    const size_t i = slot_of(p, kind, dir, name);
    if (p->slots[i])
        return true;
    const uint32_t at = static_cast<uint32_t>(p->arena.length);
    const unsigned char head[record_head] = {kind,
                                             static_cast<unsigned char>(dir),
                                             static_cast<unsigned char>(dir >> 8),
                                             value,
                                             0,
                                             static_cast<unsigned char>(name.size()),
                                             static_cast<unsigned char>(name.size() >> 8)};
    zu_buf_append_reserved(&p->arena, head, sizeof head);
    zu_buf_append_reserved(&p->arena, name.data(), name.size());
    zu_buf_append_reserved(&p->arena, "", 1);
    p->slots[i] = at + 1;
    p->used++;
    return true;
}

const char *dir_path(const cli_programs *p, const cli_path_dir *d)
{
    return p->arena.data + d->path;
}

/* PATH's directories into the table, an empty part as ".". */
void split_path(cli_programs *p)
{
    p->path_split = true;
    const char *env = getenv("PATH");
    std::string_view rest(env ? env : default_path);
    size_t n = 1;
    for (char c : rest)
        n += c == ':';
    p->dirs = static_cast<cli_path_dir *>(malloc(n * sizeof *p->dirs));
    if (!p->dirs)
        return;
    for (;;) {
        const size_t end = rest.find(':');
        std::string_view dir(rest.data(), end == std::string_view::npos ? rest.size() : end);
        if (dir.empty())
            dir = ".";
        if (zu_buf_reserve(&p->arena, dir.size() + 1) && p->arena.length < UINT32_MAX - dir.size()) {
            cli_path_dir *d = &p->dirs[p->n_dirs];
            d->path = static_cast<uint32_t>(p->arena.length);
            d->path_len = static_cast<uint32_t>(dir.size());
            d->state = cli_path_dir::unread;
            d->asked = 0;
            zu_buf_append_reserved(&p->arena, dir.data(), dir.size());
            zu_buf_append_reserved(&p->arena, "", 1);
            /* A directory PATH names twice is read once. */
            for (uint32_t k = 0; k < p->n_dirs; k++) {
                if (p->dirs[k].state != cli_path_dir::same_as && p->dirs[k].path_len == d->path_len &&
                    !memcmp(dir_path(p, &p->dirs[k]), dir_path(p, d), d->path_len)) {
                    d->state = cli_path_dir::same_as;
                    d->alias = k;
                    break;
                }
            }
            p->n_dirs++;
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
}

/* Reads the directory's names into the table, once: a directory that is
 * not there holds nothing; one that can't be read is asked name by name,
 * as is one read only in part. */
void read_dir(cli_programs *p, uint32_t i)
{
    cli_path_dir *d = &p->dirs[i];
    zu_dir_ptr dir(opendir(dir_path(p, d)));
    if (!dir) {
        d->state = errno == ENOENT || errno == ENOTDIR ? cli_path_dir::absent : cli_path_dir::ask;
        return;
    }
    d->state = cli_path_dir::ask;
    errno = 0;
    while (const struct dirent *e = readdir(dir.get())) {
        if (!add(p, name_in_dir, i, e->d_name, e->d_type))
            return;
    }
    if (!errno)
        d->state = cli_path_dir::listed;
}

bool is_executable(const char *path)
{
    struct stat st;
    /* With the effective (file-system) identity, not access()'s real one:
     * the user directory's owner's, when the caller has taken it on. */
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode) && cli_owner_may(path, X_OK);
}

/* Whether the directory holds the program `name` to run. */
bool found_in_dir(cli_programs *p, uint32_t i, std::string_view name)
{
    if (p->dirs[i].state == cli_path_dir::same_as)
        i = p->dirs[i].alias;
    cli_path_dir *u = &p->dirs[i];
    const bool ask_now = u->state == cli_path_dir::unread && ++u->asked <= ask_before_read;
    if (u->state == cli_path_dir::unread && !ask_now)
        read_dir(p, i);
    const cli_path_dir *d = &p->dirs[i];
    if (d->state == cli_path_dir::absent)
        return false;
    unsigned char type = DT_UNKNOWN;
    if (d->state == cli_path_dir::listed && !find(p, name_in_dir, i, name, &type))
        return false;
    char path[zu::entry_path_size];
    if (snprintf(path, sizeof path, "%s/%.*s", dir_path(p, d), static_cast<int>(name.size()), name.data()) >=
        static_cast<int>(sizeof path))
        return false;
    /* What the directory says of the name spares a stat where it can. */
    if (type == DT_DIR)
        return false;
    if (type == DT_REG)
        return cli_owner_may(path, X_OK);
    return is_executable(path);
}

/* Whether the file at `name` (a path, with a slash) is there to run: in
 * the table when its directory is one of PATH's, written the same, that a
 * lookup has read already. */
bool path_found(cli_programs *p, std::string_view name)
{
    const size_t slash = name.rfind('/');
    assert(slash != std::string_view::npos);
    const std::string_view dir(name.data(), slash), base(name.data() + slash + 1, name.size() - slash - 1);
    for (uint32_t i = 0; !base.empty() && i < p->n_dirs; i++) {
        const cli_path_dir *d = &p->dirs[i];
        if (d->state == cli_path_dir::listed && std::string_view(dir_path(p, d), d->path_len) == dir)
            return found_in_dir(p, i, base);
    }
    char path[zu::entry_path_size];
    if (snprintf(path, sizeof path, "%.*s", static_cast<int>(name.size()), name.data()) >=
        static_cast<int>(sizeof path))
        return false;
    return is_executable(path);
}

}

bool cli_owner_may(const char *path, int mode)
{
#ifdef SYS_faccessat2
    if (syscall(SYS_faccessat2, AT_FDCWD, path, mode, AT_EACCESS) == 0)
        return true;
    if (errno != ENOSYS)
        return false;
#endif
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    if (mode == F_OK)
        return true;
    /* setfsuid and setfsgid of an id that is no one's change nothing and
     * say the thread's own. */
    const uid_t uid = static_cast<uid_t>(syscall(SYS_setfsuid, static_cast<uid_t>(-1)));
    const gid_t gid = static_cast<gid_t>(syscall(SYS_setfsgid, static_cast<gid_t>(-1)));
    if (uid == 0)
        return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (st.st_uid == uid)
        return (st.st_mode & S_IXUSR) != 0;
    bool member = st.st_gid == gid;
    gid_t groups[zu::identity_groups_max];
    const int n = getgroups(static_cast<int>(sizeof groups / sizeof groups[0]), groups);
    for (int i = 0; i < n && !member; i++)
        member = groups[i] == st.st_gid;
    return (st.st_mode & (member ? S_IXGRP : S_IXOTH)) != 0;
}

void cli_programs_init(cli_programs *p)
{
    zu_buf_init(&p->arena);
    p->slots = nullptr;
    p->slot_count = p->used = 0;
    p->dirs = nullptr;
    p->n_dirs = 0;
    p->path_split = false;
}

void cli_programs_free(cli_programs *p)
{
    zu_buf_free(&p->arena);
    free(p->slots);
    free(p->dirs);
    cli_programs_init(p);
}

bool cli_program_found(cli_programs *p, std::string_view name)
{
    if (!p->path_split)
        split_path(p);
    unsigned char known;
    if (find(p, answer, 0, name, &known))
        return known;
    bool found = false;
    if (name.find('/') != std::string_view::npos) {
        found = path_found(p, name);
    } else {
        for (uint32_t i = 0; i < p->n_dirs && !found; i++)
            found = found_in_dir(p, i, name);
    }
    (void)add(p, answer, 0, name, found);
    return found;
}
