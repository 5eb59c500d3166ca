/* SPDX-License-Identifier: MIT */
#include "provider_posix/desktop_file.h"
#include "provider_posix/dirs.h"
#include "provider_posix/provider.h"

#include "library_api/entry_id.h"
#include "util/buf.h"
#include "util/error.h"
#include "util/fileio.h"
#include "util/hash.h"
#include "util/owned.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


struct buf_owner {
    zu_buf b;
    buf_owner() { zu_buf_init(&b); }
    ~buf_owner() { zu_buf_free(&b); }
};

/* Walks the autostart directories for the first entry path whose hash is
 * wanted. Names beginning with "." count here too. The hash of a directory
 * and its "/" is taken once and carried on over each name. */
bool find_entry(uint64_t wanted, char *path)
{
    zu_dir_list dirs;
    int count = 0;
    zu_get_desktop_dirs(dirs, &count);
    for (int i = 0; i < count; i++) {
        if (!zu_is_dir(dirs[i]))
            continue;
        zu_dir_ptr d(opendir(dirs[i]));
        if (!d)
            continue;
        size_t dir_len = strlen(dirs[i]);
        uint64_t prefix = zu_hash_path_more(zu_hash_path(dirs[i]), "/");
        while (const struct dirent *e = readdir(d.get())) {
            if (!zu_has_desktop_suffix(e->d_name) || dir_len + 1 + strlen(e->d_name) >= zu::entry_path_size)
                continue;
            if (zu_hash_path_more(prefix, e->d_name) == wanted)
                return zu_join_entry_path(path, dirs[i], e->d_name);
        }
    }
    return false;
}

}

int zu_provider_set_enabled(const char *id, int enabled)
{
    if (!id) {
        zu_err_set("null id");
        return 0;
    }
    if (!zu_id_check_src(id, zu::xdg_source)) {
        zu_err_set("unknown entry source (linux provider handles 'xdg' only)");
        return 0;
    }
    uint64_t wanted;
    if (!zu_id_parse(id, zu::xdg_source, &wanted)) {
        zu_err_set("bad id format");
        return 0;
    }
    char path[zu::entry_path_size];
    if (!find_entry(wanted, path)) {
        zu_err_set("xdg: entry no longer exists");
        return 0;
    }

    /* One read serves the decision and the rewrite. An entry that can't be
     * opened counts as not hidden; one that is not a regular file, or whose
     * read fails part-way, is refused either way. */
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    zu_text_ptr text;
    if (fd >= 0) {
        struct stat st;
        char *raw = nullptr;
        int err = 0;
        if (fstat(fd, &st) != 0)
            err = errno;
        else if (!S_ISREG(st.st_mode))
            err = EINVAL;
        else if (!zu_read_fd(fd, &raw))
            err = errno ? errno : EIO;
        close(fd);
        if (err) {
            if (err == ENOMEM)
                zu_err_set("OOM");
            else
                zu_err_set("xdg: read '%s' failed", path);
            return 0;
        }
        text.reset(raw);
    }
    int hidden = text ? zu_desktop_text_is_hidden(text.get()) : 0;
    int want_hidden = !enabled;
    if (hidden == want_hidden)
        return 1;
    if (!text) {
        zu_err_set("xdg: read '%s' failed", path);
        return 0;
    }

    buf_owner out;
    if (!zu_desktop_rewrite(text.get(), want_hidden, &out.b)) {
        zu_err_set("OOM");
        return 0;
    }
    if (!zu_replace_file(path, out.b.data, out.b.length)) {
        zu_err_set("xdg: write '%s' failed (needs admin for system dirs)", path);
        return 0;
    }
    return 1;
}
