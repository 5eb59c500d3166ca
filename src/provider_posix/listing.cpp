#include "provider_posix/desktop_file.h"
#include "provider_posix/dirs.h"
#include "provider_posix/provider.h"

#include "library_api/entry_id.h"
#include "util/error.h"
#include "util/fileio.h"
#include "util/hash.h"
#include "util/utf8.h"

#include "util/owned.h"
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <yyjson.h>

namespace {

constexpr const char *empty_listing = "[]";


/* Whether the directory entry is an autostart entry file to list; fills
 * path with its joined path. */
bool qualifies(const char *dir, const char *name, char *path)
{
    if (!zu_has_desktop_suffix(name) || name[0] == '.')
        return false;
    if (!zu_join_entry_path(path, dir, name))
        return false;
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void add_entry(yyjson_mut_doc *doc, yyjson_mut_val *root, const char *path, const char *text)
{
    zu_desktop_info info;
    zu_desktop_scan(text, path, &info);

    char id[zu::id_size];
    zu_id_format(id, zu::xdg_source, zu_hash_path(path));
    int hidden = zu_desktop_is_hidden(path);

    yyjson_mut_val *obj = yyjson_mut_obj(doc);
    if (!obj)
        return;
    char name[zu_utf8_mend_size(zu::name_size)];
    char command[zu_utf8_mend_size(zu::command_size)];
    yyjson_mut_obj_add_strcpy(doc, obj, "id", id);
    yyjson_mut_obj_add_strcpy(doc, obj, "source", zu::xdg_source);
    yyjson_mut_obj_add_strcpy(doc, obj, "name", zu_utf8_mend(info.name, name, sizeof name));
    yyjson_mut_obj_add_strcpy(doc, obj, "command", zu_utf8_mend(info.command, command, sizeof command));
    yyjson_mut_obj_add_bool(doc, obj, "enabled", !hidden);
    yyjson_mut_arr_append(root, obj);
}

void add_directory(yyjson_mut_doc *doc, yyjson_mut_val *root, const char *dir)
{
    if (!zu_is_dir(dir))
        return;
    zu_dir_ptr d(opendir(dir));
    if (!d)
        return;
    char path[zu::entry_path_size];
    while (const struct dirent *e = readdir(d.get())) {
        if (!qualifies(dir, e->d_name, path))
            continue;
        char *text = nullptr;
        if (!zu_read_file(path, &text))
            continue;
        zu_text_ptr owned(text);
        add_entry(doc, root, path, text);
    }
}

}

char *zu_provider_collect(void)
{
    std::unique_ptr<yyjson_mut_doc, decltype(&yyjson_mut_doc_free)> doc(yyjson_mut_doc_new(nullptr),
                                                                        yyjson_mut_doc_free);
    if (!doc) {
        zu_err_set("OOM creating json doc");
        return zu_strdup(empty_listing);
    }
    yyjson_mut_val *root = yyjson_mut_arr(doc.get());
    if (root) {
        yyjson_mut_doc_set_root(doc.get(), root);
        zu_dir_list dirs;
        int count = 0;
        zu_get_desktop_dirs(dirs, &count);
        for (int i = 0; i < count; i++)
            add_directory(doc.get(), root, dirs[i]);
    }
    char *text = yyjson_mut_write_opts(doc.get(), 0, nullptr, nullptr, nullptr);
    return text ? text : zu_strdup(empty_listing);
}
