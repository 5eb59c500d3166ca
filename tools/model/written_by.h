/* SPDX-License-Identifier: MIT */
/*
 * Entries that apps and their sandboxes write for themselves, as the file
 * says: Flatpak's background portal (xdg-desktop-portal) writes
 * "$XDG_CONFIG_HOME/autostart/APPID.desktop" with X-XDP-Autostart=APPID,
 * and for a Flatpak app also X-Flatpak=APPID and an Exec of
 * "flatpak run --command=PROGRAM APPID ARG..."; a snap's entries name it in
 * X-SnapInstanceName. Whether a Flatpak app is still installed is whether
 * its directory, app/APPID, is in a Flatpak installation: the system's
 * (/var/lib/flatpak), the user's ($XDG_DATA_HOME/flatpak, else
 * ~/.local/share/flatpak), or one of the further system-wide ones that
 * /etc/flatpak/installations.d/NAME.conf gives the Path of.
 */
#pragma once

#include <cstddef>
#include <string_view>

enum cli_writer : unsigned char {
    cli_writer_none,
    cli_writer_flatpak, /* the background portal, for a Flatpak app: X-Flatpak, or X-XDP-Autostart and "flatpak run" */
    cli_writer_portal,  /* the background portal, for an app outside Flatpak: X-XDP-Autostart alone */
    cli_writer_snap,    /* a snap: X-SnapInstanceName */
};

enum cli_installed : unsigned char { cli_installed_unknown, cli_installed_yes, cli_installed_no };

/* The environment variable that, for the tests alone, gives the Flatpak
 * installations to look in, a colon list, in place of those above. A
 * set-user-id or set-group-id tool ignores it. */
inline constexpr char cli_flatpak_dirs_env[] = "BOLVI_FLATPAK_DIRS";

/* Who wrote the entry whose file's text is text (len bytes), and for which
 * app, as the main group's lines say (the app's id into *app, a part of
 * the text, trailing blanks left out); cli_writer_none when they say
 * nothing of it. */
cli_writer cli_writer_of(const char *text, size_t len, std::string_view *app);

/* Whether the Flatpak app of that id is installed: cli_installed_no when no
 * installation has its directory (an id that is no Flatpak app id is in
 * none). */
cli_installed cli_flatpak_installed(std::string_view app);

/* "flatpak", "portal" or "snap"; "" for none. */
const char *cli_writer_name(cli_writer w);
