/* SPDX-License-Identifier: MIT */
/*
 * The listing: one JSON object per autostart entry file.
 *
 * Each entry file is opened relative to its directory and read once, into
 * one buffer reused for every file; that one read serves the name, the
 * command and the hidden test. One object is built once with yyjson, filled
 * anew for every entry, and written by yyjson straight onto the end of the
 * output text, so the heap holds little more than the output itself,
 * however many entries there are, and no text is copied.
 */
#include "provider_posix/catalogue.h"
#include "provider_posix/desktop_file.h"
#include "provider_posix/provider.h"

#include "util/entry_id.h"
#include "util/buf.h"
#include "util/error.h"
#include "util/fileio.h"
#include "util/owned.h"
#include "util/utf8.h"

#include <cassert>
#include <cstring>
#include <yyjson.h>

namespace {

constexpr const char *empty_listing = "[]";

/* Room for one object's written text. The writer asks for six bytes per
 * string byte (each could become a \u00XX escape), and the longest name
 * (511 bytes of a file name, each invalid byte mended to three) and command
 * take under 10 KiB at that rate. */
constexpr size_t text_size = 16 * 1024;

/* A yyjson allocator that hands out one block, the free end of the output
 * text, to one writer at a time: writing an object costs no allocation,
 * and its text is in place. */
struct text_block {
    char *data;
    bool in_use;
};

void *block_malloc(void *ctx, size_t size)
{
    auto *b = static_cast<text_block *>(ctx);
    if (b->in_use || size > text_size)
        return nullptr;
    b->in_use = true;
    return b->data;
}

void *block_realloc(void *ctx, void *ptr, size_t, size_t size)
{
    auto *b = static_cast<text_block *>(ctx);
    return ptr == b->data && size <= text_size ? ptr : nullptr;
}

void block_free(void *ctx, void *ptr)
{
    auto *b = static_cast<text_block *>(ctx);
    if (ptr == b->data)
        b->in_use = false;
}

/* One object, built once and filled anew for every entry: its values refer
 * to the entry's strings, which live until the object is written. */
struct entry_object {
    yyjson_mut_val *obj;
    yyjson_mut_val *id;
    yyjson_mut_val *name;
    yyjson_mut_val *command;
    yyjson_mut_val *enabled;
};

struct listing {
    zu_buf out;         /* "[" and the objects so far */
    zu_buf file;        /* the entry file being read */
    entry_object entry;
    text_block block;   /* where the next object's text goes */
    yyjson_alc text_alc;
    size_t entries;
};

yyjson_mut_val *add_member(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, yyjson_mut_val *val)
{
    yyjson_mut_val *k = yyjson_mut_str(doc, key);
    return k && val && yyjson_mut_obj_add(obj, k, val) ? val : nullptr;
}

/* The members in their order: "id", "source", "name", "command",
 * "enabled". */
bool build_object(yyjson_mut_doc *doc, entry_object *e)
{
    e->obj = yyjson_mut_obj(doc);
    if (!e->obj)
        return false;
    e->id = add_member(doc, e->obj, "id", yyjson_mut_strn(doc, "", 0));
    yyjson_mut_val *source = add_member(doc, e->obj, "source", yyjson_mut_str(doc, zu::xdg_source));
    e->name = add_member(doc, e->obj, "name", yyjson_mut_strn(doc, "", 0));
    e->command = add_member(doc, e->obj, "command", yyjson_mut_strn(doc, "", 0));
    e->enabled = add_member(doc, e->obj, "enabled", yyjson_mut_bool(doc, true));
    return e->id && source && e->name && e->command && e->enabled;
}

/* Fills the object with the entry and appends its text. An entry whose
 * text can't be had is left out. */
void add_entry(listing *l, const char *file_name, uint64_t hash)
{
    zu_desktop_info info;
    zu_desktop_scan(l->file.data, l->file.length, file_name, &info);

    char id[zu::id_size];
    zu_id_format(id, zu::xdg_source, hash);
    char name[zu_utf8_mend_size(zu::name_size)];
    char command[zu_utf8_mend_size(zu::command_size)];
    zu_utf8_mend(info.name, name, sizeof name);
    zu_utf8_mend(info.command, command, sizeof command);

    yyjson_mut_set_strn(l->entry.id, id, strlen(id));
    yyjson_mut_set_strn(l->entry.name, name, strlen(name));
    yyjson_mut_set_strn(l->entry.command, command, strlen(command));
    yyjson_mut_set_bool(l->entry.enabled, !info.hidden);

    /* Room for the separator, the object and, later, the closing
     * bracket; the object is written after the separator's place. */
    if (!zu_buf_reserve(&l->out, 1 + text_size + 1))
        return;
    const size_t sep = l->entries ? 1 : 0;
    l->block.data = l->out.data + l->out.length + sep;
    size_t len = 0;
    char *text = yyjson_mut_val_write_opts(l->entry.obj, 0, &l->text_alc, &len, nullptr);
    if (!text) {
        l->out.data[l->out.length] = '\0';
        return;
    }
    assert(text == l->block.data && sep + len < l->out.capacity - l->out.length);
    if (sep)
        l->out.data[l->out.length] = ',';
    l->out.length += sep + len;
    l->out.data[l->out.length] = '\0';
    l->entries++;
    l->text_alc.free(l->text_alc.ctx, text);
}

}

char *zu_provider_collect(void)
{
    zu_json_mut_doc_ptr doc(yyjson_mut_doc_new(nullptr));
    if (!doc) {
        zu_err_set("OOM creating json doc");
        return zu_strdup(empty_listing);
    }
    listing l;
    zu_buf_init(&l.out);
    zu_buf_init(&l.file);
    l.entries = 0;
    l.block = {nullptr, false};
    l.text_alc = {block_malloc, block_realloc, block_free, &l.block};
    if (!build_object(doc.get(), &l.entry) || !zu_buf_append(&l.out, "[", 1)) {
        zu_err_set("OOM creating json doc");
        zu_buf_free(&l.out);
        return zu_strdup(empty_listing);
    }

    /* The user directory is read with its owner's rights: a privileged
     * caller lists only what that user could read. No path is joined: the
     * name is all an entry needs besides its hash. */
    zu_walk_scope walk(0);
    zu_candidate c;
    while (zu_walk_next(&walk.w, &c)) {
        zu_fd f(zu_entry_open(c.dir->fd, c.name, c.type));
        if (f.fd >= 0 && zu_entry_read_listed(f.fd, &l.file))
            add_entry(&l, c.name, c.hash);
    }
    zu_buf_free(&l.file);

    /* add_entry, or the opening bracket's append, kept room for this
     * byte. */
    zu_buf_append_reserved(&l.out, "]", 1);
    return l.out.data;
}
