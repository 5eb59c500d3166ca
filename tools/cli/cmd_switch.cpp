/* SPDX-License-Identifier: MIT */
/* bolvi enable, bolvi disable: each entry switched through the library,
 * for every user or, with --user, in the user's own copy; with --desktop,
 * for one desktop alone (switch_desktop.h). */
#include "cli/commands.h"
#include "cli/switch_desktop.h"
#include "cli/term_text.h"
#include "model/entries.h"
#include "model/resolve.h"
#include "model/user_copy.h"

#include "catalogue/switch_status.h"
#include "util/entry_id.h"

#include <bolvi.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

void say_done(const invocation *inv, bool enabled, std::string_view name, std::string_view id, const char *how)
{
    if (inv->flags & opt_quiet)
        return;
    cli_line(stdout, "%s \"%.*s\"%s (%.*s)", enabled ? "Enabled" : "Disabled", static_cast<int>(name.size()),
            name.data(), how, static_cast<int>(id.size()), id.data());
}

void say_already(const invocation *inv, bool enabled, std::string_view name)
{
    if (inv->flags & opt_quiet)
        return;
    cli_line(stdout, "\"%.*s\" was already %s", static_cast<int>(name.size()), name.data(),
            enabled ? "enabled" : "disabled");
}

/* After e, a user's entry that the background portal wrote, is switched
 * off: the portal writes it again, switched on, when the app asks for it
 * again (at its next start, as a rule), and what keeps it off. A Flatpak
 * app's answer is kept in the portal's permission store; with "no" there
 * the portal takes the file away instead. */
void say_portal_rewrites(const cli_entries *l, const cli_entry *e)
{
    if (e->scope != cli_scope_user || (e->writer != cli_writer_flatpak && e->writer != cli_writer_portal))
        return;
    const std::string_view name = cli_text_of(l, e->name), app = cli_text_of(l, e->app);
    const int nl = static_cast<int>(name.size()), al = static_cast<int>(app.size());
    if (e->writer == cli_writer_flatpak)
        cli_say(stderr,
                "\"%.*s\" was written by Flatpak's background portal for %.*s, which may write it again, switched on, "
                "when the app next starts; to keep it off: flatpak permission-set background background %.*s no",
                nl, name.data(), al, app.data(), al, app.data());
    else
        cli_say(stderr,
                "\"%.*s\" was written by the background portal for %.*s, which may write it again, switched on, "
                "when the app next starts; the app's own setting for starting at login keeps it off",
                nl, name.data(), al, app.data());
}

/* Whether e is in the state asked for as every desktop reads it
 * (zu_desktop_in_state, on the text the listing read), so that a switch
 * would leave its file alone: the one "already". An entry listed in that
 * state but spelt otherwise (Hidden=1, which not every desktop reads) is
 * switched, and so written as every desktop reads it. */
bool already(const cli_entry *e, bool enabled)
{
    return e->enabled == enabled && e->settled;
}

/* Switches a system entry for the calling user alone: in the user's file of
 * the same name, made from the system file when there is none. The switch
 * goes straight to the copy made, by the id of its place. */
bool switch_for_user(const invocation *inv, cli_entries *l, const cli_entry *e, bool enabled)
{
    const std::string_view name = cli_text_of(l, e->name);
    if (already(e, enabled)) {
        say_already(inv, enabled, name);
        return true;
    }
    if (!cli_user_dir_known(l, name))
        return false;
    cli_user_copy copy;
    if (!cli_make_user_copy(l, e, &copy))
        return false;
    char id[zu::id_size];
    zu_id_format(id, zu::xdg_source, copy.hash);
    if (!bolvi_set_enabled(id, enabled)) {
        char path[zu::entry_path_size];
        cli_user_copy_path(l, &copy, path);
        cli_say(stderr, "%s: %s", path, bolvi_last_error());
        cli_remove_user_copy(l, &copy);
        return false;
    }
    say_done(inv, enabled, name, id, " for you");
    return true;
}

int switch_entries(const invocation *inv, bool enabled)
{
    if (inv->desktop)
        return cli_switch_for_desktop(inv, enabled);
    cli_load_options o = {};
    o.settled = true;
    cli_entries l;
    if (!cli_entries_load(&l, &o)) {
        cli_entries_free(&l);
        return exit_failed;
    }
    bool root = geteuid() == 0;
    bool for_user = inv->flags & opt_user;
    int status = exit_ok;
    for (int i = 0; i < inv->nargs; i++) {
        const char *arg = inv->args[i];
        bool as_id = false;
        const cli_entry *e = cli_resolve(&l, arg, &as_id);
        if (!e && as_id) {
            /* Not in the listing, yet perhaps the library's to switch (a
             * file it could not read): it is asked, and says what is
             * wrong, but for an id that no entry has, or a malformed one,
             * which are said as for every command. */
            uint64_t hash;
            if (!zu_id_parse(arg, zu::xdg_source, &hash)) {
                cli_say_not_listed(arg);
                status = exit_failed;
            } else if (bolvi_set_enabled(arg, enabled)) {
                say_done(inv, enabled, arg, arg, "");
            } else {
                const char *message = bolvi_last_error();
                if (zu_switch_status_of(message) == zu_switch_not_found)
                    cli_say_not_listed(arg);
                else
                    cli_say(stderr, "%s: %s", arg, message);
                status = exit_failed;
            }
            continue;
        }
        if (!e) {
            status = exit_failed;
            continue;
        }
        if (for_user && cli_overrider(&l, e))
            e = cli_overrider(&l, e);
        if (for_user && e->scope == cli_scope_system) {
            if (!switch_for_user(inv, &l, e, enabled))
                status = exit_failed;
            continue;
        }
        const std::string_view name = cli_text_of(&l, e->name);
        if (already(e, enabled)) {
            say_already(inv, enabled, name);
            if (!enabled)
                say_portal_rewrites(&l, e);
            continue;
        }
        if (root && !for_user && e->scope == cli_scope_system)
            cli_say(stderr, "\"%.*s\" is a system entry: this changes it for every user", static_cast<int>(name.size()),
                    name.data());
        char id[zu::id_size];
        const std::string_view id_text = cli_entry_id(e, id);
        if (bolvi_set_enabled(id, enabled)) {
            say_done(inv, enabled, name, id_text, "");
            if (!enabled)
                say_portal_rewrites(&l, e);
            continue;
        }
        const char *message = bolvi_last_error();
        cli_say(stderr, "%s: %s", arg, message);
        if (!root && e->scope == cli_scope_system && zu_switch_status_of(message) == zu_switch_not_allowed) {
            char quoted[cli_quoted_size];
            cli_shell_quote(arg, quoted, sizeof quoted);
            cli_say(stderr, "to switch it %s for yourself alone: bolvi %s --user %s", enabled ? "on" : "off",
                    inv->cmd->name, quoted);
        }
        status = exit_failed;
    }
    cli_entries_free(&l);
    return status;
}

int cmd_enable(const invocation *inv)
{
    return switch_entries(inv, true);
}

int cmd_disable(const invocation *inv)
{
    return switch_entries(inv, false);
}

}

/* enable and disable: one command each, one help, the state put in. */
#define SWITCH_COMMAND(name, state, run)                                                                     \
    {name, "[--user] [--desktop NAME] ENTRY...", 1, -1, "switch entries " state,                             \
     "Switches each ENTRY " state ", and says so on its own line. Every ENTRY is tried.\n"                   \
     "A system entry needs write access to its file and changes for every user;\n"                           \
     "with --user it changes for you alone, in your own copy of its file. An\n"                              \
     "entry that Flatpak's background portal wrote may be written again, on,\n"                             \
     "when its app next starts: disable says what keeps it off.\n"                                          \
     "With --desktop NAME it is switched " state " for that desktop alone, every\n"                          \
     "other desktop's starter answering as before: NAME leaves or joins the\n"                             \
     "entry's list (OnlyShowIn when it has one, else NotShowIn); switched on,\n"                           \
     "it loses NAME's own key that keeps it off (X-GNOME-Autostart-enabled,\n"                             \
     "X-MATE-Autostart-enabled, X-LXQt-Autostart-disabled). Says each key that\n"                          \
     "changed, as set does. An entry switched for some desktops alone is\n"                                \
     "marked * in list; show says for which.\n",                                                            \
     {{opt_user, "for yourself alone: switch your copy of a system\n"                                        \
                 "entry, made in your autostart directory if missing"},                                      \
      {opt_desktop, "for this desktop alone, named as OnlyShowIn names\n"                                   \
                    "it (GNOME, KDE, XFCE, LXQt, MATE, X-Cinnamon, ...)"},                                   \
      {opt_quiet, "print nothing on success"},                                                               \
      {opt_help, help_option_text}},                                                                         \
     run, false, false}

const command_def enable_command = SWITCH_COMMAND("enable", "on", cmd_enable);
const command_def disable_command = SWITCH_COMMAND("disable", "off", cmd_disable);

#undef SWITCH_COMMAND
