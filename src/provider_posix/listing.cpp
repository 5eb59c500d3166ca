/*
 * The listing: one JSON object per autostart entry file.
 *
 * Each entry file is opened relative to its directory and read once, into
 * one buffer reused for every file; that one read serves the name, the
 * command and the hidden test. Each object is built and written by yyjson in
 * one small fixed arena and appended to the output text, so the heap holds
 * little more than the output itself, however many entries there are.
 */
#include "provider_posix/desktop_file.h"
#include "provider_posix/dirs.h"
#include "provider_posix/provider.h"

#include "library_api/entry_id.h"
#include "util/buf.h"
#include "util/error.h"
#include "util/fileio.h"
#include "util/hash.h"
#include "util/owned.h"
#include "util/utf8.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <yyjson.h>

namespace {

constexpr const char *empty_listing = "[]";

/* The arena for one object: its document and its written text (the longest
 * name, every byte escaped as \u00XX, fits several times over). */
constexpr size_t arena_size = 32 * 1024;

struct listing {
    zu_buf out;         /* "[" and the objects so far */
    zu_buf file;        /* the entry file being read */
    char *arena;        /* arena_size bytes */
    size_t entries;
};

/* Opens the directory entry when it is an autostart entry file to list. The
 * directory's own type information spares a stat for plain files; links and
 * unknown types are stat'ed, following links. */
int open_entry(int dir_fd, const struct dirent *e)
{
    const char *name = e->d_name;
    if (!zu_has_desktop_suffix(name) || name[0] == '.')
        return -1;
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (e->d_type == DT_REG) {
        flags |= O_NOFOLLOW;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dir_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            return -1;
    } else {
        return -1;
    }
    return openat(dir_fd, name, flags);
}

/* Builds the entry's object in the arena and appends its text. An entry
 * whose object can't be had is left out. */
void add_entry(listing *l, const char *path, uint64_t hash)
{
    zu_desktop_info info;
    zu_desktop_scan(l->file.data, path, &info);

    char id[zu::id_size];
    zu_id_format(id, zu::xdg_source, hash);
    char name[zu_utf8_mend_size(zu::name_size)];
    char command[zu_utf8_mend_size(zu::command_size)];

    /* The object's strings live in this frame until it is written, so the
     * document refers to them rather than copying them. */
    yyjson_alc alc;
    yyjson_alc_pool_init(&alc, l->arena, arena_size);
    yyjson_mut_doc *doc = yyjson_mut_doc_new(&alc);
    yyjson_mut_val *obj = doc ? yyjson_mut_obj(doc) : nullptr;
    if (!obj)
        return;
    yyjson_mut_obj_add_str(doc, obj, "id", id);
    yyjson_mut_obj_add_str(doc, obj, "source", zu::xdg_source);
    yyjson_mut_obj_add_str(doc, obj, "name", zu_utf8_mend(info.name, name, sizeof name));
    yyjson_mut_obj_add_str(doc, obj, "command", zu_utf8_mend(info.command, command, sizeof command));
    yyjson_mut_obj_add_bool(doc, obj, "enabled", !info.hidden);

    size_t len = 0;
    const char *text = yyjson_mut_val_write_opts(obj, 0, &alc, &len, nullptr);
    if (!text)
        return;
    /* Room for the separator now and the closing bracket later. */
    if (!zu_buf_reserve(&l->out, len + 2))
        return;
    if (l->entries++)
        zu_buf_append(&l->out, ",", 1);
    zu_buf_append(&l->out, text, len);
}

void add_directory(listing *l, const char *dir)
{
    if (!zu_is_dir(dir))
        return;
    zu_dir_ptr d(opendir(dir));
    if (!d)
        return;
    int dir_fd = dirfd(d.get());
    uint64_t prefix = zu_hash_path_more(zu_hash_path(dir), "/");
    char path[zu::entry_path_size];
    while (const struct dirent *e = readdir(d.get())) {
        if (!zu_join_entry_path(path, dir, e->d_name))
            continue;
        zu_fd f(open_entry(dir_fd, e));
        if (f.fd < 0 || !zu_read_fd_buf(f.fd, &l->file))
            continue;
        add_entry(l, path, zu_hash_path_more(prefix, e->d_name));
    }
}

}

char *zu_provider_collect(void)
{
    listing l;
    zu_buf_init(&l.out);
    zu_buf_init(&l.file);
    l.entries = 0;
    zu_text_ptr arena(static_cast<char *>(malloc(arena_size)));
    l.arena = arena.get();
    if (!l.arena || !zu_buf_append(&l.out, "[", 1)) {
        zu_buf_free(&l.out);
        zu_err_set("OOM creating json doc");
        return zu_strdup(empty_listing);
    }

    zu_dir_list dirs;
    int count = 0;
    zu_get_desktop_dirs(dirs, &count);
    for (int i = 0; i < count; i++)
        add_directory(&l, dirs[i]);
    zu_buf_free(&l.file);

    /* add_entry kept room for this byte. */
    zu_buf_append(&l.out, "]", 1);
    return l.out.data;
}
