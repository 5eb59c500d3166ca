/* SPDX-License-Identifier: MIT */
#include "model/starters.h"
#include "model/format.h"

#include "catalogue/desktop_file.h"
#include "util/fileio.h"
#include "util/owned.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

/*
 * The rows, each starter as it is in Debian 12: systemd 252's XDG
 * autostart generator and its condition helper; gnome-session 43 reading
 * with GLib 2.74; Plasma 5.27 started the classic way (plasma_session,
 * KConfig and KService 5.103); xfce4-session 4.18 with libxfce4util's
 * XfceRc; lxqt-session with libqtxdg 3.10. generic is the Desktop Entry
 * Specification alone, with the answers the tool has always given for the
 * keys of the desktops it can't tell apart.
 */
const cli_starter cli_starters[cli_starter_count] = {
    /* name, program,
     * booleans, desktop names, fixed or default name, any case, OnlyShowIn/NotShowIn, "OnlyShowIn=",
     * Type, header, a user's file,
     * keys and rules */
    {"generic", "the Desktop Entry Specification",
     bools_library, names_session, nullptr, false, show_in_spec, empty_only_stops,
     type_application, header_anywhere, merge_whole_file,
     rule_trims_values | rule_spec_extras},
    {"systemd", "systemd's generator",
     bools_systemd, names_session, nullptr, false, show_in_spec, empty_only_absent,
     type_application, header_anywhere, merge_whole_file,
     rule_trims_values | rule_first_wins | rule_strict_file | rule_config_dirs | rule_generator},
    {"gnome", "gnome-session",
     bools_glib, names_session_valid, "GNOME", false, show_in_spec, empty_only_stops,
     type_application, header_first, merge_if_loaded,
     rule_config_dirs | rule_gnome_switch | rule_gnome_conditions | rule_gnome_phases},
    {"plasma", "plasma_session",
     bools_kconfig, names_fixed, "KDE", false, show_in_only_or_not, empty_value_absent,
     type_application_or_none, header_after_bom, merge_whole_file,
     rule_trims_values | rule_localized_hidden | rule_config_dirs | rule_kde_condition | rule_kde_phases},
    {"xfce", "xfce4-session",
     bools_xfce, names_fixed, "XFCE", true, show_in_only_and_not, empty_only_stops,
     type_application_any_case, header_after_bom, merge_key_by_key,
     rule_trims_values | rule_localized_hidden | rule_config_dirs | rule_etc_xdg_too | rule_xfce_keys |
         rule_try_exec_first_word | rule_empty_try_exec_stops},
    {"lxqt", "lxqt-session",
     bools_qt, names_session_whole, "LXQt", true, show_in_only_and_not, empty_only_stops,
     type_detected, header_anywhere, merge_whole_file,
     rule_trims_values | rule_config_dirs | rule_lxqt_keys | rule_empty_try_exec_stops},
};

// Worded to be put into a message. It has to be kept in step with the names in the rows above,
// plus "all", which is no row but is handled by cli_starter_set_init().
const char cli_starter_names[] = "generic, systemd, gnome, plasma, xfce, lxqt or all";

namespace {

constexpr const char *generator_paths[] = {
    "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator",
    "/lib/systemd/user-generators/systemd-xdg-autostart-generator",
};

/* Where a user manager's unit files are found, for Plasma's test of its
 * own; the user's come first (XDG_CONFIG_HOME/systemd/user). */
constexpr const char *unit_dirs[] = {"/etc/systemd/user", "/usr/local/lib/systemd/user", "/usr/lib/systemd/user",
                                     "/lib/systemd/user"};

// The first path that can be executed wins; nullptr means the generator counts as not installed.
// Both the choice of starter and the version lookup rest on this answer.
const char *generator_path()
{
    for (const char *p : generator_paths) {
        if (access(p, X_OK) == 0)
            return p;
    }
    return nullptr;
}

/* Whether the ':' list of desktop names holds want, in any case. */
bool names_hold(std::string_view names, std::string_view want)
{
    while (!names.empty()) {
        const size_t end = names.find(':');
        const std::string_view one(names.data(), end == std::string_view::npos ? names.size() : end);
        // The sizes are compared first because the item is not terminated: strncasecmp then reads
        // exactly the item's bytes and can't run on past the ':'.
        if (one.size() == want.size() && !strncasecmp(one.data(), want.data(), want.size()))
            return true;
        if (end == std::string_view::npos)
            break;
        names.remove_prefix(end + 1);
    }
    return false;
}

/* The value of [General] systemdBoot as KConfig cascades startkderc: the
 * user's file, then each of XDG_CONFIG_DIRS; false when none has it.
 * *from is the file it came from. */
bool startkderc_boot(char *value, size_t size, char *from, size_t from_size)
{
    char dirs[zu::dir_path_size * 2];
    char user[zu::dir_path_size];
    const char *env = getenv("XDG_CONFIG_DIRS");
    // An unknown user directory leaves the list with an empty first item, which the loop below
    // skips. An unset or empty XDG_CONFIG_DIRS falls back to /etc/xdg.
    cli_format(dirs, sizeof dirs, "%s:%s", zu_user_config_dir(user, sizeof user) ? user : "",
        env && *env ? env : "/etc/xdg");
    std::string_view rest(dirs);
    // One buffer serves all the files in turn, as cli_read_small_file() resets its length on each
    // call.
    zu_buf_owner text;
    while (!rest.empty()) {
        const size_t end = rest.find(':');
        const std::string_view dir(rest.data(), end == std::string_view::npos ? rest.size() : end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Relative directories are ignored, so the answer can't depend on the directory the tool
        // is run from.
        if (dir.empty() || dir[0] != '/')
            continue;
        char path[zu::entry_path_size];
        cli_format(path, sizeof path, "%.*s/startkderc", static_cast<int>(dir.size()), dir.data());
        if (!cli_read_small_file(path, &text.b))
            continue;
        zu_desktop_key k = {"systemdBoot", nullptr, 0, nullptr, 0, 0, 0};
        zu_desktop_read(text.b.data, text.b.length, "General", &k, 1, nullptr);
        // A file that can be read but lacks the key doesn't end the search; the next directory is
        // tried.
        if (!k.value)
            continue;
        std::string_view v(k.value, k.value_len);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
            v.remove_suffix(1);
        cli_format(value, size, "%.*s", static_cast<int>(v.size()), v.data());
        // Lowered so that find_plasma() can compare with plain strcmp: "False" and "FALSE" both
        // arrive there as "false".
        for (char *p = value; *p; p++)
            *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        cli_format(from, from_size, "%s", path);
        return true;
    }
    return false;
}

/* Whether the user manager has a unit file of the name. */
bool user_unit_exists(const char *name)
{
    char path[zu::entry_path_size], config[zu::dir_path_size];
    if (zu_user_config_dir(config, sizeof config)) {
        cli_format(path, sizeof path, "%s/systemd/user/%s", config, name);
        if (cli_path_exists(path))
            return true;
    }
    for (const char *dir : unit_dirs) {
        cli_format(path, sizeof path, "%s/%s", dir, name);
        if (cli_path_exists(path))
            return true;
    }
    return false;
}

// Settles who starts the entries under KDE. An explicit "false" or "force" decides at once; any
// other value, or none, is taken as a wish for systemd that holds only if the manager, the
// generator and Plasma's own target are all present. Reads s->user_manager and s->generator, so
// cli_session_find() has to fill them first.
void find_plasma(cli_session *s, const char *source)
{
    char boot[64], from[zu::entry_path_size];
    const bool set = startkderc_boot(boot, sizeof boot, from, sizeof from);
    if (set && !strcmp(boot, "false")) {
        s->starter = cli_plasma;
        cli_format(s->why, sizeof s->why, "%s names KDE, and Plasma starts the entries itself (systemdBoot=false in %s)",
            source, from);
        return;
    }
    // With "force" the answer is systemd without looking at the manager, the generator or the
    // target.
    if (set && !strcmp(boot, "force")) {
        s->starter = cli_systemd;
        cli_format(s->why, sizeof s->why,
            "%s names KDE, and Plasma boots with systemd (systemdBoot=force in %s): systemd's generator starts "
            "the entries",
            source, from);
        return;
    }
    // Wide enough for the path of the file plus the words and the short value around it; both of
    // the reasons below quote it.
    char setting[zu::entry_path_size + 80];
    if (set)
        cli_format(setting, sizeof setting, "systemdBoot=%s in %s", boot, from);
    else
        cli_format(setting, sizeof setting, "startkderc does not set systemdBoot, true by default");
    if (s->user_manager && s->generator && user_unit_exists("plasma-workspace.target")) {
        s->starter = cli_systemd;
        cli_format(s->why, sizeof s->why,
            "%s names KDE, and Plasma boots with systemd (%s): systemd's generator starts the entries", source,
            setting);
        return;
    }
    s->starter = cli_plasma;
    // Names the first condition that failed, in the order they were tested above. The last text
    // needs no test of its own: with the manager and the generator both there, only the target can
    // be what is missing.
    cli_format(s->why, sizeof s->why, "%s names KDE, and Plasma starts the entries itself (%s, but %s)", source, setting,
        !s->user_manager ? "no systemd user manager runs"
        : !s->generator  ? "systemd's XDG autostart generator is not installed"
                         : "plasma-workspace.target is not installed");
}

}

// Follows symbolic links, so a link whose target is gone counts as absent. Every failure of stat
// gives false, including a directory that may not be searched.
bool cli_path_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Reads regular files only. The length is reset before anything can fail, so a file that can't be
// opened leaves an empty buffer, not the previous file's text.
bool cli_read_small_file(const char *path, zu_buf *out)
{
    constexpr size_t most = 1024 * 1024;
    out->length = 0;
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is then checked on the open descriptor,
    // so what was checked is what gets read.
    zu_fd f(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return zu_read_fd_buf(f.fd, out, most) != 0;
}

// The row's index is the id, so the rows of cli_starters must stay in the order of the enum. Names
// match in exact case, and cli_starter_count stands for "no such starter", which is also the
// answer for "all".
cli_starter_id cli_starter_named(std::string_view name)
{
    for (int i = 0; i < cli_starter_count; i++) {
        if (name == cli_starters[i].name)
            return static_cast<cli_starter_id>(i);
    }
    return cli_starter_count;
}

// Fills the facts about systemd first, then picks the starter from the desktop names, and writes
// the reason along with each choice. A desktop whose own session starts entries outranks systemd's
// generator, and the specification alone answers when neither is found.
void cli_session_find(cli_session *s, const char *names, bool names_given)
{
    char run[zu::dir_path_size], socket[zu::entry_path_size];
    cli_runtime_dir(run, sizeof run);
    cli_format(socket, sizeof socket, "%s/systemd/private", run);
    // The manager's private socket is taken as the sign that it runs; no connection is made.
    s->user_manager = cli_path_exists(socket);
    s->generator = generator_path() != nullptr;
    const char *source = names_given ? "--desktop" : "XDG_CURRENT_DESKTOP";
    const std::string_view desktops(names ? names : "");
    // The tests run in this fixed order, not in the order of the list: "KDE:GNOME" is settled as
    // GNOME.
    if (names_hold(desktops, "GNOME")) {
        s->starter = cli_gnome;
        cli_format(s->why, sizeof s->why, "%s names GNOME, and gnome-session starts the entries itself%s", source,
            s->user_manager ? ", under systemd as without it" : "");
    } else if (names_hold(desktops, "KDE")) {
        find_plasma(s, source);
    } else if (names_hold(desktops, "XFCE")) {
        s->starter = cli_xfce;
        cli_format(s->why, sizeof s->why, "%s names XFCE, and xfce4-session starts the entries", source);
    } else if (names_hold(desktops, "LXQt")) {
        s->starter = cli_lxqt;
        cli_format(s->why, sizeof s->why, "%s names LXQt, and lxqt-session starts the entries", source);
    } else if (s->user_manager && s->generator) {
        s->starter = cli_systemd;
        // names may be null here; it is put into a reason only on the branch where the list isn't
        // empty.
        if (desktops.empty())
            cli_format(s->why, sizeof s->why,
                "no desktop is set, and the systemd user manager (%s) runs its XDG autostart generator", socket);
        else
            cli_format(s->why, sizeof s->why,
                "%s names %s, whose session starts no entries of its own, and the systemd user manager (%s) runs "
                "its XDG autostart generator",
                source, names, socket);
    } else {
        s->starter = cli_generic;
        const char *manager = s->user_manager ? "systemd's XDG autostart generator is not installed"
                                              : "no systemd user manager runs";
        if (desktops.empty())
            cli_format(s->why, sizeof s->why, "no desktop is set, and %s: the Desktop Entry Specification answers", manager);
        else
            cli_format(s->why, sizeof s->why,
                "%s names %s, a desktop of no starter known here, and %s: the Desktop Entry Specification answers",
                source, names, manager);
    }
}

// Decides which starters are asked and which one's answer is the entry's own. s has to be filled
// by cli_session_find() beforehand, since its starter is used both when nothing is given and with
// "all". False means that the given name is unknown, and then the ids are not set.
bool cli_starter_set_init(cli_starter_set *set, const cli_session *s, const char *given)
{
    set->all = given && !strcmp(given, "all");
    if (set->all) {
        set->n = cli_starter_count;
        for (int i = 0; i < cli_starter_count; i++)
            set->ids[i] = static_cast<cli_starter_id>(i);
        // main is an index into ids, not an id. With all the starters listed in enum order the two
        // are the same number; with a single starter it is 0.
        set->main = s->starter;
        return true;
    }
    const cli_starter_id id = given ? cli_starter_named(given) : s->starter;
    if (id == cli_starter_count)
        return false;
    set->n = 1;
    set->ids[0] = id;
    set->main = 0;
    return true;
}

bool cli_systemd_unit(std::string_view file, char *out, size_t size)
{
    constexpr std::string_view suffix = ".desktop";
    if (file.size() >= suffix.size() &&
        std::string_view(file.data() + file.size() - suffix.size(), suffix.size()) == suffix)
        file.remove_suffix(suffix.size());
    constexpr std::string_view head = "app-", tail = "@autostart.service";
    size_t n = 0;
    auto put = [&](std::string_view s) {
        // n grows even when a piece isn't copied, so after the first piece that doesn't fit no
        // later one is written, and the check at the end sees the overflow. The strict comparison
        // keeps one byte for the terminator.
        if (n + s.size() < size)
            memcpy(out + n, s.data(), s.size());
        n += s.size();
    };
    put(head);
    for (size_t i = 0; i < file.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(file[i]);
        if (c == '/') {
            // A real '-' is escaped below as \x2d, which keeps it apart from the '-' that stands
            // for a '/'. A dot is left alone except at the start, where it becomes \x2e.
            put("-");
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                   c == '_' || (c == '.' && i > 0)) {
            const char one = static_cast<char>(c);
            put(std::string_view(&one, 1));
        } else {
            // Works byte by byte, so a character of several bytes gives several escapes: "é" in
            // UTF-8 becomes \xc3\xa9. The buffer holds those four characters and the terminator.
            char hex[5];
            cli_format(hex, sizeof hex, "\\x%02x", c);
            put(hex);
        }
    }
    put(tail);
    if (n >= size) {
        if (size)
            out[0] = '\0';
        return false;
    }
    out[n] = '\0';
    return true;
}

// Returns 0 when the version can't be told. The answer is worked out once per process, from
// BOLVI_SYSTEMD_VERSION if that begins with a digit, else from the generator's own bytes.
unsigned cli_systemd_version()
{
    static unsigned known;
    static bool looked;
    if (looked)
        return known;
    // Set before the search, so that a failed one is remembered too: later calls return the 0 in
    // known and don't read the file again.
    looked = true;
    const char *env = getenv("BOLVI_SYSTEMD_VERSION");
    if (env && *env >= '0' && *env <= '9') {
        // strtoul stops at the first character that is no digit, so "252.4" counts as 252.
        known = static_cast<unsigned>(strtoul(env, nullptr, 10));
        return known;
    }
    const char *path = generator_path();
    if (!path)
        return 0;
    /* The generator is linked with systemd's own library, whose name says
     * the version: libsystemd-shared-252.so. */
    zu_buf_owner text;
    if (!cli_read_small_file(path, &text.b))
        return 0;
    constexpr std::string_view mark = "libsystemd-shared-";
    const std::string_view all(text.b.data, text.b.length);
    const size_t at = all.find(mark);
    if (at == std::string_view::npos)
        return 0;
    unsigned v = 0;
    // Takes the digits right after the mark: "252.so" goes 2, 25, 252 and stops at the dot. The
    // bound on v ends a long run of digits after at most six significant ones, well before an
    // unsigned could overflow.
    for (size_t i = at + mark.size(); i < all.size() && all[i] >= '0' && all[i] <= '9' && v < 100000; i++)
        v = v * 10 + static_cast<unsigned>(all[i] - '0');
    known = v;
    return known;
}

/* The user's runtime directory: XDG_RUNTIME_DIR when absolute, else
 * /run/user/UID. */
void cli_runtime_dir(char *out, size_t size)
{
    const char *env = getenv("XDG_RUNTIME_DIR");
    // An empty or relative value is treated as unset; user 1000 then gets /run/user/1000. Whether
    // the directory exists isn't checked here.
    if (env && env[0] == '/')
        cli_format(out, size, "%s", env);
    else
        cli_format(out, size, "/run/user/%u", static_cast<unsigned>(getuid()));
}

