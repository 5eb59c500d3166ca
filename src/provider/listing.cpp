/* SPDX-License-Identifier: MIT */
/*
 * The listing: one JSON object per autostart entry file.
 *
 * Each entry file is opened relative to its directory and read once; that
 * one read serves the name, the command and the hidden test. The files are
 * read a batch at a time into one buffer, reused for every batch, and then
 * read through: the work on the texts runs back to back, with its code and
 * data at hand, rather than between each file's system calls. Each
 * object's text is put straight onto the end of the output text: the member
 * names, the id and the state as the constant text they are, the name and
 * the command, any text, written as JSON strings by yyjson in place. The
 * heap holds the output, one batch of files and little more, however many
 * entries there are.
 */
#include "catalogue/catalogue.h"
#include "catalogue/desktop_file.h"
#include "provider/provider.h"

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
 * text, to one writer at a time: writing a string costs no allocation, and
 * its text is in place. */
struct text_block {
    char *data;
    size_t room;
    bool in_use;
};

void *block_malloc(void *ctx, size_t size)
{
    auto *b = static_cast<text_block *>(ctx);
    if (b->in_use || size > b->room)
        return nullptr;
    b->in_use = true;
    return b->data;
}

void *block_realloc(void *ctx, void *ptr, size_t, size_t size)
{
    auto *b = static_cast<text_block *>(ctx);
    return ptr == b->data && size <= b->room ? ptr : nullptr;
}

void block_free(void *ctx, void *ptr)
{
    auto *b = static_cast<text_block *>(ctx);
    if (ptr == b->data)
        b->in_use = false;
}

/* The text of an object between its values, in the order of its members:
 * "id", "source", "name", "command", "enabled". The id is "xdg:" and hex
 * digits, which JSON takes as they are; the name and the command, any text,
 * are written by yyjson. */
constexpr char object_open[] = "{\"id\":\"";
constexpr char after_source_key[] = "\",\"source\":\"";
constexpr char before_name[] = "\",\"name\":";
constexpr char before_command[] = ",\"command\":";
constexpr char before_enabled[] = ",\"enabled\":";
constexpr char enabled_true[] = "true}";
constexpr char enabled_false[] = "false}";

/* A batch: at most this many files, and the buffer read through once it
 * holds this many bytes. */
constexpr size_t batch_entries = 32;
constexpr size_t batch_bytes = 64 * 1024;

/* A file of the batch: where its name and its text are in the buffer. */
struct batched {
    size_t name_at;
    size_t text_at;
    size_t text_length;
    uint64_t hash;
};

struct listing {
    zu_buf out;             /* "[" and the objects so far */
    zu_buf_owner texts;     /* the batch's names and texts, back to back */
    batched batch[batch_entries];
    size_t pending;         /* files in the batch */
    size_t largest;         /* the longest text so far: the room each read is given */
    yyjson_mut_val *string; /* the one string value written by yyjson */
    text_block block;       /* where yyjson writes it */
    yyjson_alc text_alc;
    size_t entries;
};

inline char *put(char *p, const char *text, size_t n)
{
    memcpy(p, text, n);
    return p + n;
}

template <size_t N>
inline char *put(char *p, const char (&text)[N])
{
    return put(p, text, N - 1);
}

/* Writes s, n bytes, as a JSON string at p, which has `room` bytes; the
 * end of it, or NULL when yyjson can't. */
char *put_json_string(listing *l, char *p, size_t room, const char *s, size_t n)
{
    yyjson_mut_set_strn(l->string, s, n);
    l->block = {p, room, false};
    size_t len = 0;
    char *text = yyjson_mut_val_write_opts(l->string, 0, &l->text_alc, &len, nullptr);
    if (!text)
        return nullptr;
    assert(text == p && len < room);
    l->text_alc.free(l->text_alc.ctx, text);
    return p + len;
}

/* Writes a field of the file as a JSON string at p: as it is when it is
 * valid UTF-8, which yyjson checks as it writes, else mended first. */
char *put_field(listing *l, char *p, size_t room, const char *s, size_t n)
{
    if (char *end = put_json_string(l, p, room, s, n))
        return end;
    char mended[zu_utf8_mend_size(zu::name_size)];
    zu_utf8_mend(s, mended, sizeof mended);
    return put_json_string(l, p, room, mended, strlen(mended));
}

/* Appends the entry's object to the output. An entry whose text can't be
 * had is left out. */
void add_entry(listing *l, const char *file_name, const char *text, size_t length, uint64_t hash)
{
    zu_desktop_info info;
    zu_desktop_scan(text, length, file_name, &info);

    /* Room for the separator, the object and, later, the closing
     * bracket. */
    if (!zu_buf_reserve(&l->out, 1 + text_size + 1))
        return;
    char *const start = l->out.data + l->out.length;
    char *const limit = start + 1 + text_size;
    char *p = start;
    if (l->entries)
        *p++ = ',';
    p = put(p, object_open);
    p += zu_id_format(p, zu::xdg_source, hash);
    p = put(p, after_source_key);
    p = put(p, zu::xdg_source, strlen(zu::xdg_source));
    p = put(p, before_name);
    p = put_field(l, p, static_cast<size_t>(limit - p), info.name, info.name_len);
    if (p) {
        p = put(p, before_command);
        p = put_field(l, p, static_cast<size_t>(limit - p), info.command, info.command_len);
    }
    if (!p) {
        *start = '\0';
        return;
    }
    p = put(p, before_enabled);
    p = info.hidden ? put(p, enabled_false) : put(p, enabled_true);
    assert(p < limit);
    *p = '\0';
    l->out.length = static_cast<size_t>(p - l->out.data);
    l->entries++;
}

/* Reads the batch through, and empties it. */
void add_batch(listing *l)
{
    for (size_t i = 0; i < l->pending; i++) {
        const batched &b = l->batch[i];
        add_entry(l, l->texts.b.data + b.name_at, l->texts.b.data + b.text_at, b.text_length, b.hash);
    }
    l->pending = 0;
    l->texts.b.length = 0;
}

/* Reads the candidate's file into the batch, reading the batch through
 * when it is full. A file that can't be read is left out. */
void read_entry(listing *l, const zu_candidate &c)
{
    zu_fd f(zu_entry_open(c.dir->fd, c.name, c.type));
    if (f.fd < 0)
        return;
    /* Room for the name and, in one read, a text as long as the longest
     * so far. */
    const size_t name_length = c.name_len;
    const size_t room = l->largest > zu::read_chunk ? l->largest : zu::read_chunk;
    if (!zu_buf_reserve(&l->texts.b, name_length + 1 + room + 1))
        return;
    const size_t name_at = l->texts.b.length;
    zu_buf_append_reserved(&l->texts.b, c.name, name_length + 1);
    const size_t text_at = l->texts.b.length;
    if (!zu_entry_read_listed(f.fd, &l->texts.b)) {
        l->texts.b.length = name_at;
        l->texts.b.data[name_at] = '\0';
        return;
    }
    const size_t length = l->texts.b.length - text_at;
    if (length > l->largest)
        l->largest = length;
    l->batch[l->pending++] = {name_at, text_at, length, c.hash};
    if (l->pending == batch_entries || l->texts.b.length >= batch_bytes)
        add_batch(l);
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
    /* A batch's worth at once, so the buffer is not copied as it grows;
     * it grows only for a file longer than that. */
    (void)zu_buf_reserve(&l.texts.b, batch_bytes + 2 * zu::read_chunk);
    l.pending = 0;
    l.largest = 0;
    l.entries = 0;
    l.block = {nullptr, 0, false};
    l.text_alc = {block_malloc, block_realloc, block_free, &l.block};
    l.string = yyjson_mut_strn(doc.get(), "", 0);
    if (!l.string || !zu_buf_append(&l.out, "[", 1)) {
        zu_err_set("OOM creating json doc");
        zu_buf_free(&l.out);
        return zu_strdup(empty_listing);
    }

    /* The user directory is read with its owner's rights: a privileged
     * caller lists only what that user could read. No path is joined: the
     * name is all an entry needs besides its hash. */
    zu_walk_scope walk(0);
    zu_candidate c;
    while (zu_walk_next(&walk.w, &c))
        read_entry(&l, c);
    add_batch(&l);
    zu_walk_end(&walk.w);
    if (walk.w.identity_lost) {
        zu_err_set("%s", zu::identity_lost_message);
        zu_buf_free(&l.out);
        return zu_strdup(empty_listing);
    }

    /* add_entry, or the opening bracket's append, kept room for this
     * byte. */
    zu_buf_append_reserved(&l.out, "]", 1);
    return l.out.data;
}
