/* SPDX-License-Identifier: MIT */
#include "model/starts.h"

#include "model/exec_line.h"

#include "catalogue/desktop_file.h"
#include "util/utf8.h"

#include <cstdarg>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* Room for one value the rules read; a longer one is cut. */
constexpr size_t value_size = 2048;

/* The first n bytes of s (all of it when n is larger): substr without its
 * exception. */
std::string_view head(std::string_view s, size_t n)
{
    return std::string_view(s.data(), n < s.size() ? n : s.size());
}

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

/* The keys the rules read, all in one pass over the text. */
enum key_index {
    key_hidden,
    key_type,
    key_exec,
    key_try_exec,
    key_only_show_in,
    key_not_show_in,
    key_gnome_enabled,
    key_condition,
    key_kde_condition,
    key_count,
};

struct entry_keys {
    zu_desktop_key keys[key_count];
};

void read_keys(const char *text, size_t len, entry_keys *k)
{
    static constexpr std::string_view names[key_count] = {
        "Hidden",     "Type",      "Exec",
        "TryExec",    "OnlyShowIn", "NotShowIn",
        "X-GNOME-Autostart-enabled", "AutostartCondition", "X-KDE-autostart-condition",
    };
    for (size_t i = 0; i < key_count; i++)
        k->keys[i] = {names[i], nullptr, 0, nullptr, 0, 0};
    zu_desktop_keys(text, len, k->keys, key_count);
}

/* The main group's last value of the key, cut to the room of out
 * (value_size bytes), trailing blanks left out (as systemd's generator
 * reads it; GLib keeps them). False when the key is not there. */
bool value_of(const entry_keys *k, key_index i, char *out)
{
    const zu_desktop_key &key = k->keys[i];
    if (!key.value)
        return false;
    std::string_view v(key.value, key.value_len < value_size - 1 ? key.value_len : value_size - 1);
    v = trim_right(v);
    memcpy(out, v.data(), v.size());
    out[v.size()] = '\0';
    return true;
}

/* Whether the ';' list holds item, exactly; empty items are none. */
bool list_has(std::string_view list, std::string_view item)
{
    while (!list.empty()) {
        size_t end = list.find(';');
        std::string_view one = head(list, end);
        if (!one.empty() && one == item)
            return true;
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return false;
}

/* Whether the ';' list holds any item. */
bool list_has_any(std::string_view list)
{
    return list.find_first_not_of(';') != std::string_view::npos;
}

/* The next name of a ':' list, empty ones skipped; false at its end. */
bool next_desktop(std::string_view *rest, std::string_view *name)
{
    while (!rest->empty()) {
        size_t end = rest->find(':');
        *name = head(*rest, end);
        rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
        if (!name->empty())
            return true;
    }
    return false;
}

bool desktop_is(const cli_desktop *d, std::string_view want)
{
    std::string_view rest(d->names), name;
    while (next_desktop(&rest, &name)) {
        if (name == want)
            return true;
    }
    return false;
}

const char *base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash && slash[1] ? slash + 1 : path;
}

__attribute__((format(printf, 3, 4))) void say(char *out, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    (void)vsnprintf(out, size, fmt, ap);
    va_end(ap);
}

/* Adds a reason, with its verdict and brief, as long as there is room. */
__attribute__((format(printf, 4, 5))) void reason(cli_decision *out, cli_starts verdict, const char *brief,
                                                  const char *fmt, ...)
{
    if (out->count == cli_reasons_max)
        return;
    cli_reason *r = &out->reasons[out->count++];
    r->verdict = verdict;
    say(r->brief, sizeof r->brief, "%s", brief);
    va_list ap;
    va_start(ap, fmt);
    (void)vsnprintf(r->text, sizeof r->text, fmt, ap);
    va_end(ap);
}

/* A program that must be there: of Exec, or of TryExec. */
void need_program(cli_rules *r, cli_decision *out, const char *name, const char *what)
{
    if (cli_program_found(&r->programs, name))
        return;
    char brief[cli_brief_size];
    say(brief, sizeof brief, "missing %s", base_name(name));
    reason(out, cli_starts_no, brief, "%s%s is %s", what, name,
           strchr(name, '/') ? "not an executable file" : "not found in PATH");
}

void check_desktop(cli_decision *out, const entry_keys *k, const cli_desktop *d)
{
    char only[value_size], no[value_size];
    const bool has_only = value_of(k, key_only_show_in, only);
    const bool has_not = value_of(k, key_not_show_in, no);
    if (!has_only && !has_not)
        return;
    if (has_only && !has_not && !list_has_any(only)) {
        reason(out, cli_starts_no, "OnlyShowIn empty", "OnlyShowIn=%s names no desktop", only);
        return;
    }
    if (!d->names[0]) {
        char keys[2 * value_size + 32];
        say(keys, sizeof keys, "%s%s%s%s%s", has_only ? "OnlyShowIn=" : "", has_only ? only : "",
            has_only && has_not ? ", " : "", has_not ? "NotShowIn=" : "", has_not ? no : "");
        reason(out, cli_starts_depends, "no desktop set",
               "%s: it depends on the desktop, and none is set (XDG_CURRENT_DESKTOP is empty; ask with --desktop "
               "NAME)",
               keys);
        return;
    }
    /* The first desktop of the list that either key names decides; when
     * none does, only an entry without OnlyShowIn is shown. */
    char brief[cli_brief_size];
    std::string_view rest(d->names), name;
    while (next_desktop(&rest, &name)) {
        if (has_only && list_has(only, name))
            return;
        if (has_not && list_has(no, name)) {
            say(brief, sizeof brief, "not in %.*s", static_cast<int>(name.size()), name.data());
            reason(out, cli_starts_no, brief, "NotShowIn=%s names %.*s", no, static_cast<int>(name.size()),
                   name.data());
            return;
        }
    }
    if (has_only) {
        say(brief, sizeof brief, "only %s", only);
        reason(out, cli_starts_no, brief, "OnlyShowIn=%s does not name %s", only, d->names);
    }
}

/* X-GNOME-Autostart-enabled: GNOME's session reads it, as a boolean. */
void check_gnome_switch(cli_decision *out, const entry_keys *k, const cli_desktop *d)
{
    char v[value_size];
    if (!value_of(k, key_gnome_enabled, v) || (strcmp(v, "false") && strcmp(v, "0")))
        return;
    if (!d->names[0])
        reason(out, cli_starts_depends, "off in GNOME",
               "X-GNOME-Autostart-enabled=%s: GNOME's session does not start it, and no desktop is set", v);
    else if (desktop_is(d, "GNOME"))
        reason(out, cli_starts_no, "off in GNOME", "X-GNOME-Autostart-enabled=%s: GNOME's session does not start it",
               v);
}

/* AutostartCondition: a file's presence or absence, under the user's
 * configuration directory, is settled here; any other kind depends on
 * settings the tool does not read. */
void check_condition(cli_decision *out, const entry_keys *k, const char *config_dir)
{
    char v[value_size];
    if (!value_of(k, key_condition, v) || !v[0])
        return;
    std::string_view cond(v);
    const size_t space = cond.find_first_of(" \t");
    std::string_view kind = head(cond, space), file;
    if (space != std::string_view::npos) {
        file = std::string_view(cond.data() + space, cond.size() - space);
        while (!file.empty() && (file[0] == ' ' || file[0] == '\t' || file[0] == '/'))
            file.remove_prefix(1);
    }
    const bool if_exists = kind.size() == 9 && !strncasecmp(kind.data(), "if-exists", 9);
    const bool unless_exists = kind.size() == 13 && !strncasecmp(kind.data(), "unless-exists", 13);
    if ((!if_exists && !unless_exists) || file.empty()) {
        reason(out, cli_starts_depends, v, "depends on AutostartCondition=%s", v);
        return;
    }
    if (!config_dir[0]) {
        reason(out, cli_starts_depends, v,
               "AutostartCondition=%s: there is no user configuration directory to look in", v);
        return;
    }
    char path[zu::entry_path_size];
    say(path, sizeof path, "%s/%.*s", config_dir, static_cast<int>(file.size()), file.data());
    /* As the owner of the configuration directory, whose rights the caller
     * has taken on: access() would ask with the caller's real ones. */
    const bool exists = faccessat(AT_FDCWD, path, F_OK, AT_EACCESS) == 0;
    if (if_exists == exists)
        return;
    char brief[cli_brief_size];
    say(brief, sizeof brief, "%s%.*s%s", exists ? "" : "no ", static_cast<int>(file.size()), file.data(),
        exists ? " exists" : "");
    reason(out, cli_starts_no, brief, "AutostartCondition=%s: %s %s", v, path, exists ? "exists" : "does not exist");
}

}

void cli_desktop_init(cli_desktop *d, const char *given)
{
    const char *names = given ? given : getenv("XDG_CURRENT_DESKTOP");
    say(d->names, sizeof d->names, "%s", names ? names : "");
}

const char *const cli_reason_endings[] = {
    "its text is not valid UTF-8: it depends on the starter (systemd's generator refuses such a file, GLib reads it)",
    ": it depends on the desktop, and none is set (XDG_CURRENT_DESKTOP is empty; ask with --desktop NAME)",
    ": GNOME's session does not start it, and no desktop is set",
    "no command in an Exec line: there is nothing to run",
    ": only Type=Application entries are started",
    ": GNOME's session does not start it",
    ", which is read in its place",
    " is not an executable file",
    " is not found in PATH",
    " does not exist",
};
const size_t cli_reason_ending_count = sizeof cli_reason_endings / sizeof cli_reason_endings[0];

void cli_rules_init(cli_rules *r, const cli_desktop *d)
{
    r->desktop = d;
    (void)zu_user_config_dir(r->config_path, sizeof r->config_path);
    r->config_dir = r->config_path;
    cli_programs_init(&r->programs);
}

void cli_rules_free(cli_rules *r)
{
    cli_programs_free(&r->programs);
}

void cli_decide(cli_rules *r, const char *text, size_t len, bool enabled, const char *overridden_by,
                cli_decision *out)
{
    out->count = 0;
    char v[value_size], program[value_size];
    if (overridden_by) {
        reason(out, cli_starts_no, "overridden", "overridden by %s, which is read in its place", overridden_by);
    } else {
        entry_keys k;
        read_keys(text, len, &k);
        if (!enabled) {
            /* The last Hidden line is named when it is the one that says
             * so: when the library's reading takes its value. */
            int hidden;
            const bool named = value_of(&k, key_hidden, v) &&
                               zu_desktop_hidden_value(k.keys[key_hidden].value, k.keys[key_hidden].value_len, &hidden);
            reason(out, cli_starts_no, "off", "switched off (%s%s)", named ? "Hidden=" : "Hidden", named ? v : "");
        }
        /* As far as the text goes: it ends at its first NUL. */
        const void *nul = memchr(text, '\0', len);
        if (!zu_utf8_valid(text, nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : len))
            reason(out, cli_starts_depends, "not UTF-8",
                   "its text is not valid UTF-8: it depends on the starter (systemd's generator refuses such a "
                   "file, GLib reads it)");
        if (!value_of(&k, key_type, v)) {
            reason(out, cli_starts_no, "no Type", "no Type line: only Type=Application entries are started");
        } else if (strcmp(v, "Application")) {
            char brief[cli_brief_size];
            say(brief, sizeof brief, "Type=%s", v);
            reason(out, cli_starts_no, brief, "Type=%s: only Type=Application entries are started", v);
        }
        if (!value_of(&k, key_exec, v) || !cli_exec_program(v, program, sizeof program))
            reason(out, cli_starts_no, "no Exec", "no command in an Exec line: there is nothing to run");
        else
            need_program(r, out, program, "");
        if (value_of(&k, key_try_exec, v) && v[0])
            need_program(r, out, v, "TryExec=");
        check_desktop(out, &k, r->desktop);
        check_gnome_switch(out, &k, r->desktop);
        check_condition(out, &k, r->config_dir);
        if (value_of(&k, key_kde_condition, v) && v[0])
            reason(out, cli_starts_depends, v, "depends on X-KDE-autostart-condition=%s", v);
    }
    out->starts = cli_starts_yes;
    for (size_t i = 0; i < out->count; i++) {
        if (out->reasons[i].verdict == cli_starts_no)
            out->starts = cli_starts_no;
        else if (out->starts == cli_starts_yes)
            out->starts = cli_starts_depends;
    }
}

const char *cli_starts_word(cli_starts s)
{
    return s == cli_starts_yes ? "yes" : s == cli_starts_no ? "no" : "depends";
}

const cli_reason *cli_deciding_reason(const cli_decision *dec)
{
    for (size_t i = 0; i < dec->count; i++) {
        if (dec->reasons[i].verdict == dec->starts)
            return &dec->reasons[i];
    }
    return dec->count ? &dec->reasons[0] : nullptr;
}

void cli_starts_cell(cli_starts starts, const char *brief, char *out, size_t size)
{
    if (starts == cli_starts_yes)
        say(out, size, "yes");
    else
        say(out, size, "%s: %s", cli_starts_word(starts), brief ? brief : "?");
}

void cli_desktop_phrase(const cli_desktop *d, char *out, size_t size)
{
    if (d->names[0])
        say(out, size, " under %s", d->names);
    else
        say(out, size, " (no desktop set)");
}
