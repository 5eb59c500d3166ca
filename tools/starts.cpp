/* SPDX-License-Identifier: MIT */
#include "starts.h"

#include "exec_line.h"

#include "catalogue/desktop_file.h"
#include "catalogue/dirs.h"
#include "util/identity.h"
#include "util/owned.h"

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
/* Where a bare program name is looked for when PATH is unset. */
constexpr char default_path[] = "/usr/local/bin:/usr/bin:/bin";
constexpr char autostart_suffix[] = "/autostart";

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

/* The main group's last value of key, trailing blanks left out (as
 * systemd's generator reads it; GLib keeps them). False when the key is
 * not there. */
bool value_of(const char *text, size_t len, const char *key, char *out)
{
    if (zu_desktop_get(text, len, key, out, value_size) < 0)
        return false;
    out[trim_right(out).size()] = '\0';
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

/* Whether the text, up to its end or first NUL, is well-formed UTF-8:
 * no stray or missing continuation byte, no overlong form, no surrogate,
 * nothing past U+10FFFF. */
bool is_utf8(const char *text, size_t len)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text), *end = p + len;
    while (p < end && *p) {
        const unsigned char b = *p;
        size_t n = b < 0x80 ? 0 : b >= 0xc2 && b < 0xe0 ? 1 : b >= 0xe0 && b < 0xf0 ? 2 : b >= 0xf0 && b < 0xf5 ? 3 : 4;
        if (n == 4 || static_cast<size_t>(end - p) <= n)
            return false;
        unsigned long c = n ? b & (0x3f >> n) : b;
        for (size_t i = 1; i <= n; i++) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            c = c << 6 | (p[i] & 0x3f);
        }
        if ((n == 2 && (c < 0x800 || (c >= 0xd800 && c < 0xe000))) || (n == 3 && (c < 0x10000 || c > 0x10ffff)))
            return false;
        p += n + 1;
    }
    return true;
}

bool is_executable(const char *path)
{
    struct stat st;
    /* With the effective (file-system) identity, not access()'s real one:
     * the user directory's owner's, when the caller has taken it on. */
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode) && faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

/* Whether a program is there to run: a name with a slash is the file
 * itself, a bare name is looked for in PATH (an empty part of it being the
 * working directory), as the starters look. */
bool program_found(const char *name)
{
    if (strchr(name, '/'))
        return is_executable(name);
    const char *path = getenv("PATH");
    std::string_view rest(path ? path : default_path);
    for (;;) {
        size_t end = rest.find(':');
        std::string_view dir = head(rest, end);
        char candidate[cli_path_size];
        if (dir.empty())
            dir = ".";
        if (snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(dir.size()), dir.data(), name) <
                static_cast<int>(sizeof candidate) &&
            is_executable(candidate))
            return true;
        if (end == std::string_view::npos)
            return false;
        rest.remove_prefix(end + 1);
    }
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
void need_program(cli_decision *out, const char *name, const char *what)
{
    if (program_found(name))
        return;
    char brief[cli_brief_size];
    say(brief, sizeof brief, "missing %s", base_name(name));
    reason(out, cli_starts_no, brief, "%s%s is %s", what, name,
           strchr(name, '/') ? "not an executable file" : "not found in PATH");
}

void check_desktop(cli_decision *out, const char *text, size_t len, const cli_desktop *d)
{
    char only[value_size], no[value_size];
    const bool has_only = value_of(text, len, "OnlyShowIn", only);
    const bool has_not = value_of(text, len, "NotShowIn", no);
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
void check_gnome_switch(cli_decision *out, const char *text, size_t len, const cli_desktop *d)
{
    char v[value_size];
    if (!value_of(text, len, "X-GNOME-Autostart-enabled", v) || (strcmp(v, "false") && strcmp(v, "0")))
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
void check_condition(cli_decision *out, const char *text, size_t len, const char *config_dir)
{
    char v[value_size];
    if (!value_of(text, len, "AutostartCondition", v) || !v[0])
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
    char path[cli_path_size];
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

void cli_decide_text(const cli_entry *e, const char *text, size_t len, const cli_desktop *d, const char *config_dir,
                     cli_decision *out)
{
    out->count = 0;
    char v[value_size], program[value_size];
    if (e->overridden_by) {
        reason(out, cli_starts_no, "overridden", "overridden by %s, which is read in its place", e->overridden_by->path);
    } else {
        if (!e->enabled) {
            /* The last Hidden line is named when it is the one that says so. */
            const bool named = value_of(text, len, "Hidden", v) &&
                               (!strcmp(v, "true") || (v[0] >= '0' && v[0] <= '9') || v[0] == '+' || v[0] == '-');
            reason(out, cli_starts_no, "off", "switched off (%s%s)", named ? "Hidden=" : "Hidden", named ? v : "");
        }
        if (!is_utf8(text, len))
            reason(out, cli_starts_depends, "not UTF-8",
                   "its text is not valid UTF-8: it depends on the starter (systemd's generator refuses such a "
                   "file, GLib reads it)");
        if (!value_of(text, len, "Type", v)) {
            reason(out, cli_starts_no, "no Type", "no Type line: only Type=Application entries are started");
        } else if (strcmp(v, "Application")) {
            char brief[cli_brief_size];
            say(brief, sizeof brief, "Type=%s", v);
            reason(out, cli_starts_no, brief, "Type=%s: only Type=Application entries are started", v);
        }
        if (!value_of(text, len, "Exec", v) || !cli_exec_program(v, program, sizeof program))
            reason(out, cli_starts_no, "no Exec", "no command in an Exec line: there is nothing to run");
        else
            need_program(out, program, "");
        if (value_of(text, len, "TryExec", v) && v[0])
            need_program(out, v, "TryExec=");
        check_desktop(out, text, len, d);
        check_gnome_switch(out, text, len, d);
        check_condition(out, text, len, config_dir);
        if (value_of(text, len, "X-KDE-autostart-condition", v) && v[0])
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

void cli_decide(const cli_entries *l, const cli_entry *e, const cli_desktop *d, cli_decision *out)
{
    zu_buf_owner text;
    char error[cli_reason_size];
    /* An overridden entry is decided without its text. */
    const bool read = e->overridden_by || cli_entry_text(e, &text.b, error, sizeof error);
    cli_decide_read(l, e, d, read ? &text.b : nullptr, error, out);
}

void cli_decide_read(const cli_entries *l, const cli_entry *e, const cli_desktop *d, const zu_buf *text,
                     const char *error, cli_decision *out)
{
    if (!text && !e->overridden_by) {
        out->count = 0;
        reason(out, cli_starts_depends, "unreadable", "%s", error);
        out->starts = cli_starts_depends;
        return;
    }
    /* The user's configuration directory is the one the user directory
     * is in; file conditions look there with its owner's rights. */
    char config[cli_path_size];
    say(config, sizeof config, "%s", l->user_dir);
    const size_t n = strlen(config), suffix = sizeof autostart_suffix - 1;
    if (n > suffix && !strcmp(config + n - suffix, autostart_suffix))
        config[n - suffix] = '\0';
    else
        config[0] = '\0';
    zu_identity_scope as_owner;
    if (zu_user_dir_enter(&as_owner.id) == zu_identity_refused)
        config[0] = '\0';
    const bool has_text = text && text->data;
    cli_decide_text(e, has_text ? text->data : "", has_text ? text->length : 0, d, config, out);
}

const char *cli_starts_word(cli_starts s)
{
    return s == cli_starts_yes ? "yes" : s == cli_starts_no ? "no" : "depends";
}

void cli_decision_cell(const cli_decision *dec, char *out, size_t size)
{
    if (dec->starts == cli_starts_yes) {
        say(out, size, "yes");
        return;
    }
    /* The first reason of the kind that decided. */
    const cli_reason *r = &dec->reasons[0];
    for (size_t i = 0; i < dec->count; i++) {
        if (dec->reasons[i].verdict == dec->starts) {
            r = &dec->reasons[i];
            break;
        }
    }
    say(out, size, "%s: %s", cli_starts_word(dec->starts), dec->count ? r->brief : "?");
}

void cli_desktop_phrase(const cli_desktop *d, char *out, size_t size)
{
    if (d->names[0])
        say(out, size, " under %s", d->names);
    else
        say(out, size, " (no desktop set)");
}
