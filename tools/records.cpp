/* SPDX-License-Identifier: MIT */
#include "records.h"

#include "term_text.h"

#include "util/utf8.h"

#include <cstring>
#include <string_view>

namespace {

/* A string member, ill-formed UTF-8 shown as U+FFFD as the library shows
 * it, so that every record is valid JSON. */
yyjson_mut_val *text(yyjson_mut_doc *doc, std::string_view s)
{
    // U+FFFD takes three bytes, so input held to a third of the room still fits when every byte is
    // replaced: with a room of 300, in holds 99 bytes and a NUL, and 99 * 3 = 297.
    constexpr size_t room = zu_utf8_mend_size(cli_reason_size > cli_path_size ? cli_reason_size : cli_path_size);
    char in[room / 3], out[room];
    // A longer string is cut by bytes, perhaps inside a character, so the cut comes before the
    // mending.
    const size_t n = s.size() < sizeof in - 1 ? s.size() : sizeof in - 1;
    memcpy(in, s.data(), n);
    in[n] = '\0';
    zu_utf8_mend(in, out, sizeof out);
    // out is on the stack, so the document must take its own copy.
    return yyjson_mut_strcpy(doc, out);
}

bool put(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, yyjson_mut_val *v)
{
    // A nullptr value is a failed allocation further in; testing it here lets calls be nested and
    // chained. The key is not copied and must outlive the document, as a literal does.
    return v && yyjson_mut_obj_add(obj, yyjson_mut_str(doc, key), v);
}

yyjson_mut_val *path_or_null(yyjson_mut_doc *doc, const char *path)
{
    return *path ? text(doc, path) : yyjson_mut_null(doc);
}

}

bool cli_records_init(cli_records *r)
{
    r->doc.reset(yyjson_mut_doc_new(nullptr));
    r->array = r->doc ? yyjson_mut_arr(r->doc.get()) : nullptr;
    // One test covers both failures, as the array is nullptr too when there is no document.
    if (!r->array)
        return false;
    yyjson_mut_doc_set_root(r->doc.get(), r->array);
    return true;
}

bool cli_records_add(cli_records *r, const cli_entry *e, const cli_decision *d)
{
    yyjson_mut_doc *doc = r->doc.get();
    yyjson_mut_val *obj = yyjson_mut_obj(doc);
    yyjson_mut_val *why = yyjson_mut_arr(doc);
    // The record joins the array before it has members, so after a false return the array can hold
    // an incomplete one.
    if (!obj || !why || !yyjson_mut_arr_append(r->array, obj))
        return false;
    for (size_t i = 0; i < d->count; i++) {
        if (!yyjson_mut_arr_append(why, text(doc, d->reasons[i].text)))
            return false;
    }
    yyjson_mut_val *starts =
        d->starts == cli_starts_depends ? yyjson_mut_null(doc) : yyjson_mut_bool(doc, d->starts == cli_starts_yes);
    // Members are written in the order added here, and the chain stops at the first failure. The
    // scope name is kept by pointer, not copied.
    return put(doc, obj, "id", text(doc, e->id)) && put(doc, obj, "source", text(doc, e->source)) &&
           put(doc, obj, "name", text(doc, e->name)) && put(doc, obj, "command", text(doc, e->command)) &&
           put(doc, obj, "enabled", yyjson_mut_bool(doc, e->enabled)) &&
           put(doc, obj, "scope", yyjson_mut_str(doc, cli_scope_name(e->scope))) &&
           put(doc, obj, "path", path_or_null(doc, e->path)) &&
           put(doc, obj, "overridden_by", path_or_null(doc, e->overridden_by ? e->overridden_by->path : "")) &&
           put(doc, obj, "starts", starts) && put(doc, obj, "why", why);
}

bool cli_records_write(const cli_records *r, FILE *out, bool pretty)
{
    zu_text_ptr json(yyjson_mut_write(r->doc.get(), pretty ? YYJSON_WRITE_PRETTY_TWO_SPACES : 0, nullptr));
    if (!json) {
        cli_say(stderr, "the records could not be written as JSON");
        return false;
    }
    // True means that the JSON text was made, not that it reached out; stream errors are left to
    // the caller.
    fputs(json.get(), out);
    fputc('\n', out);
    return true;
}
