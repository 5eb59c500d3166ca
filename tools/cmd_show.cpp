/* SPDX-License-Identifier: MIT */
/* bolvi show: what the listing knows of each entry, and the [Desktop Entry]
 * group of its file. */
#include "commands.h"
#include "entries.h"
#include "help.h"
#include "records.h"
#include "starts.h"
#include "term_text.h"

#include "catalogue/desktop_file.h"
#include "util/owned.h"

#include <cstdio>
#include <string_view>

namespace {

void put_field(const char *label, std::string_view value)
{
    fprintf(stdout, "%-9s", label);
    cli_put_text(stdout, value);
    fputc('\n', stdout);
}

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

void put_line(void *, const char *line, size_t n)
{
    cli_put_text(stdout, trim_right(std::string_view(line, n)));
    fputc('\n', stdout);
}

/* Writes the main group of the entry's file, read into text (NULL when it
 * could not be, error saying why), as the library reads it: the lines
 * before any group, each [Desktop Entry] group with its header, the blanks
 * around each line left out. False when it could not be read, after saying
 * why on standard error. */
bool put_main_group(const char *arg, const zu_buf *text, const char *error)
{
    if (!text) {
        cli_say(stderr, "%s: %s", arg, error);
        return false;
    }
    zu_desktop_main_lines(text->data, text->length, put_line, nullptr);
    return true;
}

/* What show keeps from one entry to the next. */
struct show_state {
    bool first;
    cli_desktop desktop;
    cli_records records; /* with --json */
    bool json;
};

/* Everything the listing knows of e, whether it starts, then its file's
 * main group; with --json, its record. */
bool show_entry(const invocation *, const cli_entries *l, const cli_entry *e, const char *arg, void *data)
{
    show_state *s = static_cast<show_state *>(data);
    /* One read of the file serves the decision and the group shown; a
     * file of the user directory is read with its owner's rights. */
    zu_buf_owner text;
    char error[cli_path_size + 128];
    const bool read = cli_entry_text(e, &text.b, error, sizeof error);
    cli_decision d;
    cli_decide_read(l, e, &s->desktop, read ? &text.b : nullptr, error, &d);
    if (s->json) {
        if (cli_records_add(&s->records, e, &d))
            return true;
        cli_say(stderr, "out of memory");
        return false;
    }
    if (!s->first)
        fputc('\n', stdout);
    s->first = false;
    put_field("id:", e->id);
    put_field("name:", e->name);
    put_field("scope:", cli_scope_name(e->scope));
    put_field("path:", e->path);
    fputs("state:   ", stdout);
    fputs(e->enabled ? "on" : "off", stdout);
    if (e->overridden_by) {
        fputs(", overridden by ", stdout);
        cli_put_text(stdout, e->overridden_by->path);
    }
    fputc('\n', stdout);
    put_field("command:", e->command);
    fputs("starts:  ", stdout);
    fputs(cli_starts_word(d.starts), stdout);
    if (s->desktop.names[0]) {
        fputs(", under ", stdout);
        cli_put_text(stdout, s->desktop.names);
    } else {
        fputs(" (no desktop set)", stdout);
    }
    fputc('\n', stdout);
    for (size_t i = 0; i < d.count; i++)
        put_field(i ? "" : "why:", d.reasons[i].text);
    fputc('\n', stdout);
    /* What is shown so far goes out before any complaint about the file
     * on standard error; a failed write stays on the stream for main. */
    (void)fflush(stdout);
    return put_main_group(arg, read ? &text.b : nullptr, error);
}

}

int cmd_show(const invocation *inv)
{
    if (inv->json == json_library)
        return usage_error("show: --json=library is the library's whole listing: see 'bolvi list --json=library'");
    show_state s;
    s.first = true;
    s.json = inv->flags & opt_json;
    cli_desktop_init(&s.desktop, inv->desktop);
    if (s.json && !cli_records_init(&s.records)) {
        cli_say(stderr, "out of memory");
        return exit_failed;
    }
    int status = for_each_named_entry(inv, show_entry, &s);
    if (s.json && !cli_records_write(&s.records, stdout, inv->json == json_pretty))
        status = exit_failed;
    return status;
}
