/* SPDX-License-Identifier: MIT */
#include "floor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Growable byte buffer behind the listing's output. length counts the bytes in use and capacity
// the bytes allocated; the text has no terminator, so length alone marks its end.
struct out_text {
    char *data;
    size_t length, capacity;
};

void out_append(out_text *o, const char *p, size_t n)
{
    // Grows to the larger of double the capacity and the exact need. With length 90 and capacity
    // 100, appending 20 bytes gives 200, while appending 150 gives 240.
    if (o->length + n > o->capacity) {
        size_t cap = o->capacity * 2 > o->length + n ? o->capacity * 2 : o->length + n;
        o->data = static_cast<char *>(realloc(o->data, cap));
        if (!o->data)
            abort();
        o->capacity = cap;
    }
    memcpy(o->data + o->length, p, n);
    o->length += n;
}

/* One file: open relative to the directory, read it, close. A read that
 * returns fewer bytes than asked ends a regular file, as it does for the
 * listing (which shows each file as one snapshot): one read for a file
 * that fits. With `whole`, read until read returns 0, as a switch must.
 * Returns the bytes read, or -1. */
ssize_t floor_read(int dir_fd, const char *name, char *buf, bool whole = false)
{
    int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t total = 0, n;
    while ((n = read(fd, buf, floor_buffer_size)) > 0) {
        total += n;
        if (!whole && static_cast<size_t>(n) < floor_buffer_size)
            break;
    }
    close(fd);
    // n is negative only when read itself failed, so an error partway discards the count of the
    // bytes already read.
    return n < 0 ? -1 : total;
}

void floor_list_dir(const char *dir, char *buf, size_t per_entry, out_text *out, int *entries)
{
    DIR *d = opendir(dir);
    if (!d)
        return;
    int dir_fd = dirfd(d);
    while (const struct dirent *e = readdir(d)) {
        if (!floor_is_entry_name(e->d_name))
            continue;
        // Regular files skip the extra stat. A link, or a file system that gives no type, needs
        // fstatat, which follows links with flags 0: a link to a regular file is listed, a
        // dangling one is not.
        if (e->d_type != DT_REG) {
            struct stat st;
            if ((e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) ||
                fstatat(dir_fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        ssize_t n = floor_read(dir_fd, e->d_name, buf);
        if (n < 0)
            continue;
        // The count runs across all directories, so the comma also separates the last entry of one
        // directory from the first of the next.
        if ((*entries)++)
            out_append(out, ",", 1);
        out_append(out, buf, per_entry < static_cast<size_t>(n) ? per_entry : static_cast<size_t>(n));
    }
    closedir(d);
}

}

bool floor_is_entry_name(const char *name)
{
    // The length test keeps name + n - 8 inside the string. A file called just ".desktop" passes
    // it but fails on the leading dot.
    size_t n = strlen(name);
    return n >= 8 && memcmp(name + n - 8, ".desktop", 8) == 0 && name[0] != '.';
}

size_t floor_list(const std::vector<std::string> &dirs, char *buf, size_t per_entry, size_t expected,
                  int *entries)
{
    out_text out{static_cast<char *>(malloc(expected)), 0, expected};
    if (!out.data)
        abort();
    *entries = 0;
    out_append(&out, "[", 1);
    for (const std::string &dir : dirs)
        floor_list_dir(dir.c_str(), buf, per_entry, &out, entries);
    out_append(&out, "]", 1);
    // The buffer is freed without being read, so these two calls keep the compiler from dropping
    // the copies being measured.
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
    size_t len = out.length;
    free(out.data);
    return len;
}

namespace {

/* The read and the safe write of `name`, found in the open directory. */
bool rewrite(int dir_fd, const std::string &dir, const std::string &name, char *buf, size_t *written)
{
    // Lies in the entry's own directory, so the rename stays within one file system.
    static const char tmp_name[] = ".bolvi-bench-switch.tmp";
    ssize_t n = floor_read(dir_fd, name.c_str(), buf, true);
    if (n < 0)
        return false;
    bool ok = false;
    int fd = openat(dir_fd, tmp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ok = write(fd, buf, static_cast<size_t>(n)) == n;
        // ok stands on the right so that fsync and close run even after a short write; the rename
        // then needs all three to have succeeded.
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
        ok = ok && renameat(dir_fd, tmp_name, dir_fd, name.c_str()) == 0;
        if (!ok)
            unlinkat(dir_fd, tmp_name, 0);
    }
    // Syncing the directory makes the rename itself durable. If this fails the result is false,
    // although the entry has already been replaced.
    if (ok) {
        int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dfd >= 0 && fsync(dfd) == 0;
        if (dfd >= 0)
            close(dfd);
    }
    *written = static_cast<size_t>(n);
    return ok;
}

}

bool floor_switch(const std::string &dir, const std::string &name, char *buf, size_t *written)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (const struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, name.c_str()) == 0) {
            found = true;
            break;
        }
    }
    // d stays open until rewrite is done, because its descriptor is what the file calls are
    // relative to.
    bool ok = found && rewrite(dirfd(d), dir, name, buf, written);
    closedir(d);
    return ok;
}

bool floor_switch_whole_walk(const std::vector<std::string> &dirs, const std::string &dir, const std::string &name,
                             char *buf, size_t *written)
{
    uint64_t sum = 0;
    DIR *target = nullptr;
    bool found = false;
    for (const std::string &d : dirs) {
        DIR *walk = opendir(d.c_str());
        if (!walk)
            continue;
        // Only the first directory equal to dir counts as the target, so a repeated path cannot
        // replace the handle already held.
        const bool in_target = !target && d == dir;
        uint64_t dir_hash = 0xcbf29ce484222325ULL;
        for (unsigned char c : d)
            dir_hash = (dir_hash ^ c) * 0x100000001b3ULL;
        while (const struct dirent *e = readdir(walk)) {
            if (!floor_is_entry_name(e->d_name))
                continue;
            // Continues from the directory's hash with the slash, so h covers "dir/name" without
            // hashing the directory again for each entry.
            uint64_t h = (dir_hash ^ '/') * 0x100000001b3ULL;
            for (const unsigned char *p = reinterpret_cast<const unsigned char *>(e->d_name); *p; p++)
                h = (h ^ *p) * 0x100000001b3ULL;
            sum += h;
            // Finding the name does not end the loop, as the walk has to reach the end of each
            // directory.
            found = found || (in_target && strcmp(e->d_name, name.c_str()) == 0);
        }
        if (in_target)
            target = walk;
        else
            closedir(walk);
    }
    // Makes the sum count as used, so the hashing is not optimised away.
    benchmark::DoNotOptimize(sum);
    bool ok = target && found && rewrite(dirfd(target), dir, name, buf, written);
    if (target)
        closedir(target);
    return ok;
}
