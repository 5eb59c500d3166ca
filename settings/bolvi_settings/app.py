# SPDX-License-Identifier: MIT
"""The application: one window, the keyboard shortcuts, the style that
follows the system's."""

from __future__ import annotations

import sys
from typing import Optional

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Adw", "1")

from gi.repository import Adw, Gio, GLib  # noqa: E402

from . import APP_ID  # noqa: E402
from .window import Window  # noqa: E402


class Application(Adw.Application):
    def __init__(self, flags: Gio.ApplicationFlags = Gio.ApplicationFlags.DEFAULT_FLAGS) -> None:
        super().__init__(application_id=APP_ID, flags=flags)
        GLib.set_application_name("Startup Programs")
        self.window: Optional[Window] = None
        self.connect("startup", self._startup)
        self.connect("activate", lambda _a: self.open_window().present())

    def _startup(self, _app) -> None:
        # Light or dark as the system prefers.
        Adw.StyleManager.get_default().set_color_scheme(Adw.ColorScheme.DEFAULT)
        quit_action = Gio.SimpleAction.new("quit", None)
        quit_action.connect("activate", lambda *_: self.quit_all())
        self.add_action(quit_action)
        for action, keys in (("app.quit", ["<Control>q"]), ("window.close", ["<Control>w"]),
                             ("win.search", ["<Control>f"]), ("win.add", ["<Control>n"])):
            self.set_accels_for_action(action, keys)

    def open_window(self) -> Window:
        if self.window is None:
            self.window = Window(self)
            self.window.connect("close-request", lambda _w: setattr(self, "window", None) or False)
        return self.window

    def quit_all(self) -> None:
        if self.window is not None:
            self.window.close()
        self.quit()


def main(argv: Optional[list] = None) -> int:
    return Application().run(argv if argv is not None else sys.argv)
