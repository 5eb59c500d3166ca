/* SPDX-License-Identifier: MIT */
#include "model/records.h"

#include "util/utf8.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

/* Ill-formed UTF-8 up to this long is mended in buffers of the stack;
 * longer (an Exec line may be) in blocks of the heap. */
constexpr size_t string_max = 4095;

/* Writes s as a JSON string, as yyjson writes one, whole; ill-formed
 * UTF-8 shown as U+FFFD. */
bool put_string(cli_records *r, std::string_view s)
{
    const size_t n = s.size();
    char in_buf[string_max + 1], mended_buf[zu_utf8_mend_size(string_max)];
    std::unique_ptr<char, zu_free_deleter> in_heap, mended_heap;
    const char *text = s.data();
    size_t len = n;
    if (!zu_utf8_valid(s.data(), n)) {
        char *in = in_buf, *mended = mended_buf;
        size_t mended_size = sizeof mended_buf;
        if (n > string_max) {
            mended_size = zu_utf8_mend_size(n);
            in_heap.reset(static_cast<char *>(malloc(n + 1)));
            mended_heap.reset(static_cast<char *>(malloc(mended_size)));
            in = in_heap.get();
            mended = mended_heap.get();
            if (!in || !mended)
                return false;
        }
        memcpy(in, s.data(), n);
        in[n] = '\0';
        zu_utf8_mend(in, mended, mended_size);
        text = mended;
        len = strlen(mended);
    }
    yyjson_mut_set_strn(r->string, text, len);
    size_t written = 0;
    char *json = yyjson_mut_val_write(r->string, 0, &written);
    if (!json)
        return false;
    (void)fwrite(json, 1, written, r->out);
    free(json);
    return true;
}

/* The start of a member: its indentation and its key. */
void put_key(cli_records *r, const char *key, bool first)
{
    if (!first)
        fputc(',', r->out);
    fputs(r->pretty ? "\n    \"" : "\"", r->out);
    fputs(key, r->out);
    fputs(r->pretty ? "\": " : "\":", r->out);
}

bool put_string_member(cli_records *r, const char *key, std::string_view s, bool first = false)
{
    put_key(r, key, first);
    return put_string(r, s);
}

void put_word_member(cli_records *r, const char *key, const char *word)
{
    put_key(r, key, false);
    fputs(word, r->out);
}

/* "written_by": {"kind": ..., "app": ..., "installed": true, false or
 * null}, for an entry that an app's sandbox wrote. */
bool put_written_by(cli_records *r, const cli_entries *l, const cli_entry *e)
{
    put_key(r, "written_by", false);
    fputc('{', r->out);
    const char *in = r->pretty ? "\n      \"" : "\"";
    const char *is = r->pretty ? "\": " : "\":";
    fprintf(r->out, "%skind%s\"%s\",%sapp%s", in, is, cli_writer_name(e->writer), in, is);
    if (!put_string(r, cli_text_of(l, e->app)))
        return false;
    fprintf(r->out, ",%sinstalled%s%s", in, is,
            e->installed == cli_installed_yes  ? "true"
            : e->installed == cli_installed_no ? "false"
                                               : "null");
    fputs(r->pretty ? "\n    }" : "}", r->out);
    return true;
}

}

bool cli_records_begin(cli_records *r, FILE *out, bool pretty)
{
    r->out = out;
    r->pretty = pretty;
    r->count = 0;
    r->doc.reset(yyjson_mut_doc_new(nullptr));
    r->string = r->doc ? yyjson_mut_strn(r->doc.get(), "", 0) : nullptr;
    if (r->string)
        yyjson_mut_doc_set_root(r->doc.get(), r->string);
    return r->string != nullptr;
}

bool cli_records_add(cli_records *r, const cli_entries *l, const cli_entry *e)
{
    FILE *out = r->out;
    fputs(r->count ? "," : "[", out);
    if (r->pretty)
        fputs("\n  ", out);
    fputc('{', out);
    r->count++;
    char id[zu::id_size], path[zu::entry_path_size];
    cli_entry_path(l, e, path);
    bool ok = put_string_member(r, "id", cli_entry_id(e, id), true) &&
              put_string_member(r, "source", zu::xdg_source) &&
              put_string_member(r, "name", cli_text_of(l, e->name)) &&
              put_string_member(r, "command", cli_text_of(l, e->command));
    if (!ok)
        return false;
    put_word_member(r, "enabled", e->enabled ? "true" : "false");
    ok = put_string_member(r, "scope", cli_scope_name(e->scope)) && put_string_member(r, "path", path);
    if (!ok)
        return false;
    if (const cli_entry *u = cli_overrider(l, e)) {
        cli_entry_path(l, u, path);
        if (!put_string_member(r, "overridden_by", path))
            return false;
    } else {
        put_word_member(r, "overridden_by", "null");
    }
    cli_decision d;
    (void)cli_entry_decision(l, e, &d);
    put_word_member(r, "starts", d.starts == cli_starts_depends ? "null" : d.starts == cli_starts_yes ? "true" : "false");
    put_key(r, "why", false);
    fputc('[', out);
    for (size_t i = 0; i < d.count; i++) {
        if (i)
            fputc(',', out);
        if (r->pretty)
            fputs("\n      ", out);
        if (!put_string(r, d.reasons[i].text))
            return false;
    }
    if (r->pretty && d.count)
        fputs("\n    ", out);
    fputc(']', out);
    if (!put_string_member(r, "exec", cli_entry_exec(l, e)))
        return false;
    if (e->writer != cli_writer_none && !put_written_by(r, l, e))
        return false;
    fputs(r->pretty ? "\n  }" : "}", out);
    return true;
}

void cli_records_end(cli_records *r)
{
    if (!r->count)
        fputc('[', r->out);
    else if (r->pretty)
        fputc('\n', r->out);
    fputs("]\n", r->out);
}
