/* SPDX-License-Identifier: MIT */
#include "model/written_by.h"

#include "model/exec_line.h"
#include "model/starters.h"

#include "catalogue/desktop_file.h"
#include "catalogue/dirs.h"
#include "util/buf.h"
#include "util/owned.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tells from a desktop entry's text whether Flatpak, the portal or snap wrote it and for which
// app, and separately whether a Flatpak app is present on disk. cli_writer_of first searches the
// raw bytes for the marker keys, and only on a hit has the lines parsed and the values weighed in
// a fixed order. cli_flatpak_installed checks the id's form before it goes into a path, then tries
// one installation root after another through installed_in until one holds the app.
constexpr std::string_view key_flatpak = "X-Flatpak";
constexpr std::string_view key_portal = "X-XDP-Autostart";
constexpr std::string_view key_snap = "X-SnapInstanceName";
constexpr std::string_view key_exec = "Exec";

/* The longest id Flatpak takes, in bytes. */
constexpr size_t app_id_max = 255;

std::string_view trimmed(const zu_desktop_key &k)
{
    // A key that was not found has a null value and becomes an empty view, so callers treat absent
    // and blank alike.
    std::string_view v(k.value ? k.value : "", k.value ? k.value_len : 0);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

bool holds(const char *text, size_t len, std::string_view key)
{
    // The text is bounded by len, not by a NUL. A hit may lie in a comment or a value, so it only
    // calls for a proper parse.
    return memmem(text, len, key.data(), key.size()) != nullptr;
}

/* Whether the Exec value runs flatpak: its program is "flatpak", by name or
 * by a path. */
bool runs_flatpak(const zu_desktop_key &exec)
{
    char program[256];
    if (!exec.value || !cli_exec_program(std::string_view(exec.value, exec.value_len), program, sizeof program))
        return false;
    // Only the last path part is compared: "/usr/bin/flatpak" matches, "flatpak-spawn" does not.
    const char *slash = strrchr(program, '/');
    return !strcmp(slash ? slash + 1 : program, "flatpak");
}

/* An id as Flatpak takes one, as far as a path is concerned: letters,
 * digits, '_', '-' and '.', no part empty. */
bool is_app_id(std::string_view app)
{
    // Refusing a leading dot also keeps the app[i - 1] below from reading before the first
    // character.
    if (app.empty() || app.size() > app_id_max || app.front() == '.' || app.back() == '.')
        return false;
    for (size_t i = 0; i < app.size(); i++) {
        const char c = app[i];
        // A slash is never accepted, so the id stays one path part under "app/". "org.x" passes,
        // "org..x" does not.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || (c == '.' && app[i - 1] != '.');
        if (!ok)
            return false;
    }
    return true;
}

/* Whether the installation at root (len bytes of it) holds app/APPID. */
bool installed_in(const char *root, size_t len, std::string_view app)
{
    char path[zu::dir_path_size];
    // root may be a slice of a list or of a line with no NUL after it, hence the copy; an empty or
    // overlong one counts as not holding the app.
    if (!len || len >= sizeof path)
        return false;
    memcpy(path, root, len);
    path[len] = '\0';
    // O_PATH needs no read permission on the root itself; the descriptor serves only as the base
    // for fstatat.
    zu_fd dir(open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        return false;
    // sizeof "app/" counts the NUL, so the longest id, 255 bytes, fits exactly.
    char rel[sizeof "app/" + app_id_max];
    (void)snprintf(rel, sizeof rel, "app/%.*s", static_cast<int>(app.size()), app.data());
    struct stat st;
    return fstatat(dir.fd, rel, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

/* The folder of Flatpak's further system-wide installations: each
 * "NAME.conf" in it holds [Installation "ID"] groups, each with the
 * installation's Path. */
constexpr char installations_dir[] = "/etc/flatpak/installations.d";

/* Whether one of the installations that the configuration text names
 * holds app. */
bool installed_in_any_of(std::string_view text, std::string_view app)
{
    bool in_installation = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line(text.data(), end == std::string_view::npos ? text.size() : end);
        // The line is taken off the text before it is judged, so each continue below moves on. A
        // last line without a newline takes all the rest.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            constexpr std::string_view head = "[Installation \"";
            // head has 15 characters, so a line must have at least 18: [Installation "a"] passes
            // and an empty ID does not. Any other group header ends the installation group.
            in_installation = line.size() > head.size() + 2 && std::string_view(line.data(), head.size()) == head &&
                              std::string_view(line.data() + line.size() - 2, 2) == "\"]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_installation || eq == std::string_view::npos)
            continue;
        // Blanks around the equals sign are dropped: "Path = /srv/fp" gives "Path" and "/srv/fp".
        std::string_view key(line.data(), eq), value(line.data() + eq + 1, line.size() - eq - 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        // A relative path is skipped, and a root without the app does not end the search: later
        // groups may name another.
        if (key == "Path" && !value.empty() && value.front() == '/' && installed_in(value.data(), value.size(), app))
            return true;
    }
    return false;
}

/* Whether an installation configured in installations_dir holds app. */
bool installed_in_configured(std::string_view app)
{
    zu_dir_ptr dir(opendir(installations_dir));
    if (!dir)
        return false;
    zu_buf_owner text;
    while (const struct dirent *d = readdir(dir.get())) {
        const size_t n = strlen(d->d_name);
        // The length test asks for at least one character before ".conf" and keeps the subtraction
        // from pointing before the name.
        if (d->d_name[0] == '.' || n <= sizeof ".conf" - 1 || strcmp(d->d_name + n - (sizeof ".conf" - 1), ".conf"))
            continue;
        char path[zu::dir_path_size];
        // snprintf returns the length it needed, so a path that would be cut short is skipped, not
        // opened.
        if (snprintf(path, sizeof path, "%s/%s", installations_dir, d->d_name) >= static_cast<int>(sizeof path))
            continue;
        if (cli_read_small_file(path, &text.b) && installed_in_any_of({text.b.data, text.b.length}, app))
            return true;
    }
    return false;
}

}

cli_writer cli_writer_of(const char *text, size_t len, std::string_view *app)
{
    *app = {};
    /* Most entries hold none of the keys: the lines are read only for one
     * that may. */
    if (!holds(text, len, key_flatpak) && !holds(text, len, key_portal) && !holds(text, len, key_snap))
        return cli_writer_none;
    // The code below picks the results by position, so the order here must stay as it is. Exec is
    // wanted only to judge the portal's key.
    zu_desktop_key keys[] = {{key_flatpak, nullptr, 0, nullptr, 0, 0, 0}, {key_portal, nullptr, 0, nullptr, 0, 0, 0}, {key_snap, nullptr, 0, nullptr, 0, 0, 0},
                             {key_exec, nullptr, 0, nullptr, 0, 0, 0}};
    zu_desktop_keys(text, len, keys, sizeof keys / sizeof keys[0]);
    // The first key with a value that is not blank decides; a blank one falls through to the next.
    if (!trimmed(keys[0]).empty()) {
        *app = trimmed(keys[0]);
        return cli_writer_flatpak;
    }
    if (!trimmed(keys[1]).empty()) {
        *app = trimmed(keys[1]);
        // The portal's key alone is not enough to tell: with an Exec that runs flatpak the entry
        // counts as Flatpak's.
        return runs_flatpak(keys[3]) ? cli_writer_flatpak : cli_writer_portal;
    }
    if (!trimmed(keys[2]).empty()) {
        *app = trimmed(keys[2]);
        return cli_writer_snap;
    }
    return cli_writer_none;
}

cli_installed cli_flatpak_installed(std::string_view app)
{
    if (!is_app_id(app))
        return cli_installed_no;
    if (const char *dirs = secure_getenv(cli_flatpak_dirs_env)) {
        // When the variable is set, its directories replace the usual ones: both ways out of the
        // loop return. "/a::/b" tries "/a", passes over the empty piece and tries "/b".
        for (const char *p = dirs;;) {
            const char *colon = strchr(p, ':');
            const size_t n = colon ? static_cast<size_t>(colon - p) : strlen(p);
            if (installed_in(p, n, app))
                return cli_installed_yes;
            if (!colon)
                return cli_installed_no;
            p = colon + 1;
        }
    }
    constexpr std::string_view system_root = "/var/lib/flatpak";
    if (installed_in(system_root.data(), system_root.size(), app))
        return cli_installed_yes;
    char user_root[zu::dir_path_size];
    const char *data = secure_getenv("XDG_DATA_HOME");
    // Stays -1 when no home is found, which the test below takes as no user root; the same test
    // drops a path that was cut short.
    int n = -1;
    // A relative XDG_DATA_HOME is ignored as if unset, and the home directory is used.
    if (data && data[0] == '/') {
        n = snprintf(user_root, sizeof user_root, "%s/flatpak", data);
    } else {
        char home[zu::dir_path_size];
        if (zu_user_home(home, sizeof home))
            n = snprintf(user_root, sizeof user_root, "%s/.local/share/flatpak", home);
    }
    if (n > 0 && static_cast<size_t>(n) < sizeof user_root && installed_in(user_root, static_cast<size_t>(n), app))
        return cli_installed_yes;
    // The configuration files are read only when neither the system root nor the user's holds the
    // app.
    return installed_in_configured(app) ? cli_installed_yes : cli_installed_no;
}

const char *cli_writer_name(cli_writer w)
{
    switch (w) {
    case cli_writer_flatpak:
        return "flatpak";
    case cli_writer_portal:
        return "portal";
    case cli_writer_snap:
        return "snap";
    case cli_writer_none:
        break;
    }
    return "";
}
