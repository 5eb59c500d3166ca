/* SPDX-License-Identifier: MIT */
#include "model/desktop_switch.h"

#include "cli/nearest.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

/*
 * What each desktop's starter reads that a switch for one desktop must
 * mind, as their public sources have it:
 *
 * - OnlyShowIn and NotShowIn, read by every starter. The Desktop Entry
 *   Specification's order (systemd's generator, through its condition
 *   helper, and GLib for gnome-session) takes each name of the session's
 *   XDG_CURRENT_DESKTOP in turn, and a name in OnlyShowIn shows the entry
 *   even when NotShowIn names it too; Plasma reads NotShowIn only when
 *   OnlyShowIn names no desktop; desktop-file-validate takes one of the
 *   two lists, not both. So a switch works on the list the entry has: a
 *   desktop switched off leaves OnlyShowIn when there is one, else joins
 *   NotShowIn; one switched on joins OnlyShowIn when there is one, and
 *   leaves NotShowIn. xfce4-session (xfsm-global.c,
 *   xfsm_launch_desktop_files_on_run_hook) and libqtxdg (xdgdesktopfile.cpp,
 *   XdgDesktopFile::isSuitable) compare the names ignoring case; the others
 *   exactly.
 * - An OnlyShowIn line with no name in it is read as absent by systemd's
 *   generator (it writes no condition) and by Plasma, and as "no desktop"
 *   by GLib, xfce4-session and libqtxdg. A switch never writes one: a
 *   desktop switched off that was the last one named leaves the entry off
 *   for every desktop, which is what the list then says, and that is
 *   written as Hidden=true, the lists kept, so that switching the desktop
 *   on again, or the entry as a whole, brings back what was. Hidden=true
 *   the other way round: off for all, then on for one desktop, is
 *   OnlyShowIn naming that one alone. A Hidden that the starters read
 *   apart (1, yes, True, ...) is no state to switch one desktop from.
 * - X-XFCE-Autostart-Override: xfce4-session reads it as an XfceRc boolean
 *   and, when true, skips its OnlyShowIn test only; NotShowIn=XFCE still
 *   keeps the entry from starting (same function). With it XFCE needs no
 *   place in OnlyShowIn to start it; switched off for XFCE, an entry with
 *   an OnlyShowIn loses the override, which no other starter reads.
 * - X-GNOME-Autostart-enabled: gnome-session (gsm-autostart-app.c,
 *   is_disabled) takes the entry as disabled when the key is there and
 *   g_desktop_app_info_get_boolean reads it false (false, 0, or anything
 *   that is no boolean); cinnamon-session (csm-autostart-app.c, is_disabled)
 *   reads it the same way; systemd's generator, Plasma, xfce4-session and
 *   libqtxdg do not read it. Writing it false would switch Cinnamon off
 *   too, so a switch off for GNOME never writes it; a switch on for GNOME
 *   takes it away when it reads false.
 * - X-MATE-Autostart-enabled: mate-session (gsm-autostart-app.c,
 *   is_disabled, GSM_AUTOSTART_APP_ENABLED_KEY) reads it as gnome-session
 *   reads its own key; a switch on for MATE takes it away when it reads
 *   false. Not written false: NotShowIn=MATE does that for MATE alone.
 * - X-LXQt-Autostart-disabled: lxqt-session (lxqtmodman.cpp,
 *   LXQtModuleManager::startAutostartApps, in its newer versions) skips an
 *   entry for which it reads true as a Qt boolean (anything but empty, 0
 *   or false); a switch on for LXQt takes it away. libqtxdg reads
 *   X-OnlyShowIn and X-NotShowIn in place of the plain keys when those are
 *   absent: a switch minds them for LXQt and keeps LXQt's answer where it
 *   makes a plain key.
 * - Cinnamon's session starts an entry whose OnlyShowIn names GNOME as
 *   well as X-Cinnamon (its copy of eggdesktopfile.c,
 *   egg_desktop_file_can_launch), and compares NotShowIn with its whole
 *   XDG_CURRENT_DESKTOP, X-Cinnamon. A switch for GNOME that would change
 *   Cinnamon's answer keeps it with X-Cinnamon in the entry's list where
 *   that list can say it (OnlyShowIn for a switch off, NotShowIn for one
 *   on), and says so where it can't.
 */

const char *const cli_known_desktops[] = {
    "Budgie", "Cinnamon", "COSMIC", "DDE", "EDE", "Endless", "Enlightenment", "GNOME", "GNOME-Classic",
    "GNOME-Flashback", "KDE", "LXDE", "LXQt", "MATE", "Old", "Pantheon", "Razor", "ROX", "TDE", "Unity",
    "X-Cinnamon", "XFCE",
};
const size_t cli_known_desktop_count = sizeof cli_known_desktops / sizeof cli_known_desktops[0];

namespace {

constexpr std::string_view key_only = "OnlyShowIn", key_not = "NotShowIn", key_hidden = "Hidden",
                           key_gnome = "X-GNOME-Autostart-enabled", key_mate = "X-MATE-Autostart-enabled",
                           key_lxqt = "X-LXQt-Autostart-disabled", key_xfce = "X-XFCE-Autostart-Override",
                           key_x_only = "X-OnlyShowIn", key_x_not = "X-NotShowIn";

enum key_index { k_only, k_not, k_hidden, k_gnome, k_mate, k_lxqt, k_xfce, k_x_only, k_x_not, k_count };

constexpr std::string_view cinnamon = "X-Cinnamon";

/* The most names a list holds for a switch. */
constexpr size_t names_max = 64;

struct name_list {
    bool present = false;
    std::string_view names[names_max];
    size_t n = 0;
    bool too_long = false;
};

std::string_view trimmed(const char *v, size_t n)
{
    while (n && (v[n - 1] == ' ' || v[n - 1] == '\t'))
        n--;
    return std::string_view(v, n);
}

std::string_view value_of(const zu_desktop_key &k)
{
    return k.value ? trimmed(k.value, k.value_len) : std::string_view();
}

bool same_any_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && !strncasecmp(a.data(), b.data(), a.size());
}

bool one_of_any_case(std::string_view v, std::initializer_list<std::string_view> words)
{
    for (std::string_view w : words) {
        if (same_any_case(v, w))
            return true;
    }
    return false;
}

/* GLib's boolean: true or 1 (false, 0 or anything else is no "true"). */
bool glib_true(std::string_view v)
{
    return v == "true" || v == "1";
}

/* A gnome-session-style enabled key that switches the entry off: there,
 * and not read as true. */
bool glib_key_off(const zu_desktop_key &k)
{
    return k.value && !glib_true(value_of(k));
}

/* Qt's QVariant(QString).toBool(). */
bool qt_true(const zu_desktop_key &k)
{
    return k.value && !one_of_any_case(value_of(k), {"", "0", "false"});
}

/* XfceRc's boolean. */
bool xfce_true(const zu_desktop_key &k)
{
    return k.value && one_of_any_case(value_of(k), {"true", "on", "yes"});
}

void split(const zu_desktop_key &k, name_list *l)
{
    l->present = k.value != nullptr;
    if (!l->present)
        return;
    std::string_view v(k.value, k.value_len);
    while (!v.empty()) {
        const size_t end = v.find(';');
        std::string_view one = trimmed(v.data(), end == std::string_view::npos ? v.size() : end);
        while (!one.empty() && (one.front() == ' ' || one.front() == '\t'))
            one.remove_prefix(1);
        if (!one.empty()) {
            if (l->n == names_max)
                l->too_long = true;
            else
                l->names[l->n++] = one;
        }
        if (end == std::string_view::npos)
            break;
        v.remove_prefix(end + 1);
    }
}

/* Whether the desktop's own starter reads its name in any case. */
bool any_case_desktop(std::string_view name)
{
    return name == "XFCE" || name == "LXQt";
}

bool names_match(std::string_view item, std::string_view name)
{
    return any_case_desktop(name) ? same_any_case(item, name) : item == name;
}

bool holds(const name_list &l, std::string_view name)
{
    for (size_t i = 0; i < l.n; i++) {
        if (names_match(l.names[i], name))
            return true;
    }
    return false;
}

void add(name_list *l, std::string_view name)
{
    if (holds(*l, name))
        return;
    if (l->n == names_max) {
        l->too_long = true;
        return;
    }
    l->names[l->n++] = name;
    l->present = true;
}

void take_out(name_list *l, std::string_view name)
{
    size_t kept = 0;
    for (size_t i = 0; i < l->n; i++) {
        if (!names_match(l->names[i], name))
            l->names[kept++] = l->names[i];
    }
    l->n = kept;
}

bool same_names(const name_list &a, const name_list &b)
{
    if (a.present != b.present || a.n != b.n)
        return false;
    for (size_t i = 0; i < a.n; i++) {
        if (a.names[i] != b.names[i])
            return false;
    }
    return true;
}

/* What Cinnamon's session reads of an entry (cinnamon-session 5.6): off
 * when Hidden or X-GNOME-Autostart-enabled say so, shown when OnlyShowIn,
 * if there, names GNOME or X-Cinnamon and NotShowIn does not name its
 * session, X-Cinnamon. */
struct cinnamon_view {
    bool hidden;
    bool gnome_off;
    const name_list *only;
    const name_list *not_in;
};

bool cinnamon_starts(const cinnamon_view &v)
{
    if (v.hidden || v.gnome_off)
        return false;
    bool named = false;
    for (size_t i = 0; i < v.only->n; i++)
        named = named || v.only->names[i] == "GNOME" || v.only->names[i] == cinnamon;
    if (v.only->present && !named)
        return false;
    for (size_t i = 0; i < v.not_in->n; i++) {
        if (v.not_in->names[i] == cinnamon)
            return false;
    }
    return true;
}

/* The keys' changes, their values put in p->values first and the views
 * fixed once they are all in. */
struct change_maker {
    cli_switch_plan *p;
    size_t at[cli_switch_keys_max];
    size_t len[cli_switch_keys_max];
    bool ok = true;

    void put(std::string_view key, std::string_view value, bool remove)
    {
        if (!ok || p->n == cli_switch_keys_max) {
            ok = false;
            return;
        }
        at[p->n] = p->values.length;
        if (!remove && !zu_buf_append(&p->values, value.data(), value.size())) {
            ok = false;
            return;
        }
        len[p->n] = p->values.length - at[p->n];
        p->changes[p->n] = {key, {}, remove};
        p->n++;
    }

    void list(std::string_view key, const name_list &was, const name_list &now)
    {
        if (same_names(was, now))
            return;
        if (!now.n) {
            put(key, {}, true);
            return;
        }
        if (!ok || p->n == cli_switch_keys_max) {
            ok = false;
            return;
        }
        at[p->n] = p->values.length;
        for (size_t i = 0; i < now.n && ok; i++)
            ok = zu_buf_append(&p->values, now.names[i].data(), now.names[i].size()) &&
                 zu_buf_append(&p->values, ";", 1);
        if (!ok)
            return;
        len[p->n] = p->values.length - at[p->n];
        p->changes[p->n] = {key, {}, false};
        p->n++;
    }

    void fix()
    {
        for (size_t i = 0; i < p->n; i++) {
            if (!p->changes[i].remove)
                p->changes[i].value = std::string_view(p->values.data + at[i], len[i]);
        }
    }
};

enum hidden_reading { hidden_none, hidden_all, hidden_some };

/* How the starters read Hidden: "true" hides for all of them; absent,
 * false or 0 (in any case) for none; anything else is read one way by
 * some and the other by others (1 hides for GLib and not for XfceRc,
 * yes and True the other way round, and so on). */
hidden_reading read_hidden(const zu_desktop_key &k)
{
    if (!k.value)
        return hidden_none;
    const std::string_view v = value_of(k);
    if (v == "true")
        return hidden_all;
    if (one_of_any_case(v, {"false", "0"}))
        return hidden_none;
    return hidden_some;
}

void read_keys(const char *text, size_t len, zu_desktop_key (&keys)[k_count])
{
    const std::string_view names[k_count] = {key_only, key_not,  key_hidden, key_gnome, key_mate,
                                             key_lxqt, key_xfce, key_x_only, key_x_not};
    for (size_t i = 0; i < k_count; i++)
        keys[i] = {names[i], nullptr, 0, nullptr, 0, 0, 0};
    zu_desktop_keys(text, len, keys, k_count);
}

bool refuse(cli_switch_plan *p, const char *why)
{
    p->result = cli_switch_refused;
    p->why = why;
    return true;
}

}

cli_desktop_name_check cli_check_desktop_name(std::string_view name, const char **near)
{
    *near = nullptr;
    if (name.empty())
        return cli_desktop_name_bad;
    for (char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return cli_desktop_name_bad;
    }
    for (const char *known : cli_known_desktops) {
        if (name == known)
            return cli_desktop_name_ok;
    }
    if (name.size() > 2 && name[0] == 'X' && name[1] == '-')
        return cli_desktop_name_ok;
    for (const char *known : cli_known_desktops) {
        if (same_any_case(name, known)) {
            *near = known;
            return cli_desktop_name_unknown;
        }
    }
    *near = cli_nearest(name, cli_known_desktops, cli_known_desktop_count);
    return cli_desktop_name_unknown;
}

void cli_switch_plan_free(cli_switch_plan *p)
{
    zu_buf_free(&p->values);
}

bool cli_plan_desktop_switch(const char *text, size_t len, std::string_view name, bool on, cli_switch_plan *p)
{
    p->result = cli_switch_changed;
    p->n = 0;
    p->values.length = 0;
    p->why = nullptr;
    p->note = nullptr;
    p->hidden_for_all = false;
    zu_desktop_key keys[k_count];
    read_keys(text, len, keys);
    name_list only, not_in, x_only, x_not;
    split(keys[k_only], &only);
    split(keys[k_not], &not_in);
    split(keys[k_x_only], &x_only);
    split(keys[k_x_not], &x_not);
    if (only.too_long || not_in.too_long || x_only.too_long || x_not.too_long)
        return refuse(p, "its OnlyShowIn or NotShowIn names too many desktops");
    const hidden_reading hidden = read_hidden(keys[k_hidden]);
    const bool gnome_off = glib_key_off(keys[k_gnome]);
    const cinnamon_view cinnamon_was = {glib_true(value_of(keys[k_hidden])), gnome_off, &only, &not_in};
    name_list new_only = only, new_not = not_in, new_x_only = x_only, new_x_not = x_not;
    bool drop_hidden = false, drop_gnome = false, drop_mate = false, drop_lxqt = false, drop_xfce = false;
    const bool xfce_override = name == "XFCE" && xfce_true(keys[k_xfce]);

    if (!on) {
        if (hidden == hidden_all) {
            p->result = cli_switch_already;
            return true;
        }
        if (only.n) {
            /* An entry keeps one list (desktop-file-validate takes no
             * other): the desktop leaves OnlyShowIn, and one it leaves
             * out is off already, but for XFCE's override, which only
             * XFCE reads, and which then goes. */
            if (!holds(only, name) && !xfce_override) {
                p->result = cli_switch_already;
                return true;
            }
            take_out(&new_only, name);
            drop_xfce = xfce_override;
            if (name != cinnamon) {
                const cinnamon_view now = {cinnamon_was.hidden, gnome_off, &new_only, &new_not};
                if (cinnamon_starts(cinnamon_was) && !cinnamon_starts(now))
                    add(&new_only, cinnamon);
            }
            if (!new_only.n) {
                /* No desktop is left to start it: off for all, the lists
                 * kept as they were. */
                p->hidden_for_all = true;
                new_only = only;
                drop_xfce = false;
            }
        } else {
            add(&new_not, name);
            /* A plain NotShowIn made where libqtxdg read X-NotShowIn:
             * LXQt's answer kept. */
            if (!not_in.present && x_not.present && holds(x_not, "LXQt"))
                add(&new_not, "LXQt");
        }
    } else {
        if (hidden == hidden_some)
            return refuse(p, "its Hidden line is read as on by some desktops and as off by others");
        if (hidden == hidden_all) {
            /* Off for all before: on for this desktop alone, which
             * OnlyShowIn says without NotShowIn. */
            drop_hidden = true;
            new_only = name_list();
            add(&new_only, name);
            new_not = name_list();
        } else if (only.present && !only.n) {
            return refuse(p, "its OnlyShowIn names no desktop, which some desktops read as no OnlyShowIn at all");
        } else if (only.n && !holds(only, name) && !xfce_override) {
            add(&new_only, name);
        }
        take_out(&new_not, name);
        if (name == "LXQt") {
            if (!not_in.present && holds(x_not, name))
                take_out(&new_x_not, name);
            if (!new_only.present && x_only.n && !holds(x_only, name))
                add(&new_x_only, name);
            drop_lxqt = qt_true(keys[k_lxqt]);
        }
        drop_gnome = name == "GNOME" && gnome_off;
        drop_mate = name == "MATE" && glib_key_off(keys[k_mate]);
        if (name != cinnamon) {
            const bool hidden_now = cinnamon_was.hidden && !drop_hidden;
            const cinnamon_view now = {hidden_now, gnome_off && !drop_gnome, &new_only, &new_not};
            if (!cinnamon_starts(cinnamon_was) && cinnamon_starts(now)) {
                if (new_only.present)
                    p->note = "Cinnamon's session, which takes GNOME's entries for its own, starts it too";
                else
                    add(&new_not, cinnamon);
            }
        }
    }
    if (new_only.too_long || new_not.too_long || new_x_only.too_long || new_x_not.too_long)
        return refuse(p, "its OnlyShowIn or NotShowIn names too many desktops");

    change_maker m{p, {}, {}};
    if (p->hidden_for_all)
        m.put(key_hidden, "true", false);
    if (drop_hidden)
        m.put(key_hidden, {}, true);
    m.list(key_only, only, new_only);
    m.list(key_not, not_in, new_not);
    m.list(key_x_only, x_only, new_x_only);
    m.list(key_x_not, x_not, new_x_not);
    if (drop_gnome)
        m.put(key_gnome, {}, true);
    if (drop_mate)
        m.put(key_mate, {}, true);
    if (drop_lxqt)
        m.put(key_lxqt, {}, true);
    if (drop_xfce)
        m.put(key_xfce, {}, true);
    if (!m.ok)
        return false;
    m.fix();
    if (!p->n)
        p->result = cli_switch_already;
    return true;
}

bool cli_switched_for(const char *text, size_t len, zu_buf *off, zu_buf *on, bool *oom)
{
    *oom = false;
    off->length = on->length = 0;
    /* Every entry of a listing comes here: the lines are read only for a
     * file that holds one of the keys' names at all. */
    constexpr std::string_view hints[] = {"ShowIn", "-Autostart-enabled", "-Autostart-disabled"};
    bool may = false;
    for (std::string_view h : hints)
        may = may || memmem(text, len, h.data(), h.size()) != nullptr;
    if (!may)
        return false;
    zu_desktop_key keys[k_count];
    read_keys(text, len, keys);
    name_list only, not_in, off_names;
    split(keys[k_only], &only);
    split(keys[k_not], &not_in);
    for (size_t i = 0; i < not_in.n; i++) {
        if (!holds(off_names, not_in.names[i]))
            add(&off_names, not_in.names[i]);
    }
    if (glib_key_off(keys[k_gnome]))
        add(&off_names, "GNOME");
    if (glib_key_off(keys[k_mate]))
        add(&off_names, "MATE");
    if (qt_true(keys[k_lxqt]))
        add(&off_names, "LXQt");
    bool ok = true;
    for (size_t i = 0; i < off_names.n && ok; i++)
        ok = zu_buf_append(off, off_names.names[i].data(), off_names.names[i].size()) && zu_buf_append(off, ";", 1);
    name_list on_names;
    for (size_t i = 0; i < only.n; i++)
        add(&on_names, only.names[i]);
    for (size_t i = 0; i < on_names.n && ok; i++)
        ok = zu_buf_append(on, on_names.names[i].data(), on_names.names[i].size()) && zu_buf_append(on, ";", 1);
    if (!ok) {
        *oom = true;
        off->length = on->length = 0;
        return false;
    }
    return off->length || on->length;
}
