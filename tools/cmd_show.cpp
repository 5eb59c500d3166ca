/* SPDX-License-Identifier: MIT */
/* bolvi show: what the listing knows of each entry, and the [Desktop Entry]
 * group of its file. */
#include "commands.h"
#include "entries.h"
#include "term_text.h"

#include "provider_posix/desktop_file.h"
#include "provider_posix/dirs.h"
#include "util/identity.h"
#include "util/owned.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

/* Writes the main group of the entry's file as the library reads it (the
 * lines before any group, each [Desktop Entry] group with its header, the
 * blanks around each line left out); a file of the user directory is read
 * with its owner's rights.
 * False when it can't be read, after saying why on standard error. */
bool put_main_group(const char *arg, const cli_entry *e)
{
    if (!*e->path) {
        cli_say(stderr, "%s: its file was not found again", arg);
        return false;
    }
    zu_buf_owner text;
    {
        zu_identity_scope as_owner;
        if (e->scope == cli_scope_user && zu_user_dir_enter(&as_owner.id) == zu_identity_refused) {
            char owner[cli_owner_name_size];
            cli_user_dir_owner_name(owner, sizeof owner);
            cli_say(stderr, "%s: cannot read '%s': the rights of its owner, user %s, can't be taken on", arg, e->path,
                    owner);
            return false;
        }
        if (!cli_read_entry_file(e->path, &text.b, nullptr)) {
            cli_say(stderr, "%s: cannot read '%s': %s", arg, e->path, strerror(errno));
            return false;
        }
    }
    zu_desktop_main_lines(text.b.data, text.b.length, put_line, nullptr);
    return true;
}

/* Everything the listing knows of e, then its file's main group. */
bool show_entry(const invocation *, const cli_entry *e, const char *arg, void *data)
{
    bool *first = static_cast<bool *>(data);
    if (!*first)
        fputc('\n', stdout);
    *first = false;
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
    fputc('\n', stdout);
    /* What is shown so far goes out before any complaint about the file
     * on standard error; a failed write stays on the stream for main. */
    (void)fflush(stdout);
    return put_main_group(arg, e);
}

}

int cmd_show(const invocation *inv)
{
    bool first = true;
    return for_each_named_entry(inv, show_entry, &first);
}
