# SPDX-License-Identifier: MIT
"""Driving the real window in this process: made, shown, and the main loop
turned until what the test waits for holds; and a picture of it."""

import ctypes
import os
import time

import bolvi_settings  # noqa: F401  (asks for GTK 4 and libadwaita)
from gi.repository import Gio, GLib, Gtk

from bolvi_settings.app import Application

_app = None


def app():
    """One application for the process, registered without a session bus."""
    global _app
    if _app is None:
        _app = Application(Gio.ApplicationFlags.NON_UNIQUE)
        _app.register(None)
    return _app


def turn(seconds=0.05):
    """Runs the main loop for a while."""
    ctx = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while ctx.iteration(False):
            pass
        time.sleep(0.002)


def wait_until(cond, what, timeout=15.0):
    """Turns the main loop until cond() is true; fails saying what did not
    happen after timeout seconds."""
    ctx = GLib.MainContext.default()
    end = time.monotonic() + timeout
    while True:
        while ctx.iteration(False):
            pass
        value = cond()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"after {timeout} s: {what}")
        time.sleep(0.002)


def open_window(width=760, height=680):
    a = app()
    win = a.open_window()
    win.set_default_size(width, height)
    win.present()
    wait_until(win.feed_ready, "the window has its first listing")
    wait_until(lambda: win.get_width() > 0 and win.list.get_first_child() is not None or not win.store.get_n_items(),
               "the window is drawn")
    turn(0.2)
    return win


def close_window(win):
    win.close()
    turn(0.1)


def rows(win):
    """The rows on screen, top to bottom: (id, name, scope, command,
    status) each."""
    out = []
    child = win.list.get_first_child()
    while child is not None:
        row = child.get_first_child()
        if row is not None and getattr(row, "item", None) is not None and child.get_mapped():
            out.append((row.item.id, row.title.get_text(), row.scope.get_text(), row.command.get_text(),
                        row.status.get_text()))
        child = child.get_next_sibling()
    # The list view's children are not in the model's order: put them in
    # the order they show.
    order = {win.filtered.get_item(i).id: i for i in range(win.filtered.get_n_items())}
    return sorted(out, key=lambda r: order.get(r[0], 1 << 30))


def shown_ids(win):
    return [win.filtered.get_item(i).id for i in range(win.filtered.get_n_items())]


# GTK 4.8's Python binding can't hand back a render node, so the picture is
# taken through the C functions, on the same objects.
_gtk = ctypes.CDLL("libgtk-4.so.1")
_gtk.gtk_snapshot_to_node.restype = ctypes.c_void_p
_gtk.gtk_snapshot_to_node.argtypes = [ctypes.c_void_p]
_gtk.gsk_renderer_render_texture.restype = ctypes.c_void_p
_gtk.gsk_renderer_render_texture.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
_gtk.gdk_texture_save_to_png.restype = ctypes.c_int
_gtk.gdk_texture_save_to_png.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
_gtk.gsk_render_node_unref.argtypes = [ctypes.c_void_p]
_gtk.g_object_unref.argtypes = [ctypes.c_void_p]


def _pointer(obj):
    # A PyGObject wrapper holds its GObject right after the object header.
    return ctypes.c_void_p.from_address(id(obj) + 2 * ctypes.sizeof(ctypes.c_void_p)).value


def screenshot(widget, path):
    """Saves what the widget shows as a PNG file, drawn by its window's
    own renderer."""
    paintable = Gtk.WidgetPaintable.new(widget)
    snapshot = Gtk.Snapshot()
    paintable.snapshot(snapshot, widget.get_width(), widget.get_height())
    node = _gtk.gtk_snapshot_to_node(_pointer(snapshot))
    assert node, "nothing was drawn"
    texture = _gtk.gsk_renderer_render_texture(_pointer(widget.get_native().get_renderer()), node, None)
    try:
        assert _gtk.gdk_texture_save_to_png(texture, os.fsencode(path)), f"could not save {path}"
    finally:
        _gtk.g_object_unref(texture)
        _gtk.gsk_render_node_unref(node)
    return path
