/* SPDX-License-Identifier: MIT */
/* bolvi set: keys of one entry changed in its file, every other line kept
 * as it is (catalogue: zu_desktop_set_keys), written whole or not at all
 * (model/entry_write.h); a system entry in the user's own copy with
 * --user. */
#include "cli/commands.h"
#include "cli/entry_values.h"
#include "cli/help.h"
#include "cli/term_text.h"
#include "model/entries.h"
#include "model/entry_write.h"
#include "model/exec_line.h"
#include "model/owner.h"
#include "model/resolve.h"
#include "model/user_copy.h"

#include "catalogue/desktop_file.h"
#include "util/buf.h"
#include "util/entry_id.h"
#include "util/owned.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view key_name = "Name";
constexpr std::string_view key_comment = "Comment";
constexpr std::string_view key_exec = "Exec";
constexpr std::string_view key_delay = "X-GNOME-Autostart-Delay";
constexpr std::string_view key_only_in = "OnlyShowIn";
constexpr std::string_view key_not_in = "NotShowIn";
constexpr std::string_view key_try_exec = "TryExec";

/* Every key set can change at once: name, comment, command (and with it
 * TryExec), delay, and one desktop list with the other removed. */
constexpr size_t keys_max = 7;

/* Room for the shell line of a hint. */
constexpr size_t script_size = 2048;

/* What set changes, and what it found of each key in the text it changed:
 * the text is read again when another program saved it meanwhile, and the
 * findings are those of the last reading. */
struct set_job {
    zu_desktop_change changes[keys_max];
    size_t n = 0;
    /* The changes the options ask for, before the TryExec that a new
     * command may bring (try_exec_for), and the new command's program. */
    size_t asked = 0;
    const char *program = nullptr;
    zu_buf_owner try_value;
    bool try_kept = false;    /* a TryExec of another program than the old command's, kept */
    zu_buf_owner try_kept_value;
    zu_buf_owner values;             /* the new values, at the offsets below */
    size_t value_at[keys_max] = {};
    size_t value_len[keys_max] = {};
    /* Of the last text read: each key's value (the last line of it), in
     * `found`, and whether the change changes the text. */
    zu_buf_owner found;
    size_t old_at[keys_max] = {};
    size_t old_len[keys_max] = {};
    bool had[keys_max] = {};
    bool changes_text[keys_max] = {};
};

/* Adds a change; its value is what put appends to the job's values. */
template <class Put>
bool add_change(set_job *j, std::string_view key, bool remove, Put put)
{
    assert(j->n < keys_max);
    const size_t at = j->values.b.length;
    if (!remove && !put(&j->values.b))
        return false;
    j->value_at[j->n] = at;
    j->value_len[j->n] = j->values.b.length - at;
    j->changes[j->n] = {key, {}, remove};
    j->n++;
    return true;
}

/* The values' views, once they are all in (the buffer moves as it grows). */
void fix_values(set_job *j)
{
    for (size_t i = 0; i < j->n; i++)
        j->changes[i].value = std::string_view(j->values.b.data ? j->values.b.data + j->value_at[i] : "", j->value_len[i]);
}

bool same_text(const zu_buf *b, const char *text, size_t len)
{
    return b->length == len && (!len || !memcmp(b->data, text, len));
}

/* The last path element of a program. */
std::string_view base_name(std::string_view p)
{
    const size_t slash = p.rfind('/');
    if (slash != std::string_view::npos)
        p.remove_prefix(slash + 1);
    return p;
}

/*
 * Every starter keeps an entry whose TryExec program can't be found from
 * starting it (GLib refuses the file, systemd's generator makes no unit,
 * KDesktopFile::tryExec, xfsm_check_valid_exec, libqtxdg's tryExec), so a
 * new command leaves no TryExec of the old one behind: a TryExec that
 * names the old command's program (the same path, or the same name) names
 * the new one instead, or goes when the new program holds a blank (XFCE
 * takes TryExec up to its first space). A TryExec of another program
 * stays, and is said when it goes unfound.
 */
bool try_exec_for(set_job *j, const char *text, size_t len)
{
    j->n = j->asked;
    j->try_kept = false;
    if (!j->program)
        return true;
    zu_desktop_key keys[2] = {{key_try_exec, nullptr, 0, nullptr, 0, 0, 0}, {key_exec, nullptr, 0, nullptr, 0, 0, 0}};
    zu_desktop_keys(text, len, keys, 2);
    if (!keys[0].value)
        return true;
    std::string_view tried(keys[0].value, keys[0].value_len);
    while (!tried.empty() && (tried.back() == ' ' || tried.back() == '\t'))
        tried.remove_suffix(1);
    char old[cli_program_size] = "";
    if (keys[1].value)
        (void)cli_exec_program(std::string_view(keys[1].value, keys[1].value_len), old, sizeof old);
    const std::string_view was(old);
    const bool of_old = !tried.empty() && !was.empty() && (tried == was || base_name(tried) == base_name(was));
    if (!of_old) {
        j->try_kept = true;
        j->try_kept_value.b.length = 0;
        return zu_buf_append(&j->try_kept_value.b, tried.data(), tried.size()) == 1;
    }
    const std::string_view now(j->program);
    const bool blank = now.find_first_of(" \t") != std::string_view::npos;
    j->try_value.b.length = 0;
    if (!blank && cli_string_escape(now, &j->try_value.b) != 1)
        return false;
    j->changes[j->n] = {key_try_exec, std::string_view(j->try_value.b.data ? j->try_value.b.data : "",
                                                       j->try_value.b.length), blank};
    j->n++;
    return true;
}

bool edit(const char *text, size_t len, void *ctx, zu_buf *out)
{
    set_job *j = static_cast<set_job *>(ctx);
    if (!try_exec_for(j, text, len))
        return false;
    zu_desktop_key keys[keys_max];
    for (size_t i = 0; i < j->n; i++)
        keys[i] = {j->changes[i].key, nullptr, 0, nullptr, 0, 0, 0};
    zu_desktop_keys(text, len, keys, j->n);
    j->found.b.length = 0;
    for (size_t i = 0; i < j->n; i++) {
        j->had[i] = keys[i].value != nullptr;
        j->old_at[i] = j->found.b.length;
        j->old_len[i] = keys[i].value_len;
        if (j->had[i] && !zu_buf_append(&j->found.b, keys[i].value, keys[i].value_len))
            return false;
        zu_buf one;
        if (!zu_desktop_set_keys(text, len, &j->changes[i], 1, &one))
            return false;
        j->changes_text[i] = !same_text(&one, text, len);
        zu_buf_free(&one);
    }
    return zu_desktop_set_keys(text, len, j->changes, j->n, out) == 1;
}

/* The buffer's text, NUL-terminated. */
const char *cli_str_of(zu_buf *b)
{
    if (!zu_buf_append(b, "", 1))
        return "";
    b->length--;
    return b->data;
}

/* Whether a TryExec program is found as the starters look for it: a path
 * as it is, a name on PATH; executable. */
bool program_found(const char *p)
{
    if (strchr(p, '/'))
        return access(p, X_OK) == 0;
    const char *path = getenv("PATH");
    std::string_view rest(path ? path : "");
    while (!rest.empty()) {
        const size_t end = rest.find(':');
        const std::string_view dir(rest.data(), end == std::string_view::npos ? rest.size() : end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        char full[cli_program_size];
        if (dir.empty() || snprintf(full, sizeof full, "%.*s/%s", static_cast<int>(dir.size()), dir.data(), p) >=
                               static_cast<int>(sizeof full))
            continue;
        if (access(full, X_OK) == 0)
            return true;
    }
    return false;
}

/* `Name: "Old" → "New"`, a line for each key whose change changed the
 * file, as the file writes the values. */
void say_changes(set_job *j)
{
    for (size_t i = 0; i < j->n; i++) {
        if (!j->changes_text[i])
            continue;
        const zu_desktop_change &c = j->changes[i];
        const std::string_view old(j->found.b.data ? j->found.b.data + j->old_at[i] : "", j->old_len[i]);
        const std::string_view was = j->had[i] ? old : "(none)", now = c.remove ? "(none)" : c.value;
        const char *was_q = j->had[i] ? "\"" : "", *now_q = c.remove ? "" : "\"";
        cli_line(stdout, "%.*s: %s%.*s%s \u2192 %s%.*s%s", static_cast<int>(c.key.size()), c.key.data(), was_q,
                 static_cast<int>(was.size()), was.data(), was_q, now_q, static_cast<int>(now.size()), now.data(),
                 now_q);
    }
    if (j->try_kept && !program_found(cli_str_of(&j->try_kept_value.b)))
        cli_say(stderr, "TryExec=%s is kept, as it names no program of the old command; it is not found, and no "
                "desktop starts the entry until it is",
                cli_str_of(&j->try_kept_value.b));
}

/* The seconds of --delay, written as the key takes them: "" (to remove
 * the key) for 0. False when it is no whole number of seconds. */
bool delay_value(const char *s, char *out, size_t size)
{
    if (!*s)
        return false;
    unsigned long n = 0;
    for (const char *p = s; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + static_cast<unsigned long>(*p - '0');
        if (n > INT_MAX)
            return false;
    }
    if (n == 0)
        out[0] = '\0';
    else
        (void)snprintf(out, size, "%lu", n);
    return true;
}

/* Says, as a usage error, that the command needs a shell, and how to give
 * it one. True when it does. */
bool refuse_shell_line(const char *entry, char *const *words, int n)
{
    int at = -1;
    const cli_shell_need need = cli_shell_only(words, n, &at);
    if (need == cli_shell_none)
        return false;
    const char *w = words[at];
    const char *why = "";
    switch (need) {
    case cli_shell_operator:
        why = "joins commands in a shell";
        break;
    case cli_shell_redirect:
        why = "is a shell's redirection";
        break;
    case cli_shell_tilde:
        why = "begins with '~', which only a shell reads as a home folder";
        break;
    case cli_shell_variable:
        why = "holds '$', which only a shell fills in";
        break;
    case cli_shell_backquote:
        why = "holds '`', which only a shell runs";
        break;
    case cli_shell_line:
    case cli_shell_none:
        why = "is a whole shell command line in one word";
        break;
    }
    /* The words as a shell would read them, written out for sh -c. */
    char script[script_size];
    size_t len = 0;
    script[0] = '\0';
    for (int i = 0; i < n && len < sizeof script; i++) {
        const int w_len = snprintf(script + len, sizeof script - len, "%s%s", i ? " " : "", words[i]);
        if (w_len < 0)
            break;
        len += static_cast<size_t>(w_len);
    }
    char quoted_entry[cli_quoted_size], quoted_script[cli_quoted_size * 2];
    cli_shell_quote(entry, quoted_entry, sizeof quoted_entry);
    cli_shell_quote(script, quoted_script, sizeof quoted_script);
    (void)usage_error(&set_command, "set: '%s' %s, and no starter runs the command through one; to run it through a shell: "
                      "bolvi set %s -- sh -c %s",
                      w, why, quoted_entry, quoted_script);
    return true;
}

/* The job from the options and the command's words; exit_ok, or the
 * status of the usage error said. */
int make_job(const invocation *inv, char **words, int n_words, set_job *j, char (&program)[cli_program_size])
{
    const char *entry = inv->args[0];
    if (inv->name && !*inv->name)
        return usage_error(&set_command, "set: --name is empty; an entry needs a name");
    if (inv->name && cli_refuse_value("set", "--name", inv->name))
        return exit_usage;
    if (inv->comment && cli_refuse_value("set", "--comment", inv->comment))
        return exit_usage;
    char delay[16] = "";
    if (inv->delay && !delay_value(inv->delay, delay, sizeof delay))
        return usage_error(&set_command, "set: --delay takes a whole number of seconds (0 for none), not '%s'", inv->delay);
    if (inv->n_only_in && inv->n_not_in)
        return usage_error(&set_command, "set: --only-in and --not-in can't both be given: an entry has one list or the other");
    if (cli_refuse_desktops("set", "--only-in", inv->only_in, inv->n_only_in, true) ||
        cli_refuse_desktops("set", "--not-in", inv->not_in, inv->n_not_in, true))
        return exit_usage;
    if (n_words) {
        if (cli_refuse_command("set", words, n_words) || refuse_shell_line(entry, words, n_words))
            return exit_usage;
        if (!cli_absolute_command("set", words, program))
            return exit_failed;
    }
    if (!inv->name && !inv->comment && !inv->delay && !inv->n_only_in && !inv->n_not_in && !n_words)
        return usage_error(&set_command, "set: nothing to change: give --name, --comment, --delay, --only-in, --not-in or -- "
                           "COMMAND");

    bool ok = true;
    if (inv->name)
        ok = add_change(j, key_name, false, [&](zu_buf *b) { return cli_string_escape(inv->name, b) == 1; });
    if (ok && inv->comment)
        ok = add_change(j, key_comment, !*inv->comment,
                        [&](zu_buf *b) { return cli_string_escape(inv->comment, b) == 1; });
    if (ok && n_words)
        ok = add_change(j, key_exec, false, [&](zu_buf *b) { return cli_exec_quote(words, n_words, b) == 1; });
    if (ok && inv->delay)
        ok = add_change(j, key_delay, !delay[0], [&](zu_buf *b) { return zu_buf_append(b, delay, strlen(delay)) == 1; });
    /* One list replaces the other: an entry with both is read otherwise by
     * each desktop. */
    if (ok && inv->n_only_in) {
        const bool clear = inv->n_only_in == 1 && !*inv->only_in[0];
        ok = add_change(j, key_only_in, clear,
                        [&](zu_buf *b) { return cli_put_desktop_list(inv->only_in, inv->n_only_in, b); });
        ok = ok && (clear || add_change(j, key_not_in, true, [](zu_buf *) { return true; }));
    }
    if (ok && inv->n_not_in) {
        const bool clear = inv->n_not_in == 1 && !*inv->not_in[0];
        ok = add_change(j, key_not_in, clear,
                        [&](zu_buf *b) { return cli_put_desktop_list(inv->not_in, inv->n_not_in, b); });
        ok = ok && (clear || add_change(j, key_only_in, true, [](zu_buf *) { return true; }));
    }
    if (!ok) {
        cli_say(stderr, "out of memory");
        return exit_failed;
    }
    fix_values(j);
    j->asked = j->n;
    if (n_words)
        j->program = words[0];
    return exit_ok;
}

/* Changes the entry file `file` in dir_fd with the rights in force. */
cli_edit_result change_file(set_job *j, int dir_fd, const char *file, const char *path, const char *whom)
{
    return cli_edit_entry(dir_fd, file, path, whom, edit, j);
}

/* A user's own entry, with the user directory's owner's rights. */
bool set_user_entry(const invocation *inv, set_job *j, const cli_entries *l, const cli_entry *e)
{
    char path[zu::entry_path_size];
    cli_entry_path(l, e, path);
    cli_owner owner;
    if (!cli_owner_enter(&owner, "cannot change '%s'", path))
        return false;
    const cli_edit_result r = change_file(j, cli_entry_dir_fd(l, e), cli_str(l, e->file), path, owner.whom);
    if (r == cli_edit_failed)
        return false;
    if (r == cli_edit_done && !(inv->flags & opt_quiet))
        say_changes(j);
    return true;
}

/* A system entry for the user alone: in a copy made for it, taken back
 * when the change fails or changes nothing. */
bool set_user_copy(const invocation *inv, set_job *j, cli_entries *l, const cli_entry *e)
{
    const std::string_view name = cli_text_of(l, e->name);
    if (!cli_user_dir_known(l, name))
        return false;
    /* Nothing is made when the system file, as the listing read it, would
     * not change: neither the copy nor a directory for it. */
    const std::string_view text = cli_entry_text(l, e);
    zu_buf_owner changed;
    if (!edit(text.data(), text.size(), j, &changed.b)) {
        cli_say(stderr, "out of memory");
        return false;
    }
    if (same_text(&changed.b, text.data(), text.size()))
        return true;
    cli_user_copy copy;
    char path[zu::entry_path_size];
    const cli_edit_result r = cli_edit_user_copy(l, e, edit, j, &copy, path);
    if (r != cli_edit_done)
        return r == cli_edit_unchanged;
    if (!(inv->flags & opt_quiet)) {
        char id[zu::id_size];
        (void)zu_id_format(id, zu::xdg_source, copy.hash);
        cli_line(stdout, "Made your copy of \"%.*s\": %s (%s)", static_cast<int>(name.size()), name.data(), path, id);
        say_changes(j);
    }
    return true;
}

/* A system entry's own file, with the caller's rights: for every user. */
bool set_system_entry(const invocation *inv, set_job *j, const cli_entries *l, const cli_entry *e, const char *arg)
{
    char path[zu::entry_path_size];
    cli_entry_path(l, e, path);
    const bool root = geteuid() == 0;
    say_system_entry_change(l, e, root);
    const cli_edit_result r = change_file(j, cli_entry_dir_fd(l, e), cli_str(l, e->file), path, "");
    if (r == cli_edit_failed) {
        if (!root && (errno == EACCES || errno == EPERM)) {
            char quoted[cli_quoted_size];
            cli_shell_quote(arg, quoted, sizeof quoted);
            cli_say(stderr, "to change it for yourself alone, give --user: bolvi set --user %s ...", quoted);
        }
        return false;
    }
    if (r == cli_edit_done && !(inv->flags & opt_quiet))
        say_changes(j);
    return true;
}

int cmd_set(const invocation *inv)
{
    /* ENTRY, then the new command after "--" */
    const int before = inv->dashdash >= 1 ? inv->dashdash : inv->nargs;
    if (before > 1)
        return usage_error(&set_command, "set: unexpected argument '%s' (a new command goes after --: bolvi set ENTRY -- COMMAND "
                           "[ARG...])",
                           inv->args[1]);
    if (inv->dashdash >= 1 && inv->nargs == inv->dashdash)
        return usage_error(&set_command, "set: no COMMAND after --");
    char **words = inv->args + before;
    const int n_words = inv->nargs - before;
    set_job j;
    char program[cli_program_size];
    if (const int status = make_job(inv, words, n_words, &j, program); status != exit_ok)
        return status;

    const char *arg = inv->args[0];
    cli_load_options o = {};
    o.named = inv->args;
    o.n_named = 1;
    o.keep_named_text = true;
    cli_entries l;
    if (!cli_entries_load(&l, &o)) {
        cli_entries_free(&l);
        return exit_failed;
    }
    bool as_id = false;
    const cli_entry *e = cli_resolve(&l, arg, &as_id);
    if (!e && as_id)
        cli_say(stderr, "%s: no entry has this id (see 'bolvi list')", arg);
    bool ok = e != nullptr;
    if (e) {
        const bool for_user = inv->flags & opt_user;
        if (for_user && cli_overrider(&l, e))
            e = cli_overrider(&l, e);
        if (e->scope == cli_scope_user)
            ok = set_user_entry(inv, &j, &l, e);
        else if (for_user)
            ok = set_user_copy(inv, &j, &l, e);
        else
            ok = set_system_entry(inv, &j, &l, e, arg);
    }
    cli_entries_free(&l);
    return ok ? exit_ok : exit_failed;
}

}

const command_def set_command = {
    "set", "[--user] ENTRY [OPTION...] [-- COMMAND [ARG...]]", 1, -1, "change an entry's name, command and more",
    "Changes the keys of ENTRY's file that the options name, in place: every\n"
    "other line stays as it is, localized names (Name[de]=...) and comments\n"
    "among them. The file is written whole or not at all, its owner and mode\n"
    "kept; a program that saved it meanwhile keeps its save, the change made\n"
    "anew on it. Says each key that changed (Name: \"Old\" \u2192 \"New\"), and nothing\n"
    "when nothing did. A system entry needs write access to its file and\n"
    "changes for every user; with --user it changes for you alone, in your own\n"
    "copy of its file. After --, COMMAND and its ARGs are quoted as add quotes\n"
    "them; a command that only a shell would understand (&&, |, ;, >, <, a\n"
    "leading ~, $VAR, backquotes) is refused: give it to sh -c, as the message\n"
    "writes out. A TryExec of the old command's program names the new one (or\n"
    "goes, for a program with a blank in it), as no desktop starts an entry\n"
    "whose TryExec program is missing.\n",
    {{opt_name, "the entry's name (Name)"},
     {opt_comment, "a line that says what it is (Comment); '' removes it"},
     {opt_delay, "wait this long after login: X-GNOME-Autostart-Delay,\n"
                 "read by GNOME's session and those of its family\n"
                 "(others start it at once); 0 removes it"},
     {opt_only_in, "start it only in this desktop (again for more); it\n"
                   "replaces the list and NotShowIn; '' removes it"},
     {opt_not_in, "never start it in this desktop (again for more); it\n"
                  "replaces the list and OnlyShowIn; '' removes it"},
     {opt_user, "for yourself alone: change your copy of a system\n"
                "entry, made in your autostart directory if missing"},
     {opt_quiet, "print nothing on success"},
     {opt_help, help_option_text}},
    cmd_set, false, false,
};
