/* SPDX-License-Identifier: MIT */
#include "model/starts.h"
#include "model/format.h"

#include "model/exec_line.h"

#include "catalogue/desktop_file.h"
#include "util/owned.h"
#include "util/utf8.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <string_view>
#include <strings.h>
#include <unistd.h>

namespace {

/* Room for one value the rules read; a longer one is cut. */
constexpr size_t value_size = 2048;

/* A key name that no line can have (a key line never begins with "["):
 * the localized Hidden keys where there is no locale. */
constexpr char no_key[] = "[none]";

/* The keys' names, by cli_key; the localized ones are the rules'. */
constexpr std::string_view key_names[key_count] = {
    "Hidden",
    no_key,
    no_key,
    "Type",
    "Exec",
    "TryExec",
    "OnlyShowIn",
    "NotShowIn",
    "X-OnlyShowIn",
    "X-NotShowIn",
    "X-GNOME-Autostart-enabled",
    "X-GNOME-HiddenUnderSystemd",
    "X-GNOME-Autostart-Phase",
    "AutostartCondition",
    "X-KDE-autostart-condition",
    "X-KDE-autostart-phase",
    "X-systemd-skip",
    "X-XFCE-Autostart-Override",
    "RunHook",
    "X-LXQt-Need-Tray",
    "X-LXQt-Module",
    "URL",
    "Name",
    "Path",
    "X-GNOME-Autostart-Delay",
    "X-MATE-Autostart-Delay",
};

/* The text keys systemd's generator unescapes, where an escape it does not
 * know spoils the file. */
constexpr cli_key systemd_text_keys[] = {key_name,      key_exec,          key_path,        key_try_exec,
                                         key_type,      key_condition,     key_kde_condition, key_gnome_phase};

/* gnome-session 43's phases, by the names X-GNOME-Autostart-Phase gives;
 * any other is the Application phase. */
constexpr const char *gnome_phases[] = {"EarlyInitialization", "PreDisplayServer", "DisplayServer", "Initialization",
                                        "WindowManager",       "Panel",            "Desktop"};

/* Plasma's phases, by number and by name; any other is Applications. */
constexpr const char *kde_phases[][2] = {{"0", "BaseDesktop"}, {"1", "DesktopServices"}, {"2", "Applications"}};

/* xfce4-session's run hooks, by RunHook's number. */
constexpr const char *xfce_hooks[] = {"login", "logout", "shutdown", "restart", "suspend", "hibernate", "hybrid sleep",
                                      "a switch of user"};

/* gnome-session's condition kinds, matched by any leading part of them. */
enum gnome_kind { kind_if_exists, kind_unless_exists, kind_gsettings, kind_gnome3, kind_unknown };
// Indexed by gnome_kind, so both lists must keep the same order, and kind_unknown doubles as the
// number of entries. Order also settles short words, as the first entry that a word leads wins:
// "G" is GSettings, and "GN" is needed to reach GNOME3.
constexpr const char *gnome_kinds[] = {"if-exists", "unless-exists", "GSettings", "GNOME3"};

/* The first version of systemd whose generator turns a GNOME startup phase
 * into NotShowIn=GNOME rather than making no unit. */
constexpr unsigned systemd_phase_to_not_show_in = 253;

// The first n characters of s. The callers pass what find() returned, so npos (no separator left)
// gives the whole of s, and the last item of a list needs no case of its own. The result points
// into s and is not NUL-terminated.
std::string_view head(std::string_view s, size_t n)
{
    return std::string_view(s.data(), n < s.size() ? n : s.size());
}

std::string_view trim(std::string_view s)
{
    // Takes off spaces and tabs alone, first at the end and then at the start; each loop tests for
    // emptiness, so a value of nothing but blanks ends as an empty view. The result still points
    // into the caller's text.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool same_any_case(std::string_view a, std::string_view b)
{
    // The sizes are compared first because strncasecmp over a.size() characters would by itself
    // accept a mere beginning: "tru" against "true" has to be false.
    return a.size() == b.size() && !strncasecmp(a.data(), b.data(), a.size());
}

/* Adds a reason, with its verdict and brief, as long as there is room. */
__attribute__((format(printf, 4, 5))) void reason(cli_decision *out, cli_starts verdict, const char *brief,
                                                  const char *fmt, ...)
{
    // When the list is full, the reason is dropped together with its verdict. cli_decide works out
    // the answer from the stored reasons alone, so cli_reasons_max has to leave room for all that
    // one decision can add.
    if (out->count == cli_reasons_max)
        return;
    cli_reason *r = &out->reasons[out->count++];
    r->verdict = verdict;
    // The brief goes through "%s" because callers build it from the entry's own text (a Type, a
    // list, a condition), where a percent sign must stay a plain character.
    cli_format(r->brief, sizeof r->brief, "%s", brief);
    va_list ap;
    va_start(ap, fmt);
    (void)vsnprintf(r->text, sizeof r->text, fmt, ap);
    va_end(ap);
}

/* ---- Booleans ------------------------------------------------------------ */

enum bool_value { bool_false, bool_true, bool_bad };

bool word_in(std::string_view v, std::initializer_list<const char *> words)
{
    // Whole words are compared, in any case. Callers pass a value that read_bool has already
    // trimmed, so "Yes" matches "yes" while "yes please" matches nothing.
    for (const char *w : words) {
        if (same_any_case(v, w))
            return true;
    }
    return false;
}

/* v as the reader reads a boolean; blanks around it left out. */
bool_value read_bool(cli_bool_reader how, std::string_view v)
{
    // Trimmed here even though value_of trims booleans too: decide_file hands over a key's lines
    // straight from the reading, blanks included.
    v = trim(v);
    switch (how) {
    case bools_library: {
        int h;
        // h is looked at only when the call says it could read the value; otherwise the answer is
        // bool_bad and h is left alone.
        return zu_desktop_hidden_value(v.data(), v.size(), &h) ? (h ? bool_true : bool_false) : bool_bad;
    }
    case bools_systemd:
        return word_in(v, {"1", "yes", "y", "true", "t", "on"})    ? bool_true
               : word_in(v, {"0", "no", "n", "false", "f", "off"}) ? bool_false
                                                                   : bool_bad;
    case bools_glib:
        // Case counts here, unlike for the systemd, KConfig and xfce readers: "True" or "yes" is
        // bool_bad. What bad means is up to the caller: gnome_switches takes it as disabled,
        // decide_hidden as not hidden.
        return v == "true" || v == "1" ? bool_true : v == "false" || v == "0" ? bool_false : bool_bad;
    case bools_kconfig:
        // There is no bad value for this reader. An empty value is in no list of false words, so
        // it is true, the reverse of bools_qt, which reads empty as false.
        return word_in(v, {"false", "no", "off", "0"}) ? bool_false : bool_true;
    case bools_xfce:
        return word_in(v, {"true", "on", "yes"}) ? bool_true : bool_false;
    case bools_qt:
        return v.empty() || v == "0" || same_any_case(v, "false") ? bool_false : bool_true;
    }
    return bool_bad;
}

/* ---- Lists --------------------------------------------------------------- */

/* Whether the ';' list holds item (in any case, when told); empty items
 * are none. */
bool list_has(std::string_view list, std::string_view item, bool any_case = false)
{
    // Items are compared as they stand between the semicolons, without trimming: "GNOME;;KDE;"
    // holds GNOME and KDE, but "GNOME; KDE" holds " KDE", which does not match "KDE". The last
    // item needs no ';' after it.
    while (!list.empty()) {
        size_t end = list.find(';');
        std::string_view one = head(list, end);
        if (!one.empty() && (any_case ? same_any_case(one, item) : one == item))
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
    // A list of semicolons alone, such as ";;", has no item, and neither has an empty one. A blank
    // counts as an item, since anything but ';' does.
    return list.find_first_not_of(';') != std::string_view::npos;
}

/* The next name of a ':' list, empty ones skipped; false at its end. */
bool next_desktop(std::string_view *rest, std::string_view *name)
{
    // Used for desktop names and for the directories of XDG_CONFIG_DIRS alike. *rest is the
    // caller's place in the list and moves on with each call: "GNOME::KDE" gives GNOME, then KDE,
    // then false.
    while (!rest->empty()) {
        size_t end = rest->find(':');
        *name = head(*rest, end);
        // The place moves past the name before the name is tested, so an empty one is skipped by
        // going round again and the loop can't stay at the same spot.
        rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
        if (!name->empty())
            return true;
    }
    return false;
}

bool desktop_is(const cli_desktop *d, std::string_view want)
{
    // Compares whole components with their case kept: "ubuntu:GNOME" is GNOME, while
    // "GNOME-Classic" or "gnome" alone is not.
    std::string_view rest(d->names), name;
    while (next_desktop(&rest, &name)) {
        if (name == want)
            return true;
    }
    return false;
}

/* Whether a desktop name is one GLib takes from XDG_CURRENT_DESKTOP. */
bool glib_takes(std::string_view name)
{
    for (char c : name) {
        // The cast matters: isalnum is undefined for a negative char, which a byte of a non-ASCII
        // name is where char is signed.
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return false;
    }
    return !name.empty();
}

/* Whether the text value holds only escapes systemd's generator knows. */
bool systemd_escapes_known(std::string_view v, char *bad)
{
    // Looks at pairs, so the loop ends one short of the last character; a backslash in that last
    // place has nothing after it to judge and passes. *bad is set only when the answer is false.
    for (size_t i = 0; i + 1 < v.size(); i++) {
        if (v[i] != '\\')
            continue;
        if (!strchr("sntr\\;", v[i + 1])) {
            *bad = v[i + 1];
            return false;
        }
        // Steps over the character just accepted. Without this the second backslash of an escaped
        // backslash would be taken for the start of another escape, and two backslashes followed
        // by q would be reported as a bad \q.
        i++;
    }
    return true;
}

const char *base_name(const char *path)
{
    // For a path that ends in '/' the whole path is returned rather than an empty name, so that a
    // brief made from it still says something.
    const char *slash = strrchr(path, '/');
    return slash && slash[1] ? slash + 1 : path;
}

/* ---- One decision -------------------------------------------------------- */

/* What one decision reads: the starter's row, the entry, and how far the
 * rules have come. */
struct view {
    // Not const, because a decision fills caches kept in the rules: the answer of xfce_a11y, and
    // the program lookups are made through r->programs.
    cli_rules *r;
    // Kept beside the row because some steps go by the starter itself: the bit it has in
    // overrider_takes, xfce's need of an installed locale, and the wording of say_how.
    cli_starter_id id;
    const cli_starter *s;
    const cli_entry_input *in;
    cli_decision *out;
    bool own_keys;      /* the entry's own keys are read (not when a byte-order mark spoils its header) */
    bool unit_made;     /* systemd: nothing keeps the generator from writing a unit */
    bool link;          /* libqtxdg: a Link entry, whose URL is opened */
    bool not_gnome;     /* systemd: a startup phase turned into NotShowIn=GNOME */
};

bool has(const view &v, cli_rule rule)
{
    return (v.s->rules & rule) != 0;
}

/* The line of key that the starter reads: the entry's own, or, for a
 * user's file stacked over a system file, the system file's when the
 * user's has none. */
const zu_desktop_key *line_of(const view &v, cli_key k)
{
    // With own_keys off the entry's own lines are passed over as if absent, which is how
    // decide_file lets a file without a usable header fall through to the system file's keys.
    const zu_desktop_key *key = v.own_keys ? &v.in->reading->keys[k] : nullptr;
    // Only a key with no line at all falls through to the file beneath. A line with an empty value
    // is still a line, so "OnlyShowIn=" in the user's file hides the system file's OnlyShowIn.
    if ((!key || !key->value) && v.in->beneath && v.s->merge == merge_key_by_key)
        key = &v.in->beneath->keys[k];
    return key && key->value ? key : nullptr;
}

/* The value of key as the starter reads it, into out (value_size bytes),
 * cut to that room; false when no line has it. A text key takes the first
 * line where the starter says so, else the last; a boolean (as_bool) the
 * last. */
bool value_of(const view &v, cli_key k, char *out, bool as_bool = false)
{
    // When there is no line, out is left as it was, so a caller must not read it after false.
    // bool_of is the variant that clears it.
    const zu_desktop_key *key = line_of(v, k);
    if (!key)
        return false;
    // Booleans are kept out of the first-line rule: with two Hidden lines the last one counts,
    // even for a starter whose text keys take the first.
    const bool first = has(v, rule_first_wins) && !as_bool;
    std::string_view s(first ? key->first : key->value, first ? key->first_len : key->value_len);
    // Cut to 2047 characters so that the closing NUL fits in value_size. Whatever is decided from
    // the value, and the text quoted in a reason, rests on this part alone.
    s = head(s, value_size - 1);
    if (has(v, rule_trims_values) || as_bool)
        s = trim(s);
    memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return true;
}

/* A boolean key as the starter reads it: bool_false when not there. */
bool_value bool_of(const view &v, cli_key k, char *text)
{
    // The text is emptied for a missing key so that it can be printed either way. A value that
    // can't be read comes back as bool_bad, not bool_false; callers that test for bool_true treat
    // the two alike.
    if (!value_of(v, k, text, true)) {
        text[0] = '\0';
        return bool_false;
    }
    return read_bool(v.s->bools, text);
}

void no(view &v, const char *brief, const char *text)
{
    reason(v.out, cli_starts_no, brief, "%s", text);
}

/* The user's configuration directory, "" while it can't be looked in. */
const char *config_dir(const view &v)
{
    return v.r->config_dir;
}

/* Whether the file at path exists, as the user directory's owner sees
 * it: access() would ask with the caller's real identity. */
bool exists_for_owner(const char *path)
{
    return cli_owner_may(path, F_OK);
}

/* A program that must be there: of Exec, or of TryExec. */
bool need_program(view &v, const char *name, const char *what)
{
    // The argument what is the text put before the name in the reason: empty for Exec, "TryExec="
    // for TryExec. For TryExec=/opt/x/foo the brief is "missing foo" and the reason
    // "TryExec=/opt/x/foo is not an executable file"; a bare foo is "not found in PATH" instead.
    if (cli_program_found(&v.r->programs, name))
        return true;
    char brief[cli_brief_size];
    cli_format(brief, sizeof brief, "missing %s", base_name(name));
    reason(v.out, cli_starts_no, brief, "%s%s is %s", what, name,
           strchr(name, '/') ? "not an executable file" : "not found in PATH");
    return false;
}

/* ---- The place of the file ----------------------------------------------- */

/* Whether the starter reads system entries in dir: $XDG_CONFIG_DIRS's
 * autostart directories (/etc/xdg's by default), and /etc/xdg's always
 * for a starter that says so. */
bool reads_dir(const view &v, const char *dir)
{
    // A plain string comparison, as is the one in the loop below, so dir has to come without a
    // trailing slash or a doubled one.
    if (has(v, rule_etc_xdg_too) && !strcmp(dir, "/etc/xdg/autostart"))
        return true;
    const char *env = getenv("XDG_CONFIG_DIRS");
    // An empty XDG_CONFIG_DIRS counts as an unset one and gives /etc/xdg. The other places that
    // read the variable use the same test, and the reason in decide_place prints the same default.
    std::string_view rest(env && *env ? env : "/etc/xdg"), one;
    while (next_desktop(&rest, &one)) {
        // Trailing slashes are taken off so that "/etc/xdg//" gives "/etc/xdg/autostart", the
        // spelling that dir is compared in; the last character is kept whatever it is.
        while (one.size() > 1 && one.back() == '/')
            one.remove_suffix(1);
        char path[zu::entry_path_size];
        cli_format(path, sizeof path, "%.*s/autostart", static_cast<int>(one.size()), one.data());
        if (!strcmp(path, dir))
            return true;
    }
    return false;
}

/* The user's file of the same name, and the directory: false when the
 * starter does not read this file at all. */
bool decide_place(view &v)
{
    const cli_entry_input *in = v.in;
    if (in->overridden_by) {
        // For a starter that reads both files as one entry, this system file gets no answer of its
        // own: its keys come into play as in->beneath when the user's file is decided.
        if (v.s->merge == merge_key_by_key) {
            reason(v.out, cli_starts_no, "overridden", "overridden by %s, whose keys %s reads over this file's",
                   in->overridden_by, v.s->program);
            return false;
        }
        // overrider_takes has one bit for each cli_starter_id: for cli_gnome, number 2, it is 1u
        // << 2, or 4. Only a merge_if_loaded starter whose bit is clear goes on to judge this
        // system file; for the others the user's file has taken its place.
        if (v.s->merge != merge_if_loaded || (in->overrider_takes & (1u << v.id))) {
            reason(v.out, cli_starts_no, "overridden", "overridden by %s, which is read in its place",
                   in->overridden_by);
            return false;
        }
        // A reason with verdict yes explains something without changing the answer, which starts
        // as yes in cli_decide. The function goes on, so the remaining rules still apply to this
        // file.
        reason(v.out, cli_starts_yes, "", "the user's %s is a file GLib refuses, so %s reads this one in its place",
               in->overridden_by, v.s->program);
    }
    // Asked of system entries only; the user's own directory is not held to XDG_CONFIG_DIRS.
    if (in->system && has(v, rule_config_dirs) && !reads_dir(v, in->dir)) {
        const char *env = getenv("XDG_CONFIG_DIRS");
        reason(v.out, cli_starts_no, "not read", "%s reads no entry in %s, only in $XDG_CONFIG_DIRS/autostart (%s)%s",
               v.s->program, in->dir, env && *env ? env : "/etc/xdg",
               has(v, rule_etc_xdg_too) ? " and /etc/xdg/autostart" : "");
        return false;
    }
    return true;
}

/* ---- The file as a whole ------------------------------------------------- */

bool has_header(const view &v, const cli_reading *rd)
{
    const zu_desktop_shape &sh = rd->shape;
    if (!sh.headers)
        return false;
    // The mark costs the group only when it touches the one header there is. If the header stands
    // on a later line, or a second one follows (headers is 2), the group is still found.
    return !(v.s->header == header_after_bom && sh.bom && sh.header_first_line && sh.headers == 1);
}

/* What keeps the starter from reading the file's keys at all: its header,
 * and for systemd, what spoils the whole file. */
bool decide_file(view &v)
{
    const zu_desktop_shape &sh = v.in->reading->shape;
    // GLib's conditions are tested in a fixed order and the first that fails is the one named, so
    // a file with both a byte-order mark and a stray line is reported for its mark.
    if (v.s->header == header_first) {
        const char *why = sh.bom             ? "it begins with a byte-order mark"
                          : sh.lines_before  ? "a key line stands before the [Desktop Entry] header"
                          : sh.stray_lines   ? "a line is no key, group header or comment"
                          : !sh.headers      ? "it has no [Desktop Entry] group"
                          : !sh.group_first  ? "its first group is not [Desktop Entry]"
                                             : nullptr;
        if (why) {
            // A refused user's file does not stand in for the system file of its name under
            // merge_if_loaded, and takes_place carries that out of the decision.
            v.out->takes_place = false;
            reason(v.out, cli_starts_no, "refused by GLib", "GLib refuses the file: %s", why);
            return false;
        }
        return true;
    }
    if (!has_header(v, v.in->reading)) {
        // Set before the file beneath is considered, because line_of goes by it from here on. If
        // that file has a header, its keys alone answer for the entry and the checks below go on
        // with them.
        v.own_keys = false;
        const cli_reading *under = v.s->merge == merge_key_by_key ? v.in->beneath : nullptr;
        if (under && has_header(v, under)) {
            reason(v.out, cli_starts_yes, "", "no key of it is in a [Desktop Entry] group: %s reads the system file's "
                                              "beneath it",
                   v.s->program);
        } else {
            v.unit_made = false;
            // has_header fails for two causes; a header count above zero means there was a header,
            // so the byte-order mark must be what spoiled it.
            if (sh.headers)
                reason(v.out, cli_starts_no, "no header",
                       "its byte-order mark spoils the [Desktop Entry] header on its first line: %s reads no key of it",
                       v.s->program);
            else
                reason(v.out, cli_starts_no, "no header", "no [Desktop Entry] header: %s reads no key of it",
                       v.s->program);
            return false;
        }
    }
    if (!has(v, rule_strict_file))
        return true;
    char text[value_size];
    if (sh.ill_formed_keys) {
        no(v, "ignored: not UTF-8", "systemd's generator ignores the file: a key line is not valid UTF-8");
        v.unit_made = false;
        return false;
    }
    for (cli_key k : {key_hidden, key_systemd_skip}) {
        const zu_desktop_key *key = line_of(v, k);
        if (!key)
            continue;
        // Both the first and the last line kept for the key are tested, although only the last
        // gives the value: Hidden=maybe followed by Hidden=false spoils the file even though the
        // final value is a good one.
        for (std::string_view one : {std::string_view(key->first, key->first_len),
                                     std::string_view(key->value, key->value_len)}) {
            if (read_bool(bools_systemd, one) != bool_bad)
                continue;
            // Cut first, then trimmed, so that the quoted value fits in text with its NUL.
            one = trim(head(one, value_size - 1));
            cli_format(text, sizeof text, "%.*s", static_cast<int>(one.size()), one.data());
            reason(v.out, cli_starts_no, "ignored: bad boolean",
                   "systemd's generator ignores the file: %.*s=%s is no boolean",
                   static_cast<int>(key_names[k].size()), key_names[k].data(), text);
            v.unit_made = false;
            return false;
        }
    }
    for (cli_key k : systemd_text_keys) {
        char bad;
        // value_of comes first in the condition as it fills text; a key without a line has nothing
        // to check. For a value such as "foo \q" the reason ends in (\q). The show-in lists are
        // not among these keys: read_lists drops a bad list without giving up the file.
        if (value_of(v, k, text) && !systemd_escapes_known(text, &bad)) {
            reason(v.out, cli_starts_no, "ignored: bad escape",
                   "systemd's generator ignores the file: %.*s=%s has an escape it does not know (\\%c)",
                   static_cast<int>(key_names[k].size()), key_names[k].data(), text, bad);
            v.unit_made = false;
            return false;
        }
    }
    return true;
}

/* ---- Hidden -------------------------------------------------------------- */

void decide_hidden(view &v)
{
    const cli_entry_input *in = v.in;
    char text[value_size];
    const char *which = "Hidden";
    bool_value hidden = bool_false;
    bool named = false;
    /* A localized line, under a locale the starter knows, comes first. */
    const bool locale = has(v, rule_localized_hidden) && v.r->locale_language[0] &&
                        (v.id != cli_xfce || v.r->locale_installed);
    // From the most particular to the least: under pt_BR.UTF-8 the order is Hidden[pt_BR],
    // Hidden[pt], Hidden. The first line found decides even when it says false, so
    // Hidden[pt]=false overrides Hidden=true. Without a region or language the name looked for is
    // no_key, which finds nothing.
    if (locale && value_of(v, key_hidden_region, text, true)) {
        which = v.r->hidden_region;
        named = true;
    } else if (locale && value_of(v, key_hidden_language, text, true)) {
        which = v.r->hidden_language;
        named = true;
    } else {
        named = value_of(v, key_hidden, text, true);
    }
    if (named)
        hidden = read_bool(v.s->bools, text);
    /* The listing's off that comes of a line before the header alone. */
    const zu_desktop_key &own = in->reading->keys[key_hidden];
    // True when the listing's off can only come from a line above the header: there is such a
    // line, and the group's own Hidden is missing or does not read as true in the listing's own
    // way.
    const bool off_before_header = !in->enabled && own.before && (!own.value || read_bool(bools_library, std::string_view(own.value, own.value_len)) != bool_true);
    if (hidden == bool_true) {
        // Either way the entry does not start. The wording differs because the listing and the
        // starter may read one value differently: Hidden=off is true for a reader that takes
        // anything but its false words or values as true, if the reader is bools_qt, while another
        // may read it as false.
        if (!in->enabled)
            reason(v.out, cli_starts_no, "off", "switched off (%s=%s)", which, text);
        else
            reason(v.out, cli_starts_no, "hidden", "%s=%s: %s reads it as true, though the listing shows it on", which,
                   text, v.s->program);
        v.unit_made = false;
        return;
    }
    // From here on this starter does not read the entry as hidden. If the listing has it on as
    // well there is nothing to explain; what follows accounts for an entry that is listed as off.
    // Hidden=1, for example, is true in the listing but false for bools_xfce, which knows only
    // true, on and yes.
    if (in->enabled)
        return;
    if (off_before_header)
        reason(v.out, cli_starts_yes, "", "listed off by a Hidden line before the header, which no desktop reads");
    else if (v.s->bools == bools_library)
        /* The listing's reading: the last line it takes says off. */
        reason(v.out, cli_starts_no, "off", "switched off (Hidden)");
    else
        reason(v.out, cli_starts_yes, "", "listed off by %s=%s, which %s reads as false", which, text, v.s->program);
}

/* ---- Type, Exec, TryExec ------------------------------------------------- */

void decide_type(view &v)
{
    char t[value_size], brief[cli_brief_size];
    const bool typed = value_of(v, key_type, t);
    // The brief is made only when there is a Type; each branch below that uses it has tested typed
    // first.
    if (typed)
        cli_format(brief, sizeof brief, "Type=%s", t);
    const char *program = v.s->program;
    switch (v.s->type) {
    case type_application:
        if (!typed)
            no(v, "no Type", "no Type line: only Type=Application entries are started");
        else if (strcmp(t, "Application"))
            reason(v.out, cli_starts_no, brief, "Type=%s: only Type=Application entries are started", t);
        else
            return;
        // Under this rule a wrong or missing Type makes the starter refuse the file, not just skip
        // it: the file then does not displace a system file of its name, and no unit is written
        // for it. The other Type rules leave both flags alone.
        v.out->takes_place = false;
        v.unit_made = false;
        return;
    case type_application_or_none:
        if (typed && strcmp(t, "Application") && strcmp(t, "Service"))
            reason(v.out, cli_starts_no, brief, "Type=%s: %s starts only Type=Application entries, or ones with no Type",
                   t, program);
        return;
    case type_application_any_case:
        if (typed && strcasecmp(t, "Application"))
            reason(v.out, cli_starts_no, brief,
                   "Type=%s: %s starts only Type=Application entries (in any case), or ones with no Type", t, program);
        return;
    case type_detected: {
        char e[value_size], command[value_size];
        // There is a command when Exec has a line and a program can be picked out of it; the name
        // itself is not needed here, decide_exec gets it again and looks for it.
        const bool command_there = value_of(v, key_exec, e) && cli_exec_program(e, command, sizeof command);
        if (typed && !strcmp(t, "Link")) {
            // Tells decide_exec to leave Exec and TryExec out, since a link has a URL to open and
            // no program, and makes say_how speak of that URL.
            v.link = true;
            if (!value_of(v, key_url, e) || !e[0])
                reason(v.out, cli_starts_no, "no URL", "Type=Link with no URL: %s opens nothing", program);
        } else if (typed && !strcmp(t, "Directory")) {
            reason(v.out, cli_starts_no, brief, "Type=Directory: %s starts nothing of it", program);
        } else if (typed && strcmp(t, "Application") && !command_there) {
            // An unknown Type passes when there is a command, as it is then treated as an
            // application: Type=Foo with Exec=foo starts, Type=Foo alone does not.
            // Type=Application without a command is left to decide_exec, which reports it for
            // every starter.
            reason(v.out, cli_starts_no, brief, "Type=%s and no command: libqtxdg finds nothing to run", t);
        } else if (!typed && !command_there) {
            no(v, "no Type", "no Type line and no command: libqtxdg finds nothing to run");
        }
        return;
    }
    }
}

void decide_exec(view &v)
{
    if (v.link)
        return;
    char e[value_size], program[value_size];
    if (!value_of(v, key_exec, e) || !cli_exec_program(e, program, sizeof program)) {
        no(v, "no Exec", "no command in an Exec line: there is nothing to run");
        v.unit_made = false;
    } else if (!need_program(v, program, "")) {
        // Under merge_if_loaded a file whose program is missing is not loaded, so the system file
        // of its name is left in force. Under the other merge rules the user's file still takes
        // its place, although nothing starts. The TryExec check below does the same.
        v.out->takes_place = v.out->takes_place && v.s->merge != merge_if_loaded;
        v.unit_made = false;
    }
    // Looked at even when Exec has already failed, so that both causes are listed; the first one
    // recorded is the one that cli_deciding_reason gives.
    char t[value_size];
    if (!value_of(v, key_try_exec, t))
        return;
    if (!t[0]) {
        // For the starters without either flag an empty TryExec is the same as no TryExec line.
        if (has(v, rule_empty_try_exec_stops) || has(v, rule_generator)) {
            reason(v.out, cli_starts_no, "empty TryExec", "TryExec= is empty: %s finds no program of no name",
                   v.s->program);
            v.unit_made = false;
        }
        return;
    }
    // "foo --bar" is tested as foo. A value that begins with '/' is kept whole, so a path with a
    // space in it stays one path.
    if (has(v, rule_try_exec_first_word) && t[0] != '/') {
        if (char *space = strchr(t, ' '))
            *space = '\0';
    }
    if (!need_program(v, t, "TryExec=")) {
        v.out->takes_place = v.out->takes_place && v.s->merge != merge_if_loaded;
        v.unit_made = false;
    }
}

/* ---- OnlyShowIn, NotShowIn ----------------------------------------------- */

/* The lists as the starter reads them; false when neither is there. */
struct show_lists {
    char only[value_size], no[value_size];
    bool has_only, has_not;
};

void read_lists(const view &v, show_lists *l)
{
    l->has_only = value_of(v, key_only_show_in, l->only);
    l->has_not = value_of(v, key_not_show_in, l->no);
    if (has(v, rule_lxqt_keys)) {
        // The X- key is read only when the plain one has no line. The || also protects the text:
        // value_of is not called again, so it can't write over a list already there.
        l->has_only = l->has_only || value_of(v, key_x_only_show_in, l->only);
        l->has_not = l->has_not || value_of(v, key_x_not_show_in, l->no);
    }
    /* systemd's generator drops a list with an escape it does not know. */
    char bad;
    if (has(v, rule_strict_file)) {
        l->has_only = l->has_only && systemd_escapes_known(l->only, &bad);
        l->has_not = l->has_not && systemd_escapes_known(l->no, &bad);
    }
    // Two degrees of emptiness: here both "OnlyShowIn=" and "OnlyShowIn=;" count as no line, while
    // under empty_value_absent below only the first does, and ";" stays a list that no desktop
    // matches.
    if (v.s->empty_only == empty_only_absent && l->has_only && !list_has_any(l->only))
        l->has_only = false;
    if (v.s->empty_only == empty_value_absent && l->has_only && !l->only[0])
        l->has_only = false;
    // Set by generator_phase, which is why cli_decide has to run that step before decide_show_in.
    if (v.not_gnome) {
        /* GNOME taken out of OnlyShowIn, else put into NotShowIn. */
        if (l->has_only && list_has(l->only, "GNOME")) {
            char kept[value_size];
            size_t n = 0;
            std::string_view rest(l->only);
            while (!rest.empty()) {
                const size_t end = rest.find(';');
                const std::string_view one = head(rest, end);
                // Rebuilds the list without GNOME and without empty items, each item closed by
                // ';': "GNOME;KDE" becomes "KDE;". The size test counts that added ';' and keeps a
                // byte for the NUL. The result is not empty in practice, as generator_phase turns
                // down a list of GNOME alone before it sets not_gnome.
                if (!one.empty() && one != "GNOME" && n + one.size() + 1 < sizeof kept) {
                    memcpy(kept + n, one.data(), one.size());
                    n += one.size();
                    kept[n++] = ';';
                }
                rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            }
            kept[n] = '\0';
            memcpy(l->only, kept, n + 1);
        } else {
            const size_t n = strlen(l->no);
            if (n + 7 < sizeof l->no)
                cli_format(l->no + n, sizeof l->no - n, "%sGNOME;", n && l->no[n - 1] != ';' ? ";" : "");
            l->has_not = true;
        }
    }
}

/* The keys named as a reason gives them. */
void keys_text(const show_lists &l, char *out, size_t size)
{
    // With both lists the text reads "OnlyShowIn=KDE;, NotShowIn=XFCE;"; with one, neither the
    // comma nor the other key is shown.
    cli_format(out, size, "%s%s%s%s%s", l.has_only ? "OnlyShowIn=" : "", l.has_only ? l.only : "",
        l.has_only && l.has_not ? ", " : "", l.has_not ? "NotShowIn=" : "", l.has_not ? l.no : "");
}

/* The Desktop Entry Specification's way: the first name of the list that
 * either key names decides; when none does, only an entry without
 * OnlyShowIn shows. */
void show_in_order(view &v, const show_lists &l, std::string_view names, const char *shown_names)
{
    char brief[cli_brief_size];
    std::string_view rest(names), name;
    // The order is that of the session's names, not of the keys. For "ubuntu:GNOME" with
    // NotShowIn=GNOME, ubuntu decides nothing and GNOME then hides it; if OnlyShowIn named ubuntu,
    // the entry would show before GNOME was looked at. For a single name in both lists OnlyShowIn
    // wins, being tested first.
    while (next_desktop(&rest, &name)) {
        if (l.has_only && list_has(l.only, name))
            return;
        if (l.has_not && list_has(l.no, name)) {
            cli_format(brief, sizeof brief, "not in %.*s", static_cast<int>(name.size()), name.data());
            reason(v.out, cli_starts_no, brief, "NotShowIn=%s names %.*s", l.no, static_cast<int>(name.size()),
                   name.data());
            return;
        }
    }
    if (l.has_only) {
        cli_format(brief, sizeof brief, "only %s", l.only);
        reason(v.out, cli_starts_no, brief, "OnlyShowIn=%s does not name %s", l.only, shown_names);
    }
}

void decide_show_in(view &v)
{
    show_lists l;
    read_lists(v, &l);
    if (has(v, rule_xfce_keys)) {
        char text[value_size];
        // The override removes OnlyShowIn alone; a NotShowIn is still held against the desktop
        // further down.
        if (l.has_only && bool_of(v, key_xfce_override, text) == bool_true) {
            reason(v.out, cli_starts_yes, "", "X-XFCE-Autostart-Override=%s: xfce4-session does not read OnlyShowIn",
                   text);
            l.has_only = false;
        }
    }
    if (!l.has_only && !l.has_not)
        return;
    const cli_desktop *d = v.r->desktop;
    char brief[cli_brief_size];
    // Settled before the session's names are looked at, since an OnlyShowIn that names nothing
    // gives the same answer on every desktop; otherwise an unset desktop would turn it into
    // "depends". With a NotShowIn beside it, the ordinary path decides.
    if (v.s->empty_only == empty_only_stops && l.has_only && !l.has_not && !list_has_any(l.only) &&
        v.s->show_in == show_in_spec) {
        reason(v.out, cli_starts_no, "OnlyShowIn empty", "OnlyShowIn=%s names no desktop", l.only);
        return;
    }
    switch (v.s->names) {
    case names_session:
        if (!d->names[0]) {
            // Room for both values and what keys_text puts around them: "OnlyShowIn=", ", " and
            // "NotShowIn=" are 23 characters, and with the NUL that stays within the 32 added.
            char keys[2 * value_size + 32];
            keys_text(l, keys, sizeof keys);
            reason(v.out, cli_starts_depends, "no desktop set",
                   "%s: it depends on the desktop, and none is set (XDG_CURRENT_DESKTOP is empty; ask with --desktop "
                   "NAME)",
                   keys);
            return;
        }
        show_in_order(v, l, d->names, d->names);
        return;
    case names_session_valid: {
        /* GLib leaves out the names it does not take; gnome-session sets
         * its own when none is set. */
        char names[cli_desktop_size];
        size_t n = 0;
        // A row with this rule needs its desktop name set, because that name stands in when the
        // session has none.
        std::string_view rest(d->names[0] ? d->names : v.s->desktop), name;
        while (next_desktop(&rest, &name)) {
            // "X.Org:GNOME" is reduced to "GNOME", as a dot is not allowed. If no name is left,
            // the list is empty: an entry with OnlyShowIn is then turned down and one with only
            // NotShowIn shows.
            if (glib_takes(name) && n + name.size() + 1 < sizeof names) {
                if (n)
                    names[n++] = ':';
                memcpy(names + n, name.data(), name.size());
                n += name.size();
            }
        }
        names[n] = '\0';
        show_in_order(v, l, names, n ? names : "any desktop GLib takes from XDG_CURRENT_DESKTOP");
        return;
    }
    case names_fixed:
    case names_session_whole:
        // These two hold the lists to one single name, which is worked out below, so show_in_order
        // with its walk over several names does not apply.
        break;
    }
    char whole[cli_desktop_size];
    const char *name = v.s->desktop;
    // An unset variable leaves the row's own name in force. Otherwise "LXQt:KDE" is compared as it
    // stands, colon included, and OnlyShowIn=LXQt does not match it.
    if (v.s->names == names_session_whole && d->names[0]) {
        /* The whole variable, one name: libqtxdg 3.10 does not split it. */
        cli_format(whole, sizeof whole, "%s", d->names);
        name = whole;
    }
    const bool any_case = v.s->names_any_case;
    if (v.s->show_in == show_in_only_or_not) {
        // An OnlyShowIn with any text decides alone, and the return below it leaves NotShowIn
        // unread whether or not the name matched. An empty one falls through to the NotShowIn test
        // at the end.
        if (l.has_only && l.only[0]) {
            if (!list_has(l.only, name, any_case)) {
                cli_format(brief, sizeof brief, "only %s", l.only);
                reason(v.out, cli_starts_no, brief, "OnlyShowIn=%s does not name %s", l.only, name);
            }
            return;
        }
    } else if (l.has_only && !list_has(l.only, name, any_case)) {
        cli_format(brief, sizeof brief, "only %s", l.only);
        reason(v.out, cli_starts_no, brief, "OnlyShowIn=%s does not name %s%s", l.only, name,
               v.s->names == names_session_whole && strchr(name, ':') ? ", which libqtxdg 3.10 reads as one name" : "");
        return;
    }
    // Reached when OnlyShowIn is absent, names the desktop under show_in_only_and_not, or is empty
    // under show_in_only_or_not.
    if (l.has_not && list_has(l.no, name, any_case)) {
        cli_format(brief, sizeof brief, "not in %s", name);
        reason(v.out, cli_starts_no, brief, "NotShowIn=%s names %s", l.no, name);
    }
}

/* ---- The keys of the desktops -------------------------------------------- */

/* X-GNOME-Autostart-enabled, as the generic answers have it: GNOME's
 * session reads it, as a boolean. */
void generic_gnome_switch(view &v)
{
    char t[value_size];
    // Only the exact words false and 0 switch the entry off here; any other value says nothing,
    // where gnome_switches treats whatever is not true as off.
    if (!value_of(v, key_gnome_enabled, t) || (strcmp(t, "false") && strcmp(t, "0")))
        return;
    // The key matters to GNOME alone: with no desktop known the answer depends, under GNOME it is
    // no, and under any other desktop no reason is added.
    const cli_desktop *d = v.r->desktop;
    if (!d->names[0])
        reason(v.out, cli_starts_depends, "off in GNOME",
               "X-GNOME-Autostart-enabled=%s: GNOME's session does not start it, and no desktop is set", t);
    else if (desktop_is(d, "GNOME"))
        reason(v.out, cli_starts_no, "off in GNOME", "X-GNOME-Autostart-enabled=%s: GNOME's session does not start it",
               t);
}

/* AutostartCondition, as the generic answers have it: a file's presence or
 * absence, under the user's configuration directory, is settled here; any
 * other kind depends on settings the tool does not read. */
void generic_condition(view &v)
{
    char t[value_size];
    if (!value_of(v, key_condition, t) || !t[0])
        return;
    std::string_view cond(t);
    const size_t space = cond.find_first_of(" \t");
    std::string_view kind = head(cond, space), file;
    if (space != std::string_view::npos) {
        file = std::string_view(cond.data() + space, cond.size() - space);
        // Leading slashes go along with the blanks, so "if-exists /foo" looks for foo under the
        // user's configuration directory. gnome_condition differs here and takes such a path as
        // absolute.
        while (!file.empty() && (file[0] == ' ' || file[0] == '\t' || file[0] == '/'))
            file.remove_prefix(1);
    }
    const bool if_exists = kind.size() == 9 && !strncasecmp(kind.data(), "if-exists", 9);
    const bool unless_exists = kind.size() == 13 && !strncasecmp(kind.data(), "unless-exists", 13);
    // Besides other kinds, a file condition that names no file also ends here, as there is nothing
    // to look for.
    if ((!if_exists && !unless_exists) || file.empty()) {
        reason(v.out, cli_starts_depends, t, "depends on AutostartCondition=%s", t);
        return;
    }
    if (!config_dir(v)[0]) {
        reason(v.out, cli_starts_depends, t,
               "AutostartCondition=%s: there is no user configuration directory to look in", t);
        return;
    }
    char path[zu::entry_path_size];
    cli_format(path, sizeof path, "%s/%.*s", config_dir(v), static_cast<int>(file.size()), file.data());
    const bool exists = exists_for_owner(path);
    // Met in two cases: if-exists with the file there, and unless-exists with it missing. In the
    // other two a reason is given, with a brief such as "no foo.conf" or "foo.conf exists".
    if (if_exists == exists)
        return;
    char brief[cli_brief_size];
    cli_format(brief, sizeof brief, "%s%.*s%s", exists ? "" : "no ", static_cast<int>(file.size()), file.data(),
        exists ? " exists" : "");
    reason(v.out, cli_starts_no, brief, "AutostartCondition=%s: %s %s", t, path, exists ? "exists" : "does not exist");
}

void generic_extras(view &v)
{
    generic_gnome_switch(v);
    generic_condition(v);
    char t[value_size];
    if (value_of(v, key_kde_condition, t) && t[0])
        reason(v.out, cli_starts_depends, t, "depends on X-KDE-autostart-condition=%s", t);
}

/* X-GNOME-Autostart-enabled and X-GNOME-HiddenUnderSystemd, as
 * gnome-session reads them: the first disables when it is there and not
 * true (GLib's boolean, so any other value disables too). */
void gnome_switches(view &v)
{
    char t[value_size];
    if (value_of(v, key_gnome_enabled, t, true) && read_bool(bools_glib, t) != bool_true)
        reason(v.out, cli_starts_no, "off in GNOME", "X-GNOME-Autostart-enabled=%s: gnome-session does not start it", t);
    if (bool_of(v, key_gnome_hidden_under_systemd, t) != bool_true)
        return;
    // The key has an effect only under a systemd user manager. Without one the reason has verdict
    // yes, so it explains the line but does not keep the entry from starting.
    if (v.r->session->user_manager)
        reason(v.out, cli_starts_no, "left to systemd",
               "X-GNOME-HiddenUnderSystemd=%s: gnome-session, run by systemd, leaves it to a unit of its own", t);
    else
        reason(v.out, cli_starts_yes, "",
               "X-GNOME-HiddenUnderSystemd=%s counts only when systemd runs gnome-session, and no systemd user manager "
               "runs",
               t);
}

/* The next word of a condition: up to a space, then the spaces after it. */
std::string_view next_word(std::string_view *rest)
{
    // Only a space ends the word, but any white space after that space is skipped: "if-exists
    // foo" gives if-exists and leaves foo. Without a space the whole text is the word and *rest
    // becomes empty.
    const size_t space = rest->find(' ');
    const std::string_view word = head(*rest, space);
    rest->remove_prefix(word.size());
    while (!rest->empty() && isspace(static_cast<unsigned char>(rest->front())))
        rest->remove_prefix(1);
    return word;
}

/* Whether word is a leading part of kind, in any case: how gnome-session
 * tells a condition's kind (an empty word is a part of every one). */
bool leads(std::string_view word, const char *kind)
{
    return word.size() <= strlen(kind) && !strncasecmp(word.data(), kind, word.size());
}

/* AutostartCondition, as gnome-session 43 reads it. */
void gnome_condition(view &v)
{
    char t[value_size];
    if (!value_of(v, key_condition, t))
        return;
    std::string_view rest(t);
    const std::string_view word = next_word(&rest);
    int kind = kind_unknown;
    // The loop stops at the first kind the word leads, so "u" is unless-exists. An empty condition
    // leads the first entry and becomes if-exists with no file; its path is then the configuration
    // directory itself, and the condition is met when that directory is there.
    for (int k = 0; k < kind_unknown && kind == kind_unknown; k++) {
        if (leads(word, gnome_kinds[k]))
            kind = k;
    }
    if (kind == kind_gsettings) {
        reason(v.out, cli_starts_depends, t, "depends on AutostartCondition=%s", t);
        return;
    }
    if (kind == kind_gnome3) {
        const std::string_view sub = next_word(&rest);
        // if-session is tried first and unless-session only when it fails, so at most one of the
        // two is set, and a missing word counts as if-session.
        const bool if_session = leads(sub, "if-session"), unless_session = !if_session && leads(sub, "unless-session");
        if (if_session || unless_session) {
            const char *session = getenv("DESKTOP_SESSION");
            if (!session || !*session) {
                reason(v.out, cli_starts_depends, t,
                       "AutostartCondition=%s: it depends on the session's name, and DESKTOP_SESSION is not set", t);
            } else if ((rest == session) != if_session) {
                // Reached when the comparison and the kind disagree: if-session with another
                // session's name, or unless-session with this one's. The name is all that is left
                // of the condition and must match DESKTOP_SESSION exactly.
                reason(v.out, cli_starts_no, t, "AutostartCondition=%s: the session is %s", t, session);
            }
            return;
        }
        // GNOME3 followed by some other word joins the conditions of unknown kind, which keep the
        // entry from starting.
        kind = kind_unknown;
    }
    if (kind == kind_unknown) {
        reason(v.out, cli_starts_no, "unknown condition",
               "AutostartCondition=%s: gnome-session knows no condition of that kind, and does not start it", t);
        return;
    }
    char path[zu::entry_path_size];
    // A file without a leading slash, or none at all, is looked for under the user's configuration
    // directory; an absolute path is used as given and needs no such directory.
    if (rest.empty() || rest[0] != '/') {
        if (!config_dir(v)[0]) {
            reason(v.out, cli_starts_depends, t,
                   "AutostartCondition=%s: there is no user configuration directory to look in", t);
            return;
        }
        cli_format(path, sizeof path, "%s/%.*s", config_dir(v), static_cast<int>(rest.size()), rest.data());
    } else {
        cli_format(path, sizeof path, "%.*s", static_cast<int>(rest.size()), rest.data());
    }
    const bool exists = exists_for_owner(path);
    if ((kind == kind_if_exists) == exists)
        return;
    char brief[cli_brief_size];
    cli_format(brief, sizeof brief, "%s%.*s%s", exists ? "" : "no ", static_cast<int>(rest.size()), rest.data(),
        exists ? " exists" : "");
    reason(v.out, cli_starts_no, brief, "AutostartCondition=%s: %s %s", t, path, exists ? "exists" : "does not exist");
}

/* X-KDE-autostart-condition, "RCFILE:GROUP:KEY:DEFAULT", settled from the
 * rc file as KConfig cascades it: the user's, then each of
 * $XDG_CONFIG_DIRS. Fewer fields, or no file or key named, is met. */
void kde_condition(view &v, const char *t)
{
    std::string_view fields[4];
    size_t n = 0;
    std::string_view rest(t);
    // At most four fields are taken, and a fifth colon-separated part is ignored.
    // "foorc:General:Run:false" gives the file foorc, group General, key Run and default false; an
    // empty group is accepted, an empty file or key is not.
    while (n < 4) {
        const size_t end = rest.find(':');
        fields[n++] = head(rest, end);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    if (n < 4 || fields[0].empty() || fields[2].empty())
        return;
    // Only "true", in any case, makes the default true. Other words, "yes" and "1" among them,
    // leave it false.
    const bool fallback = same_any_case(fields[3], "true");
    char dirs[2 * zu::dir_path_size + 2];
    const char *env = getenv("XDG_CONFIG_DIRS");
    if (fields[0][0] == '/') {
        // An absolute file is not searched for in any directory: the list stays empty, and the
        // loop below runs once because of its absolute test and ends at the break.
        dirs[0] = '\0';
    } else if (!config_dir(v)[0]) {
        reason(v.out, cli_starts_depends, t,
               "X-KDE-autostart-condition=%s: there is no user configuration directory to look in", t);
        return;
    } else {
        // The user's directory stands first because the first file that sets the key decides.
        cli_format(dirs, sizeof dirs, "%s:%s", config_dir(v), env && *env ? env : "/etc/xdg");
    }
    char key_name[256], group[256];
    cli_format(key_name, sizeof key_name, "%.*s", static_cast<int>(fields[2].size()), fields[2].data());
    cli_format(group, sizeof group, "%.*s", static_cast<int>(fields[1].size()), fields[1].data());
    zu_buf_owner text;
    std::string_view dir_rest(dirs), dir;
    const bool absolute = fields[0][0] == '/';
    while (absolute || next_desktop(&dir_rest, &dir)) {
        char path[zu::entry_path_size];
        if (absolute)
            cli_format(path, sizeof path, "%.*s", static_cast<int>(fields[0].size()), fields[0].data());
        else
            cli_format(path, sizeof path, "%.*s/%.*s", static_cast<int>(dir.size()), dir.data(),
                static_cast<int>(fields[0].size()), fields[0].data());
        if (cli_read_small_file(path, &text.b)) {
            zu_desktop_key k = {key_name, nullptr, 0, nullptr, 0, 0, 0};
            zu_desktop_read(text.b.data, text.b.length, group, &k, 1, nullptr);
            // A file that can be read but does not set the key leaves the question to the next
            // directory. One that sets it ends the search, whether it says true or false, so a
            // user's true is not undone by a system file's false.
            if (k.value) {
                const std::string_view value = trim(std::string_view(k.value, k.value_len));
                if (read_bool(bools_kconfig, value) == bool_false)
                    reason(v.out, cli_starts_no, t, "X-KDE-autostart-condition=%s: %s sets %s=%.*s", t, path,
                           key_name, static_cast<int>(value.size()), value.data());
                return;
            }
        }
        if (absolute)
            break;
    }
    // No file set the key, so the fourth field decides. Nothing is recorded when it is true, as a
    // condition that is met needs no reason.
    if (!fallback)
        reason(v.out, cli_starts_no, t, "X-KDE-autostart-condition=%s: no %.*s sets %s, false by default", t,
               static_cast<int>(fields[0].size()), fields[0].data(), key_name);
}

/* systemd's generator: X-systemd-skip, and the startup phase by version. */
void generator_skip(view &v)
{
    char t[value_size];
    if (bool_of(v, key_systemd_skip, t) == bool_true) {
        reason(v.out, cli_starts_no, "skipped",
               "X-systemd-skip=%s: systemd's generator leaves the entry to the desktop's session", t);
        v.unit_made = false;
    }
}

void generator_phase(view &v)
{
    char t[value_size];
    if (!value_of(v, key_gnome_phase, t))
        return;
    const unsigned version = cli_systemd_version();
    // Version 0 stands for unknown. It has to be tested before the comparison below, where it
    // would pass for an old version and give a firm no.
    if (!version) {
        reason(v.out, cli_starts_depends, "phase",
               "X-GNOME-Autostart-Phase=%s: it depends on systemd's version, which can't be told here", t);
    } else if (version < systemd_phase_to_not_show_in) {
        reason(v.out, cli_starts_no, "phase",
               "X-GNOME-Autostart-Phase=%s: systemd %u's generator makes no unit of an entry with a startup phase", t,
               version);
        v.unit_made = false;
    } else {
        /* GNOME is taken out of OnlyShowIn, else put into NotShowIn: an
         * OnlyShowIn of GNOME alone leaves nothing. */
        char only[value_size];
        if (value_of(v, key_only_show_in, only) && list_has_any(only) && list_has(only, "GNOME")) {
            std::string_view rest(only);
            bool other = false;
            while (!rest.empty()) {
                const size_t end = rest.find(';');
                const std::string_view one = head(rest, end);
                // Looks for any desktop other than GNOME in the list. "GNOME;" has none, so
                // nothing would be left to start it; "GNOME;KDE;" has KDE, and the entry goes on
                // with GNOME taken out.
                other = other || (!one.empty() && one != "GNOME");
                rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            }
            if (!other) {
                reason(v.out, cli_starts_no, "phase",
                       "X-GNOME-Autostart-Phase=%s: systemd %u's generator leaves the entry to GNOME's session, and "
                       "OnlyShowIn names no other desktop",
                       t, version);
                v.unit_made = false;
                return;
            }
        }
        // Only a mark at this point: read_lists makes the change to the lists when decide_show_in
        // runs later in cli_decide.
        v.not_gnome = true;
        reason(v.out, cli_starts_yes, "",
               "X-GNOME-Autostart-Phase=%s: systemd %u's generator leaves the entry to GNOME's session there, and "
               "starts it elsewhere",
               t, version);
    }
}

/* The conditions systemd's unit leaves to a helper: without the helper
 * the generator writes a comment in the unit, which then starts anyway. */
void generator_conditions(view &v)
{
    char t[value_size];
    if (value_of(v, key_condition, t) && t[0]) {
        // With the helper installed the outcome is known only when the unit runs, hence "depends";
        // without it the condition has no effect and the reason is a yes.
        if (cli_program_found(&v.r->programs, "gnome-systemd-autostart-condition"))
            reason(v.out, cli_starts_depends, t,
                   "AutostartCondition=%s: the unit's ExecCondition runs gnome-systemd-autostart-condition", t);
        else
            reason(v.out, cli_starts_yes, "",
                   "AutostartCondition=%s is left out: there is no gnome-systemd-autostart-condition to test it", t);
    }
    if (value_of(v, key_kde_condition, t) && t[0]) {
        if (!cli_program_found(&v.r->programs, "kde-systemd-start-condition"))
            reason(v.out, cli_starts_yes, "",
                   "X-KDE-autostart-condition=%s is left out: there is no kde-systemd-start-condition to test it", t);
        else if (!strcasestr(v.r->desktop->names, "kde"))
            reason(v.out, cli_starts_yes, "",
                   "X-KDE-autostart-condition=%s: kde-systemd-start-condition tests it only in KDE", t);
        else
            kde_condition(v, t);
    }
}

/* Whether xfce4-session starts the assistive technologies: xfconf's
 * /general/StartAssistiveTechnologies in channel xfce4-session, false by
 * default, as the user's xfconf files (then the system's) hold it. */
bool xfce_a11y(cli_rules *r)
{
    // The files are searched once for each cli_rules: -1, set by cli_rules_init, means not yet
    // looked up, and 0 or 1 is the answer kept for later entries.
    if (r->xfce_a11y >= 0)
        return r->xfce_a11y;
    // The default is stored before the search, so it stands when no file can be read or none holds
    // the property.
    r->xfce_a11y = 0;
    const char *env = getenv("XDG_CONFIG_DIRS");
    char dirs[2 * zu::dir_path_size + 2];
    // With no user directory the text begins with ':', and next_desktop skips the empty item,
    // leaving the system directories alone.
    cli_format(dirs, sizeof dirs, "%s:%s", r->config_dir, env && *env ? env : "/etc/xdg");
    zu_buf_owner text;
    std::string_view rest(dirs), dir;
    while (next_desktop(&rest, &dir)) {
        char path[zu::entry_path_size];
        cli_format(path, sizeof path, "%.*s/xfce4/xfconf/xfce-perchannel-xml/xfce4-session.xml", static_cast<int>(dir.size()),
            dir.data());
        if (!cli_read_small_file(path, &text.b))
            continue;
        const std::string_view xml(text.b.data, text.b.length);
        // A search in the text rather than a reading of the XML. The quotes are part of what is
        // looked for, so a longer property name that contains this one does not match.
        const size_t at = xml.find("\"StartAssistiveTechnologies\"");
        if (at == std::string_view::npos)
            continue;
        const size_t end = xml.find('>', at);
        // The rest of the same tag, up to its '>' or the end of the file, so that the value of a
        // following property is not taken for this one's. The value attribute has to come after
        // the name and be written exactly value="true".
        const std::string_view tag(xml.data() + at, (end == std::string_view::npos ? xml.size() : end) - at);
        r->xfce_a11y = tag.find("value=\"true\"") != std::string_view::npos;
        break;
    }
    return r->xfce_a11y;
}

/* xfce4-session's own keys: RunHook, and the at-spi-* entries' pass. */

bool xfce_hook(view &v)
{
    char t[value_size];
    if (!value_of(v, key_run_hook, t))
        return true;
    /* xfce_rc_read_int_entry: strtol, with no test of its end. */
    const long hook = strtol(t, nullptr, 10);
    // Hook 0 is login, and text with no number at the start gives 0 as well, so "RunHook=abc"
    // counts as login while "2x" is hook 2.
    if (hook == 0)
        return true;
    char brief[cli_brief_size];
    // The table has eight entries, so 1 to 7 are named: RunHook=1 gives "at logout". Zero has been
    // dealt with above, and 8 or a negative number goes to the other branch, which does not index
    // the table.
    if (hook > 0 && hook < static_cast<long>(sizeof xfce_hooks / sizeof xfce_hooks[0])) {
        cli_format(brief, sizeof brief, "at %s", xfce_hooks[hook]);
        reason(v.out, cli_starts_no, brief, "not at login: xfce4-session runs it at %s (RunHook=%s)", xfce_hooks[hook],
               t);
    } else {
        reason(v.out, cli_starts_no, "no hook", "not at login: xfce4-session runs it at no hook of that number (RunHook=%s)",
               t);
    }
    return false;
}

/* ---- Who starts it ------------------------------------------------------- */

const char *phase_of(const char *value, const char *const *names, size_t n, const char *otherwise)
{
    for (size_t i = 0; i < n; i++) {
        // Returns the table's own string, not value, so the result stays valid after the caller's
        // buffer is gone. The comparison is exact, and an unknown phase gives the fallback.
        if (!strcmp(value, names[i]))
            return names[i];
    }
    return otherwise;
}

void say_how(view &v)
{
    cli_decision *out = v.out;
    char t[value_size];
    switch (v.id) {
    case cli_systemd:
        // Without a unit name, how stays empty, as cli_decide left it.
        if (out->unit[0])
            cli_format(out->how, sizeof out->how, "by systemd's generator as %s", out->unit);
        return;
    case cli_gnome: {
        const char *phase = value_of(v, key_gnome_phase, t)
                                ? phase_of(t, gnome_phases, sizeof gnome_phases / sizeof gnome_phases[0], "Application")
                                : "Application";
        cli_format(out->how, sizeof out->how, "by gnome-session (phase %s)", phase);
        return;
    }
    case cli_plasma: {
        const char *phase = "Applications";
        if (value_of(v, key_kde_phase, t)) {
            for (const auto &p : kde_phases) {
                // A phase may be given by number or by name, and the name is what is shown: "1"
                // and "DesktopServices" both give DesktopServices. Any other value keeps
                // Applications.
                if (!strcmp(t, p[0]) || !strcmp(t, p[1]))
                    phase = p[1];
            }
        }
        cli_format(out->how, sizeof out->how, "by plasma_session (phase %s)", phase);
        return;
    }
    case cli_xfce:
        cli_format(out->how, sizeof out->how, "by xfce4-session%s",
            !strncmp(v.in->file, "at-spi-", 7) ? ", with the assistive technologies" : "");
        return;
    case cli_lxqt:
        if (v.link) {
            if (!value_of(v, key_url, t))
                t[0] = '\0';
            cli_format(out->how, sizeof out->how, "by lxqt-session, which opens %s", t);
            return;
        }
        // t is scratch room for both bool_of calls and is not printed itself, so it does not
        // matter which of the two the compiler evaluates first.
        cli_format(out->how, sizeof out->how, "by lxqt-session%s%s",
            bool_of(v, key_lxqt_need_tray, t) == bool_true ? ", once a system tray is there (X-LXQt-Need-Tray)" : "",
            bool_of(v, key_lxqt_module, t) == bool_true ? ", as a module it starts again when it stops (X-LXQt-Module)"
                                                        : "");
        return;
    case cli_generic:
    case cli_starter_count:
        return;
    }
}

}

void cli_desktop_init(cli_desktop *d, const char *given)
{
    // Only a null pointer falls back to the environment. An empty name given on purpose stays
    // empty, which asks about a session with no desktop set, and counts as given.
    const char *names = given ? given : getenv("XDG_CURRENT_DESKTOP");
    cli_format(d->names, sizeof d->names, "%s", names ? names : "");
    d->given = given != nullptr;
}

// Each of these is the end, or the whole, of a reason text that a reason() or no() call in this
// file builds, word for word. A change of wording there has to be made here as well.
const char *const cli_reason_endings[] = {
    "its text is not valid UTF-8: it depends on the starter (systemd's generator refuses such a file, GLib reads it)",
    ": it depends on the desktop, and none is set (XDG_CURRENT_DESKTOP is empty; ask with --desktop NAME)",
    ": GNOME's session does not start it, and no desktop is set",
    "listed off by a Hidden line before the header, which no desktop reads",
    "no command in an Exec line: there is nothing to run",
    ": only Type=Application entries are started",
    " reads it as true, though the listing shows it on",
    ": GNOME's session does not start it",
    ": gnome-session does not start it",
    ", which is read in its place",
    " is not an executable file",
    " is not found in PATH",
    " does not exist",
};
const size_t cli_reason_ending_count = sizeof cli_reason_endings / sizeof cli_reason_endings[0];

bool cli_question_init(cli_question *q, const char *desktop, const char *starter)
{
    // The order matters: the session is found from the desktop's names, and the set of starters
    // from the session.
    cli_desktop_init(&q->desktop, desktop);
    cli_session_find(&q->session, q->desktop.names, q->desktop.given);
    // "all" does not count as a given starter, so cli_question_why still tells why the session's
    // own starter was picked.
    q->starter_given = starter && strcmp(starter, "all");
    return cli_starter_set_init(&q->starters, &q->session, starter);
}

const char *cli_question_why(const cli_question *q)
{
    return q->starter_given ? "asked for with --starter" : q->session.why;
}

void cli_rules_init(cli_rules *r, const cli_desktop *d, const cli_session *s, const cli_starter_set *set)
{
    // The desktop, the session and the set are kept as pointers, not copied, so they have to
    // outlive the rules.
    r->desktop = d;
    r->session = s;
    r->starters = set;
    (void)zu_user_config_dir(r->config_path, sizeof r->config_path);
    // Points into this same struct. A copy of a cli_rules would still point at the original's
    // path, so the struct should be passed by address.
    r->config_dir = r->config_path;
    r->xfce_a11y = -1;
    cli_programs_init(&r->programs);
    /* The locale of messages, as Qt and the C library take it: LC_ALL,
     * LC_MESSAGES, LANG; its language and region, without the codeset and
     * modifier. */
    r->locale_region[0] = r->locale_language[0] = '\0';
    r->locale_installed = false;
    const char *name = nullptr;
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty variable is passed over like an unset one. If none is set, name holds what the
        // last getenv gave, null or empty, which is why both are tested again after the loop.
        name = getenv(var);
        if (name && *name)
            break;
    }
    // C, POSIX and forms such as C.UTF-8 name no language, so both parts stay empty and no
    // localized Hidden line is looked for.
    if (name && *name && strcmp(name, "C") && strcmp(name, "POSIX") && strncmp(name, "C.", 2)) {
        // "sr_RS.UTF-8@latin" is cut at the first '.' or '@' to sr_RS, and the language is then
        // what stands before '_', sr.
        const size_t n = strcspn(name, ".@");
        cli_format(r->locale_region, sizeof r->locale_region, "%.*s", static_cast<int>(n), name);
        const size_t lang = strcspn(r->locale_region, "_");
        cli_format(r->locale_language, sizeof r->locale_language, "%.*s", static_cast<int>(lang), r->locale_region);
        // Done after the language has been taken from it. For a plain "eo" the region is emptied,
        // so that Hidden[eo] is looked up once, as the language's key.
        if (!strchr(r->locale_region, '_'))
            r->locale_region[0] = '\0';
        // Opened only to see whether the C library has this locale, and freed at once.
        // decide_hidden asks for it with xfce alone.
        if (locale_t l = newlocale(LC_MESSAGES_MASK, name, static_cast<locale_t>(0))) {
            r->locale_installed = true;
            freelocale(l);
        }
    }
    // Where there is no region the name becomes no_key, so cli_read_entry can look for the same
    // set of keys under every locale and this one finds no line.
    cli_format(r->hidden_region, sizeof r->hidden_region, r->locale_region[0] ? "Hidden[%s]" : "%s",
        r->locale_region[0] ? r->locale_region : no_key);
    cli_format(r->hidden_language, sizeof r->hidden_language, r->locale_language[0] ? "Hidden[%s]" : "%s",
        r->locale_language[0] ? r->locale_language : no_key);
}

void cli_rules_free(cli_rules *r)
{
    cli_programs_free(&r->programs);
}

std::string_view cli_key_name(cli_key key)
{
    return key_names[key];
}

void cli_honours(cli_starter_id starter, cli_key key, std::string_view value, cli_honour *out)
{
    // The key is taken to be one of the two delays or one of the phases: whatever is not a delay
    // is answered as a phase below.
    const bool delay = key == key_gnome_delay || key == key_mate_delay;
    char v[value_size];
    // Copied out and closed with a NUL because the phase tables are compared with strcmp, and
    // value need not end in one. Blanks around it are dropped and a long value is cut.
    const std::string_view t = head(trim(value), sizeof v - 1);
    memcpy(v, t.data(), t.size());
    v[t.size()] = '\0';
    // The answer is no unless a case below changes it: the generic starter depends, while GNOME
    // and Plasma say yes to their own phase key. The systemd case leaves it at no throughout,
    // since the generator keeps no phase.
    out->honoured = cli_starts_no;
    switch (starter) {
    case cli_generic:
        out->honoured = cli_starts_depends;
        if (delay)
            cli_format(out->text, sizeof out->text,
                "the Desktop Entry Specification has no delay: it depends on the desktop's starter (%s reads it)",
                key == key_gnome_delay ? "cinnamon-session" : "mate-session");
        else
            cli_format(out->text, sizeof out->text,
                "the Desktop Entry Specification has no phases: it depends on the desktop's starter (%s reads it)",
                key == key_gnome_phase ? "gnome-session" : "plasma_session");
        return;
    case cli_systemd:
        if (delay) {
            cli_format(out->text, sizeof out->text, "systemd's generator ignores it");
        } else if (key == key_kde_phase) {
            cli_format(out->text, sizeof out->text, "systemd's generator does not read it");
        } else {
            const unsigned version = cli_systemd_version();
            if (!version)
                cli_format(out->text, sizeof out->text,
                    "systemd's generator keeps no phase: up to 252 it makes no unit of the entry, from %u on it "
                    "turns the phase into NotShowIn=GNOME",
                    systemd_phase_to_not_show_in);
            else if (version < systemd_phase_to_not_show_in)
                cli_format(out->text, sizeof out->text,
                    "systemd %u's generator makes no unit of the entry: the session's own starter takes it", version);
            else
                cli_format(out->text, sizeof out->text, "systemd %u's generator turns it into NotShowIn=GNOME", version);
        }
        return;
    case cli_gnome:
        if (key == key_gnome_phase) {
            out->honoured = cli_starts_yes;
            cli_format(out->text, sizeof out->text, "gnome-session 43 starts it in its %s phase",
                phase_of(v, gnome_phases, sizeof gnome_phases / sizeof gnome_phases[0], "Application"));
        } else {
            cli_format(out->text, sizeof out->text, "gnome-session%s does not read it", key == key_gnome_delay ? " 43" : "");
        }
        return;
    case cli_plasma:
        if (key == key_kde_phase) {
            const char *phase = "Applications";
            for (const auto &p : kde_phases) {
                if (!strcmp(v, p[0]) || !strcmp(v, p[1]))
                    phase = p[1];
            }
            out->honoured = cli_starts_yes;
            cli_format(out->text, sizeof out->text, "plasma_session starts it in its %s phase", phase);
        } else {
            cli_format(out->text, sizeof out->text, "plasma_session does not read it");
        }
        return;
    default:
        cli_format(out->text, sizeof out->text, "%s does not read it", cli_starters[starter].program);
        return;
    }
}

void cli_read_entry(const cli_rules *r, const char *text, size_t len, cli_reading *out)
{
    for (size_t i = 0; i < key_count; i++)
        out->keys[i] = {key_names[i], nullptr, 0, nullptr, 0, 0, 0};
    // The two localized names replace the table's no_key. They are buffers inside the rules and
    // the reading refers to them, so r has to stay alive as long as the reading is used.
    out->keys[key_hidden_region].key = r->hidden_region;
    out->keys[key_hidden_language].key = r->hidden_language;
    // One pass over the text fills both the lines of each key and the shape that decide_file and
    // has_header judge; no starter's rules are applied at this point, so one reading serves for
    // all of them.
    zu_desktop_read(text, len, "Desktop Entry", out->keys, key_count, &out->shape);
    /* As far as the text goes: it ends at its first NUL. */
    const void *nul = memchr(text, '\0', len);
    out->utf8 = zu_utf8_valid(text, nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : len);
}

void cli_decide(cli_rules *r, const cli_entry_input *in, cli_starter_id starter, cli_decision *out)
{
    out->count = 0;
    out->how[0] = out->unit[0] = '\0';
    out->takes_place = true;
    view v = {r, starter, &cli_starters[starter], in, out, true, true, false, false};
    char t[value_size];
    // If either step says no, its reason is the whole answer and the keys are not judged. Once
    // past them, the steps below do not stop one another, so an entry can collect several reasons.
    if (decide_place(v) && decide_file(v)) {
        const bool at_spi = has(v, rule_xfce_keys) && !strncmp(in->file, "at-spi-", 7);
        // The order of the steps is also the order of the reasons, and cli_deciding_reason returns
        // the first that matches the verdict: an entry that is both switched off and missing its
        // program is shown as off.
        decide_hidden(v);
        if (has(v, rule_spec_extras) && !in->reading->utf8)
            reason(out, cli_starts_depends, "not UTF-8",
                   "its text is not valid UTF-8: it depends on the starter (systemd's generator refuses such a "
                   "file, GLib reads it)");
        if (has(v, rule_generator))
            generator_skip(v);
        if (has(v, rule_xfce_keys))
            (void)xfce_hook(v);
        decide_type(v);
        decide_exec(v);
        // Has to come before decide_show_in, which reads the not_gnome mark set here.
        if (has(v, rule_generator))
            generator_phase(v);
        // For at-spi-* entries the assistive technologies setting takes the place of OnlyShowIn
        // and NotShowIn: with it on, the lists are still not read.
        if (at_spi && !xfce_a11y(r))
            reason(out, cli_starts_no, "assistive only",
                   "xfce4-session starts at-spi-* entries only with the assistive technologies "
                   "(StartAssistiveTechnologies is off)");
        else if (!at_spi)
            decide_show_in(v);
        if (has(v, rule_spec_extras))
            generic_extras(v);
        if (has(v, rule_gnome_switch))
            gnome_switches(v);
        if (has(v, rule_gnome_conditions))
            gnome_condition(v);
        if (has(v, rule_kde_condition) && value_of(v, key_kde_condition, t) && t[0])
            kde_condition(v, t);
        if (has(v, rule_generator)) {
            generator_conditions(v);
            // unit_made is cleared by the steps that keep the generator from writing a unit. A
            // desktop that does not match leaves it set, so an entry can have a unit name here and
            // still be answered no.
            if (v.unit_made && !cli_systemd_unit(in->file, out->unit, sizeof out->unit))
                out->unit[0] = '\0';
            /* The generator writes the unit file under its name: one
             * longer than a file name may be is never made. */
            if (out->unit[0] && strlen(out->unit) > 255) {
                // Must come before the verdict is worked out below, since this reason turns it
                // into no. A name of 255 characters is still accepted, one of 256 is not.
                reason(out, cli_starts_no, "name too long",
                       "systemd's generator can't write %s: the unit's file name is too long", out->unit);
                out->unit[0] = '\0';
            }
        }
    }
    out->starts = cli_starts_yes;
    // The strictest reason wins whatever the order: one no outweighs everything, a depends
    // outweighs any yes, and without reasons the answer is yes. So depends, no, yes gives no.
    for (size_t i = 0; i < out->count; i++) {
        if (out->reasons[i].verdict == cli_starts_no)
            out->starts = cli_starts_no;
        else if (out->reasons[i].verdict == cli_starts_depends && out->starts == cli_starts_yes)
            out->starts = cli_starts_depends;
    }
    // Left out for an entry that does not start, for which how stays empty; "depends" still says
    // who would start it.
    if (out->starts != cli_starts_no)
        say_how(v);
}

const char *cli_starts_word(cli_starts s)
{
    return s == cli_starts_yes ? "yes" : s == cli_starts_no ? "no" : "depends";
}

const cli_reason *cli_deciding_reason(const cli_decision *dec)
{
    // The first reason with the final verdict, so a yes that merely explains something is passed
    // over when a later no decided. With no reasons at all, as for an entry that simply starts,
    // the result is null and callers have to allow for it.
    for (size_t i = 0; i < dec->count; i++) {
        if (dec->reasons[i].verdict == dec->starts)
            return &dec->reasons[i];
    }
    return dec->count ? &dec->reasons[0] : nullptr;
}

void cli_starts_cell(cli_starts starts, const char *brief, char *out, size_t size)
{
    // A yes stands alone, even if there was a brief; the others read like "no: missing foo", with
    // "?" where no brief was given.
    if (starts == cli_starts_yes)
        cli_format(out, size, "yes");
    else
        cli_format(out, size, "%s: %s", cli_starts_word(starts), brief ? brief : "?");
}

void cli_desktop_phrase(const cli_desktop *d, cli_starter_id starter, char *out, size_t size)
{
    const cli_starter &s = cli_starters[starter];
    const char *names = d->names;
    // A starter with a fixed name is shown under that name whatever the session says, because its
    // lists are held to nothing else. Each phrase begins with a space so that it can be put
    // straight after other text.
    if (s.names == names_fixed)
        cli_format(out, size, " under %s", s.desktop);
    else if (names[0])
        cli_format(out, size, " under %s", names);
    else if (s.desktop)
        cli_format(out, size, " under %s (its session's own, as none is set)", s.desktop);
    else
        cli_format(out, size, " (no desktop set)");
}
