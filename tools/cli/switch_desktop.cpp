/* SPDX-License-Identifier: MIT */
#include "cli/switch_desktop.h"

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/term_text.h"
#include "model/desktop_switch.h"
#include "model/entries.h"
#include "model/entry_write.h"
#include "model/owner.h"
#include "model/user_copy.h"

#include "catalogue/desktop_file.h"
#include "util/buf.h"
#include "util/entry_id.h"
#include "util/owned.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

/* The switch asked for, and what it found of each key it changed in the
 * text it changed: the text is read again when another program saved it
 * meanwhile, and the findings are those of the last reading. */
struct switch_job {
    const char *desktop;
    bool on;
    cli_switch_plan plan = {};
    zu_buf_owner found;
    size_t old_at[cli_switch_keys_max] = {};
    size_t old_len[cli_switch_keys_max] = {};
    bool had[cli_switch_keys_max] = {};
    ~switch_job() { cli_switch_plan_free(&plan); }
};

/* Plans the switch on text and keeps what the text held of each key it
 * changes. False when memory can't be had. */
bool plan_on(switch_job *j, const char *text, size_t len)
{
    if (!cli_plan_desktop_switch(text, len, j->desktop, j->on, &j->plan))
        return false;
    zu_desktop_key keys[cli_switch_keys_max];
    for (size_t i = 0; i < j->plan.n; i++)
        keys[i] = {j->plan.changes[i].key, nullptr, 0, nullptr, 0, 0, 0};
    zu_desktop_keys(text, len, keys, j->plan.n);
    j->found.b.length = 0;
    for (size_t i = 0; i < j->plan.n; i++) {
        j->had[i] = keys[i].value != nullptr;
        j->old_at[i] = j->found.b.length;
        j->old_len[i] = keys[i].value_len;
        if (j->had[i] && !zu_buf_append(&j->found.b, keys[i].value, keys[i].value_len))
            return false;
    }
    return true;
}

/* The rewrite: the text as read with the plan made on it; a plan that
 * changes nothing, or that is refused, leaves the text as it is (and
 * nothing is written). */
bool edit(const char *text, size_t len, void *ctx, zu_buf *out)
{
    switch_job *j = static_cast<switch_job *>(ctx);
    if (!plan_on(j, text, len))
        return false;
    if (j->plan.result != cli_switch_changed)
        return zu_buf_append(out, text, len) == 1;
    return zu_desktop_set_keys(text, len, j->plan.changes, j->plan.n, out) == 1;
}

/* `NotShowIn: "KDE;" → "KDE;XFCE;"`, a line for each key changed. */
void say_changes(const switch_job *j)
{
    for (size_t i = 0; i < j->plan.n; i++) {
        const zu_desktop_change &c = j->plan.changes[i];
        const std::string_view old(j->found.b.data ? j->found.b.data + j->old_at[i] : "", j->old_len[i]);
        const std::string_view was = j->had[i] ? old : "(none)", now = c.remove ? "(none)" : c.value;
        const char *was_q = j->had[i] ? "\"" : "", *now_q = c.remove ? "" : "\"";
        cli_line(stdout, "%.*s: %s%.*s%s \u2192 %s%.*s%s", static_cast<int>(c.key.size()), c.key.data(), was_q,
                 static_cast<int>(was.size()), was.data(), was_q, now_q, static_cast<int>(now.size()), now.data(),
                 now_q);
    }
    if (j->plan.hidden_for_all)
        cli_line(stdout, "(no other desktop was named to start it: it is off for every desktop now, "
                         "its OnlyShowIn kept for when it is switched on again)");
}

void say_done(const invocation *inv, const switch_job *j, std::string_view name, uint64_t hash)
{
    if (inv->flags & opt_quiet)
        return;
    char id[zu::id_size];
    (void)zu_id_format(id, zu::xdg_source, hash);
    cli_line(stdout, "%s \"%.*s\" for %s (%s)", j->on ? "Enabled" : "Disabled", static_cast<int>(name.size()),
             name.data(), j->desktop, id);
    say_changes(j);
    if (j->plan.note)
        cli_say(stderr, "\"%.*s\": %s", static_cast<int>(name.size()), name.data(), j->plan.note);
}

/* What the plan made of the text says when it is not a change; false for
 * a refusal. */
bool say_no_change(const invocation *inv, const switch_job *j, std::string_view name, const char *arg)
{
    const int nl = static_cast<int>(name.size());
    if (j->plan.result == cli_switch_already) {
        if (!(inv->flags & opt_quiet))
            cli_line(stdout, "\"%.*s\" was already %s for %s", nl, name.data(), j->on ? "on" : "off", j->desktop);
        return true;
    }
    char quoted[cli_quoted_size];
    cli_shell_quote(arg, quoted, sizeof quoted);
    cli_say(stderr, "\"%.*s\" can't be switched %s for %s alone: %s; 'bolvi %s %s' switches it for every desktop",
            nl, name.data(), j->on ? "on" : "off", j->desktop, j->plan.why, j->on ? "enable" : "disable", quoted);
    return false;
}

/* The file `file` in dir_fd, with the rights in force. */
bool switch_file(const invocation *inv, switch_job *j, int dir_fd, const char *file, const char *path,
                 const char *whom, std::string_view name, uint64_t hash, const char *arg)
{
    const cli_edit_result r = cli_edit_entry(dir_fd, file, path, whom, edit, j);
    if (r == cli_edit_failed)
        return false;
    if (r == cli_edit_unchanged)
        return say_no_change(inv, j, name, arg);
    say_done(inv, j, name, hash);
    return true;
}

bool switch_user_entry(const invocation *inv, switch_job *j, const cli_entries *l, const cli_entry *e,
                       const char *arg)
{
    char path[zu::entry_path_size];
    cli_entry_path(l, e, path);
    cli_owner owner;
    if (!cli_owner_enter(&owner, "cannot change '%s'", path))
        return false;
    return switch_file(inv, j, cli_entry_dir_fd(l, e), cli_str(l, e->file), path, owner.whom,
                       cli_text_of(l, e->name), e->hash, arg);
}

/* A system entry for the user alone, in a copy made for it; none is made
 * when the system file, as the listing read it, would not change. */
bool switch_user_copy(const invocation *inv, switch_job *j, cli_entries *l, const cli_entry *e, const char *arg)
{
    const std::string_view name = cli_text_of(l, e->name);
    if (!cli_user_dir_known(l, name))
        return false;
    const std::string_view text = cli_entry_text(l, e);
    if (!plan_on(j, text.data(), text.size())) {
        cli_say(stderr, "out of memory");
        return false;
    }
    if (j->plan.result != cli_switch_changed)
        return say_no_change(inv, j, name, arg);
    cli_user_copy copy;
    char path[zu::entry_path_size];
    const cli_edit_result r = cli_edit_user_copy(l, e, edit, j, &copy, path);
    if (r != cli_edit_done)
        return r == cli_edit_unchanged && say_no_change(inv, j, name, arg);
    if (!(inv->flags & opt_quiet)) {
        char id[zu::id_size];
        (void)zu_id_format(id, zu::xdg_source, copy.hash);
        cli_line(stdout, "Made your copy of \"%.*s\": %s (%s)", static_cast<int>(name.size()), name.data(), path, id);
    }
    say_done(inv, j, name, copy.hash);
    return true;
}

/* A system entry's own file, with the caller's rights: for every user. */
bool switch_system_entry(const invocation *inv, switch_job *j, const cli_entries *l, const cli_entry *e,
                         const char *arg)
{
    const std::string_view name = cli_text_of(l, e->name);
    char path[zu::entry_path_size];
    cli_entry_path(l, e, path);
    const bool root = geteuid() == 0;
    say_system_entry_change(l, e, root);
    if (switch_file(inv, j, cli_entry_dir_fd(l, e), cli_str(l, e->file), path, "", name, e->hash, arg))
        return true;
    if (!root && j->plan.result == cli_switch_changed && (errno == EACCES || errno == EPERM)) {
        char quoted[cli_quoted_size];
        cli_shell_quote(arg, quoted, sizeof quoted);
        cli_say(stderr, "to switch it %s for %s for yourself alone: bolvi %s --user --desktop %s %s",
                j->on ? "on" : "off", j->desktop, inv->cmd->name, j->desktop, quoted);
    }
    return false;
}

bool switch_one(const invocation *inv, cli_entries *l, const cli_entry *e, const char *arg, void *data)
{
    switch_job *j = static_cast<switch_job *>(data);
    const bool for_user = inv->flags & opt_user;
    if (for_user && cli_overrider(l, e))
        e = cli_overrider(l, e);
    if (e->scope == cli_scope_user)
        return switch_user_entry(inv, j, l, e, arg);
    if (for_user)
        return switch_user_copy(inv, j, l, e, arg);
    return switch_system_entry(inv, j, l, e, arg);
}

/* The name as it may be shown: a byte that is no printable ASCII as '?'. */
void shown_name(const char *name, char *out, size_t size)
{
    size_t n = 0;
    for (const char *p = name; *p && n + 1 < size; p++)
        out[n++] = *p >= 0x20 && *p < 0x7f ? *p : '?';
    out[n] = '\0';
}

}

int cli_switch_for_desktop(const invocation *inv, bool on)
{
    const char *cmd = inv->cmd->name;
    const char *near = nullptr;
    char shown[128];
    shown_name(inv->desktop, shown, sizeof shown);
    switch (cli_check_desktop_name(inv->desktop, &near)) {
    case cli_desktop_name_ok:
        break;
    case cli_desktop_name_bad:
        return usage_error(inv->cmd, "%s: --desktop takes one desktop's name as OnlyShowIn and NotShowIn write it "
                           "(letters, digits, '-' and '_'), not '%s'", cmd, shown);
    case cli_desktop_name_unknown:
        if (near)
            return usage_error(inv->cmd, "%s: '%s' is no desktop's registered name; did you mean '%s'? (a "
                               "vendor's own name begins with X-)", cmd, shown, near);
        return usage_error(inv->cmd, "%s: '%s' is no desktop's registered name (GNOME, KDE, XFCE, LXQt, MATE, ...; "
                           "a vendor's own name begins with X-)", cmd, shown);
    }
    switch_job j;
    j.desktop = inv->desktop;
    j.on = on;
    cli_load_options o = {};
    o.keep_named_text = true;
    return for_each_named_entry(inv, &o, switch_one, &j);
}
