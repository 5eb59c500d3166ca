/* SPDX-License-Identifier: MIT */
#include "model/records.h"

#include "model/entry_units.h"

#include "util/utf8.h"

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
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
    // Both stack buffers are sized for string_max bytes of input: in_buf with one more for the
    // NUL, mended_buf for what zu_utf8_mend_size allows for the mended text. A string of 4095
    // bytes still fits here; one of 4096 goes to the heap.
    char in_buf[string_max + 1], mended_buf[zu_utf8_mend_size(string_max)];
    std::unique_ptr<char, zu_free_deleter> in_heap, mended_heap;
    const char *text = s.data();
    size_t len = n;
    // Well-formed text is handed on from the caller's own bytes with its length, so s needs no NUL
    // after it and nothing is copied.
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
        // zu_utf8_mend is given no length for its input, so the bytes are first copied and closed
        // with a NUL, which a string_view does not promise.
        memcpy(in, s.data(), n);
        in[n] = '\0';
        zu_utf8_mend(in, mended, mended_size);
        text = mended;
        len = strlen(mended);
    }
    // The one value r->string is set anew for each string, which spares a document per string.
    // yyjson keeps the pointer and does not copy the text, so the buffers above must live until
    // the value is written, and the value must not be written again after this returns without
    // being set first.
    yyjson_mut_set_strn(r->string, text, len);
    size_t written = 0;
    // Writing the value alone gives the quotes and the escapes. The result is a block from malloc,
    // as no allocator was given, so it is ours to free; null means it could not be made.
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
    // The comma belongs to the member that follows it, so the first member of a record has to say
    // that it is first.
    if (!first)
        fputc(',', r->out);
    // The key goes out as it stands, with no escaping, so it must be plain text that needs none.
    fputs(r->pretty ? "\n    \"" : "\"", r->out);
    fputs(key, r->out);
    fputs(r->pretty ? "\": " : "\":", r->out);
}

bool put_string_member(cli_records *r, const char *key, std::string_view s, bool first = false)
{
    put_key(r, key, first);
    return put_string(r, s);
}

// The word is written bare, without quotes, for the JSON literals true, false and null; text from
// an entry must go through put_string instead.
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
    // in opens a key and is closes it, each carrying its quote mark, so that one format serves
    // both layouts: "%skind%s" gives "kind": in the compact one, and the same on a line of its
    // own, six spaces in, when pretty.
    const char *in = r->pretty ? "\n      \"" : "\"";
    const char *is = r->pretty ? "\": " : "\":";
    fprintf(r->out, "%skind%s\"%s\",%sapp%s", in, is, cli_writer_name(e->writer), in, is);
    if (!put_string(r, cli_text_of(l, e->app)))
        return false;
    // Any value other than yes and no comes out as null, so a reader can tell "not known" from
    // "not installed".
    fprintf(r->out, ",%sinstalled%s%s", in, is,
            e->installed == cli_installed_yes  ? "true"
            : e->installed == cli_installed_no ? "false"
                                               : "null");
    fputs(r->pretty ? "\n    }" : "}", r->out);
    return true;
}

/* A ';' list of names as a JSON array of strings. */
bool put_names(cli_records *r, std::string_view names)
{
    fputc('[', r->out);
    bool first = true;
    // A ';' at the end adds no empty name: "A;B;" gives ["A","B"], because nothing is left after
    // the second cut and the loop ends. An empty part in the middle is kept, so "A;;B" gives three
    // strings, and an empty list gives [].
    while (!names.empty()) {
        const size_t end = names.find(';');
        const std::string_view one(names.data(), end == std::string_view::npos ? names.size() : end);
        if (!first)
            fputs(r->pretty ? ", " : ",", r->out);
        first = false;
        if (!put_string(r, one))
            return false;
        if (end == std::string_view::npos)
            break;
        names.remove_prefix(end + 1);
    }
    fputc(']', r->out);
    return true;
}

/* "switched_for": {"off": [...], "on": [...]}, the desktops its file
 * switches it off for and those it names as the only ones on; null when
 * it switches it for none. */
bool put_switched_for(cli_records *r, const cli_entries *l, const cli_entry *e)
{
    put_key(r, "switched_for", false);
    // switched_off alone decides on null: switched_on is not looked at unless switched_off is set.
    if (e->switched_off.at == cli_none) {
        fputs("null", r->out);
        return true;
    }
    fputs(r->pretty ? "{\n      \"off\": " : "{\"off\":", r->out);
    if (!put_names(r, cli_text_of(l, e->switched_off)))
        return false;
    fputs(r->pretty ? ",\n      \"on\": " : ",\"on\":", r->out);
    if (!put_names(r, cli_text_of(l, e->switched_on)))
        return false;
    fputs(r->pretty ? "\n    }" : "}", r->out);
    return true;
}

// null stands for "it depends", so a reader must not take it for false. The same three words serve
// for whether a starter honours a key.
const char *starts_word(cli_starts s)
{
    return s == cli_starts_depends ? "null" : s == cli_starts_yes ? "true" : "false";
}

/* The whole number of seconds of a delay's value; false when it is none. */
bool seconds_of(std::string_view v, unsigned long *out)
{
    // Blanks and tabs around the number are dropped; one inside it fails the digit test below.
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    // Nine digits at most, so the largest value is 999999999, which fits an unsigned long even
    // where that has 32 bits, and the sum below can't overflow. Leading zeros count towards the
    // nine.
    if (v.empty() || v.size() > 9)
        return false;
    unsigned long n = 0;
    // Only digits pass, so "+5", "1.5" and "5s" are refused; "042" goes 0, 4, 42. out is not
    // touched unless the whole value has been read.
    for (char c : v) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    *out = n;
    return true;
}

/* "delay": {"seconds": N, "key": ..., "honoured": ...}, or "phase":
 * {"value": ..., "key": ..., "honoured": ...}, for the starter; null when
 * the file has no such key. */
bool put_timing(cli_records *r, const cli_entries *l, const cli_entry *e, cli_timing_kind kind,
                cli_starter_id starter)
{
    const bool delay = kind == cli_timing_delay;
    put_key(r, delay ? "delay" : "phase", false);
    std::string_view value;
    const cli_key key = cli_entry_timing(l, e, kind, starter, &value);
    // key_count, one past the real keys, is the answer for "no such key"; value is not used then.
    if (key == key_count) {
        fputs("null", r->out);
        return true;
    }
    const char *in = r->pretty ? "\n      \"" : "\"";
    const char *is = r->pretty ? "\": " : "\":";
    fputc('{', r->out);
    if (delay) {
        // A delay that is no whole number gives null seconds but keeps its key and honoured
        // members, so it differs from a file with no delay, where the whole member is null.
        unsigned long seconds;
        fprintf(r->out, "%sseconds%s", in, is);
        if (seconds_of(value, &seconds))
            fprintf(r->out, "%lu", seconds);
        else
            fputs("null", r->out);
    } else {
        fprintf(r->out, "%svalue%s", in, is);
        if (!put_string(r, value))
            return false;
    }
    fprintf(r->out, ",%skey%s", in, is);
    if (!put_string(r, cli_key_name(key)))
        return false;
    cli_honour h;
    cli_honours(starter, key, value, &h);
    fprintf(r->out, ",%shonoured%s%s", in, is, starts_word(h.honoured));
    fputs(r->pretty ? "\n    }" : "}", r->out);
    return true;
}

// An empty string means "none" in the fields passed here, and comes out as null and not as "".
bool put_string_or_null(cli_records *r, const char *s)
{
    if (s[0])
        return put_string(r, s);
    fputs("null", r->out);
    return true;
}

bool put_text_or_null(cli_records *r, const char *key, const char *s)
{
    put_key(r, key, false);
    return put_string_or_null(r, s);
}

/* The reasons as an array of strings, each on a line of its own with
 * indent when pretty, the closing bracket at close. */
bool put_array(cli_records *r, const cli_decision *d, const char *indent, const char *close)
{
    fputc('[', r->out);
    for (size_t i = 0; i < d->count; i++) {
        if (i)
            fputc(',', r->out);
        if (r->pretty) {
            fputc('\n', r->out);
            fputs(indent, r->out);
        }
        if (!put_string(r, d->reasons[i].text))
            return false;
    }
    // With no reasons the brackets stay together as [], in the pretty layout too.
    if (r->pretty && d->count) {
        fputc('\n', r->out);
        fputs(close, r->out);
    }
    fputc(']', r->out);
    return true;
}

bool put_reasons(cli_records *r, const cli_decision *d, const char *indent)
{
    put_key(r, "why", false);
    return put_array(r, d, indent, "    ");
}

/* "state": the unit's, as the manager says it (records.h). */
bool put_state(cli_records *r, const cli_entries *l, const cli_entry *e)
{
    put_key(r, "state", false);
    // Without a connection to the manager the whole member is null; with one it is an object, even
    // if the unit could not be asked about.
    if (!r->manager || !r->manager->bus) {
        fputs("null", r->out);
        return true;
    }
    cli_entry_unit u;
    cli_entry_unit_find(r->manager, l, e, r->question, &u);
    const cli_unit_state *s = &u.state;
    // For a unit that was not asked about, or that the manager has not found, the other fields say
    // nothing of use, so they come out as null. load_state is still given whenever the unit was
    // asked about, so that "not-found" can be seen.
    const bool known = u.asked && strcmp(s->load_state, "not-found") != 0;
    const char *in = r->pretty ? "\n      \"" : "\"";
    const char *is = r->pretty ? "\": " : "\":";
    bool first = true;
    auto key = [&](const char *name) {
        fprintf(r->out, "%s%s%s%s", first ? "" : ",", in, name, is);
        first = false;
    };
    auto text = [&](const char *name, const char *value) {
        key(name);
        return put_string_or_null(r, value);
    };
    // have decides between the number and null, so that a real 0, such as a clean exit status, can
    // be told from no value.
    auto number = [&](const char *name, unsigned long long v, bool have) {
        key(name);
        if (have)
            fprintf(r->out, "%llu", v);
        else
            fputs("null", r->out);
    };
    fputc('{', r->out);
    if (!text("unit", u.unit) || !text("load_state", u.asked ? s->load_state : "") ||
        !text("active_state", known ? s->active_state : "") || !text("sub_state", known ? s->sub_state : "") ||
        !text("result", known ? s->result : ""))
        return false;
    number("main_pid", s->main_pid, known && s->main_pid);
    number("exec_main_pid", s->exec_main_pid, known && s->exec_main_pid);
    // exec_main_status means two things, and exec_main_code says which: an exit status after
    // CLD_EXITED, a signal's number after CLD_KILLED or CLD_DUMPED. A status of 15 after
    // CLD_KILLED gives a null exit_status and the name of signal 15. With no main process on
    // record, both are null.
    const bool exited = known && s->exec_main_pid && s->exec_main_code == CLD_EXITED;
    const bool killed = known && s->exec_main_pid && (s->exec_main_code == CLD_KILLED || s->exec_main_code == CLD_DUMPED);
    number("exit_status", static_cast<unsigned long long>(s->exec_main_status), exited);
    char sig[32] = "";
    if (killed)
        cli_signal_name(s->exec_main_status, sig, sizeof sig);
    if (!text("signal", sig))
        return false;
    number("active_enter", s->active_enter, known && s->active_enter);
    number("inactive_enter", s->inactive_enter, known && s->inactive_enter);
    number("exec_main_start", s->exec_main_start, known && s->exec_main_start);
    number("exec_main_exit", s->exec_main_exit, known && s->exec_main_exit);
    char hint[cli_state_text_size * 2] = "";
    if (known)
        cli_unit_hint(s, u.unit, hint, sizeof hint);
    if (!text("hint", hint) || !text("why", u.why))
        return false;
    fputs(r->pretty ? "\n    }" : "}", r->out);
    return true;
}

}

// Sets up the one string value that put_string reuses, and writes nothing to out yet. False when
// yyjson can't have the memory; r must not be used for records then.
bool cli_records_begin(cli_records *r, FILE *out, bool pretty, const cli_question *q)
{
    r->out = out;
    r->pretty = pretty;
    r->question = q;
    r->count = 0;
    r->with_state = false;
    r->manager = nullptr;
    r->doc.reset(yyjson_mut_doc_new(nullptr));
    r->string = r->doc ? yyjson_mut_strn(r->doc.get(), "", 0) : nullptr;
    if (r->string)
        yyjson_mut_doc_set_root(r->doc.get(), r->string);
    return r->string != nullptr;
}

// The record goes to out piece by piece as it is worked out, so after false out already holds the
// start of an unfinished object. The order of the calls is the order of the members.
bool cli_records_add(cli_records *r, const cli_entries *l, const cli_entry *e)
{
    FILE *out = r->out;
    // The opening bracket comes with the first record; cli_records_end writes it when there was
    // none.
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
    // path can be used again for the overriding entry, as this entry's own path has already been
    // written out.
    if (const cli_entry *u = cli_overrider(l, e)) {
        cli_entry_path(l, u, path);
        if (!put_string_member(r, "overridden_by", path))
            return false;
    } else {
        put_word_member(r, "overridden_by", "null");
    }
    if (!put_switched_for(r, l, e))
        return false;
    const cli_starter_set *set = &r->question->starters;
    cli_decision d;
    (void)cli_entry_decision(l, e, set->main, &d);
    put_word_member(r, "starts", starts_word(d.starts));
    if (!put_reasons(r, &d, "      "))
        return false;
    /* The starter, and why it is the one. */
    put_key(r, "starter", false);
    fputc('{', out);
    if (r->pretty)
        fputs("\n      \"name\": ", out);
    else
        fputs("\"name\":", out);
    if (!put_string(r, cli_starters[set->ids[set->main]].name))
        return false;
    fputs(r->pretty ? ",\n      \"why\": " : ",\"why\":", out);
    if (!put_string(r, cli_question_why(r->question)))
        return false;
    fputs(r->pretty ? "\n    }" : "}", out);
    if (!put_text_or_null(r, "how", d.how) || !put_text_or_null(r, "unit", d.unit))
        return false;
    if (set->all) {
        put_key(r, "starters", false);
        fputc('[', out);
        // cli_entry_decision takes a place in the set, k, while the name, the timing and the
        // honouring go by the starter's id, ids[k]; the two must not be mixed up.
        for (size_t k = 0; k < set->n; k++) {
            cli_decision one;
            (void)cli_entry_decision(l, e, k, &one);
            if (k)
                fputc(',', out);
            // These keys are written by hand because put_key indents for a member of the record,
            // and these lie two levels deeper.
            fputs(r->pretty ? "\n      {\n        \"name\": " : "{\"name\":", out);
            if (!put_string(r, cli_starters[set->ids[k]].name))
                return false;
            fputs(r->pretty ? ",\n        \"starts\": " : ",\"starts\":", out);
            fputs(starts_word(one.starts), out);
            fputs(r->pretty ? ",\n        \"why\": " : ",\"why\":", out);
            if (!put_array(r, &one, "          ", "        "))
                return false;
            fputs(r->pretty ? ",\n        \"how\": " : ",\"how\":", out);
            if (!put_string_or_null(r, one.how))
                return false;
            fputs(r->pretty ? ",\n        \"unit\": " : ",\"unit\":", out);
            if (!put_string_or_null(r, one.unit))
                return false;
            /* Whether it honours the delay and the phase, where the file
             * has them. */
            for (cli_timing_kind kind : {cli_timing_delay, cli_timing_phase}) {
                std::string_view value;
                const cli_key key = cli_entry_timing(l, e, kind, set->ids[k], &value);
                // A key the file lacks leaves its member out altogether here, as null already
                // means that honouring it depends.
                if (key == key_count)
                    continue;
                cli_honour h;
                cli_honours(set->ids[k], key, value, &h);
                fprintf(out, r->pretty ? ",\n        \"%s_honoured\": " : ",\"%s_honoured\":",
                        kind == cli_timing_delay ? "delay" : "phase");
                fputs(starts_word(h.honoured), out);
            }
            fputs(r->pretty ? "\n      }" : "}", out);
        }
        if (r->pretty)
            fputs("\n    ", out);
        fputc(']', out);
    }
    if (!put_string_member(r, "exec", cli_entry_exec(l, e)))
        return false;
    const cli_starter_id main = set->ids[set->main];
    if (!put_timing(r, l, e, cli_timing_delay, main) || !put_timing(r, l, e, cli_timing_phase, main))
        return false;
    // state is left out unless cli_records_state was called, and written_by unless the entry has a
    // writer; a null state means there was no manager to ask.
    if (r->with_state && !put_state(r, l, e))
        return false;
    if (e->writer != cli_writer_none && !put_written_by(r, l, e))
        return false;
    fputs(r->pretty ? "\n  }" : "}", out);
    return true;
}

// To be called after cli_records_begin, which clears both fields, and before the first record, so
// that all records have the member. The pointer m is kept, so the manager must outlive the adding
// of records.
void cli_records_state(cli_records *r, cli_manager *m)
{
    r->with_state = true;
    r->manager = m;
}

void cli_records_end(cli_records *r)
{
    // With no records this gives "[]" and a newline, still a whole JSON array.
    if (!r->count)
        fputc('[', r->out);
    else if (r->pretty)
        fputc('\n', r->out);
    fputs("]\n", r->out);
}
