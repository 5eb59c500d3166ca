# SPDX-License-Identifier: MIT
"""The main window: the entries in a list that follows the change feed, a
search field, a filter, and the actions of each row."""

from __future__ import annotations

import os
from typing import Optional

from gi.repository import Adw, Gio, GLib, GObject, Gtk

import bolvi

from . import dialogs, model, tool
from .model import EntryItem
from .rows import EntryRow

CSS = b"""
.scope { padding: 1px 8px; border-radius: 999px; background: alpha(currentColor, 0.1); }
listview.entries > row { padding: 0 6px; border-bottom: 1px solid alpha(currentColor, 0.08); }
"""


_styled: set = set()


def add_style(display) -> None:
    """The window's own few rules, once for each display."""
    if display in _styled:
        return
    provider = Gtk.CssProvider()
    provider.load_from_data(CSS)
    Gtk.StyleContext.add_provider_for_display(display, provider, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    _styled.add(display)


class Window(Adw.ApplicationWindow):
    def __init__(self, app: Adw.Application) -> None:
        super().__init__(application=app, title="Startup Programs")
        self.set_default_size(760, 680)
        self.set_size_request(360, 300)
        # Every message the window has shown in a toast, oldest first.
        self.toasts: list[str] = []
        self.dialog: Optional[Gtk.Window] = None
        self.desktop_switch = tool.has_desktop_switch()

        add_style(self.get_display())

        self.store = Gio.ListStore(item_type=EntryItem)
        self.filter = Gtk.CustomFilter.new(self._wanted)
        self.filtered = Gtk.FilterListModel(model=self.store, filter=self.filter)
        self.filtered.connect("items-changed", lambda *_: self._update_empty())

        self._build()
        self._actions()
        self.feed = model.Feed(self.store, self._feed_failed, on_listing=self._listed)
        self.connect("close-request", self._closing)

    # The widgets ----------------------------------------------------------

    def _build(self) -> None:
        header = Adw.HeaderBar()
        self.heading = Adw.WindowTitle(title="Startup Programs", subtitle="")
        header.set_title_widget(self.heading)
        add = Gtk.Button(child=Adw.ButtonContent(icon_name="list-add-symbolic", label="_Add",
                                                 use_underline=True))
        add.set_action_name("win.add")
        add.set_tooltip_text("Add a program to start at login (Ctrl+N)")
        header.pack_start(add)
        self.search_button = Gtk.ToggleButton(icon_name="system-search-symbolic")
        self.search_button.set_tooltip_text("Search (Ctrl+F)")
        self.search_button.update_property([Gtk.AccessibleProperty.LABEL], ["Search"])
        header.pack_end(self.search_button)

        self.search = Gtk.SearchEntry(placeholder_text="Name, command or id", hexpand=True)
        self.search.update_property([Gtk.AccessibleProperty.LABEL], ["Search the entries"])
        self.search.connect("search-changed", lambda _e: self.filter.changed(Gtk.FilterChange.DIFFERENT))
        self.search_bar = Gtk.SearchBar(show_close_button=False)
        clamp = Adw.Clamp(maximum_size=800, child=self.search)
        self.search_bar.set_child(clamp)
        self.search_bar.connect_entry(self.search)
        self.search_bar.set_key_capture_widget(self)
        self.search_button.bind_property("active", self.search_bar, "search-mode-enabled",
                                         GObject.BindingFlags.BIDIRECTIONAL)

        # The filter: every entry, or only those that start here.
        self.show_all = self._toggle("A_ll", active=True)
        self.show_starting = self._toggle("_Starts Here", group=self.show_all)
        self.show_starting.set_tooltip_text("Only the entries that start at login in this session")
        self.show_starting.connect("toggled", lambda _b: self.filter.changed(Gtk.FilterChange.DIFFERENT))
        filters = Gtk.Box(css_classes=["linked"], halign=Gtk.Align.CENTER)
        filters.append(self.show_all)
        filters.append(self.show_starting)
        self.starter = Gtk.Label(wrap=True, xalign=0, css_classes=["caption", "dim-label"])
        bar = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6, margin_top=6, margin_bottom=6,
                      margin_start=12, margin_end=12)
        bar.append(filters)
        bar.append(self.starter)

        factory = Gtk.SignalListItemFactory()
        factory.connect("setup", self._setup_row)
        factory.connect("bind", lambda _f, li: li.get_child().bind(li.get_item()))
        factory.connect("unbind", lambda _f, li: li.get_child().unbind())
        self.list = Gtk.ListView(model=Gtk.NoSelection(model=self.filtered), factory=factory,
                                 css_classes=["entries"])
        self.list.update_property([Gtk.AccessibleProperty.LABEL], ["Programs started at login"])
        self.list.connect("activate", self._activated)
        scroller = Gtk.ScrolledWindow(vexpand=True, hscrollbar_policy=Gtk.PolicyType.NEVER)
        scroller.set_child(Adw.ClampScrollable(maximum_size=800, child=self.list))

        self.empty = Adw.StatusPage(icon_name="system-run-symbolic", title="Reading the entries…")
        self.stack = Gtk.Stack()
        self.stack.add_named(scroller, "list")
        self.stack.add_named(self.empty, "empty")
        self.stack.set_visible_child_name("empty")

        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        box.append(header)
        box.append(self.search_bar)
        box.append(Adw.Clamp(maximum_size=800, child=bar))
        box.append(self.stack)
        self.toast_overlay = Adw.ToastOverlay(child=box)
        self.set_content(self.toast_overlay)

    @staticmethod
    def _toggle(text: str, **props) -> Gtk.ToggleButton:
        """A toggle button named by its mnemonic label: given as the
        button's own label, GTK 4.8 names it by the text with its underscore
        and the label's both."""
        label = Gtk.Label(label=text, use_underline=True)
        button = Gtk.ToggleButton(child=label, hexpand=True, **props)
        label.set_mnemonic_widget(button)
        return button

    def _setup_row(self, _factory: Gtk.SignalListItemFactory, li: Gtk.ListItem) -> None:
        li.set_child(EntryRow(self._switched, lambda: self.feed.copies))

    def _actions(self) -> None:
        def action(name: str, handler, param: Optional[str] = "s", enabled: bool = True) -> None:
            a = Gio.SimpleAction.new(name, GLib.VariantType.new(param) if param else None)
            a.connect("activate", handler)
            a.set_enabled(enabled)
            self.add_action(a)

        action("add", lambda *_: self.open_add(), None)
        action("search", lambda *_: self.open_search(), None)
        action("edit", lambda _a, v: self._with_item(v, self.open_edit))
        action("remove", lambda _a, v: self._with_item(v, self.open_remove))
        action("revert", lambda _a, v: self._with_item(v, self.open_revert))
        action("desktop", lambda _a, v: self._with_item(v, self.open_desktop), enabled=self.desktop_switch)

    def _with_item(self, v: GLib.Variant, fn) -> None:
        item = self.feed.by_id.get(v.get_string())
        if item is None:
            self.toast("That entry is gone: another program removed it")
        else:
            fn(item)

    def _closing(self, _w) -> bool:
        self.feed.stop()
        return False

    # The list ------------------------------------------------------------

    def _listed(self, records: list) -> None:
        if records:
            s = records[0].get("starter") or {}
            self.heading.set_subtitle(f"as {s.get('name', '?')} starts them")
            self.starter.set_text(f"Whether each starts at login is said for this session's starter, "
                                  f"{s.get('name', '?')}: {s.get('why', '')}.")
        self._update_empty()

    def _feed_failed(self, message: str) -> None:
        self.toast(message)
        if not self.feed_ready():
            self.empty.set_title("The entries can't be read")
            self.empty.set_description(message)

    def _wanted(self, item: EntryItem) -> bool:
        if self.show_starting.get_active() and item.record.get("starts") is not True:
            return False
        words = self.search.get_text().casefold().split()
        text = item.search_text()
        return all(w in text for w in words)

    def _update_empty(self) -> None:
        if not self.feed_ready():
            return
        if self.filtered.get_n_items():
            self.stack.set_visible_child_name("list")
            return
        if self.store.get_n_items():
            self.empty.set_title("Nothing matches")
            self.empty.set_description("No entry has that name, command or id, or none starts here.")
        else:
            self.empty.set_title("No programs start at login")
            self.empty.set_description("Add one with the Add button (Ctrl+N).")
        self.stack.set_visible_child_name("empty")

    def feed_ready(self) -> bool:
        return getattr(self, "feed", None) is not None and self.feed.listed

    def row_for(self, entry_id: str) -> Optional[EntryRow]:
        """The row that shows the entry, when it is on screen."""
        child = self.list.get_first_child()
        while child is not None:
            row = child.get_first_child()
            if isinstance(row, EntryRow) and row.item is not None and row.item.id == entry_id:
                return row
            child = child.get_next_sibling()
        return None

    def _activated(self, _list: Gtk.ListView, position: int) -> None:
        item = self.filtered.get_item(position)
        if item is not None:
            self.open_edit(item)

    def open_search(self) -> None:
        self.search_bar.set_search_mode(True)
        self.search.grab_focus()

    def toast(self, text: str) -> None:
        self.toasts.append(text)
        t = Adw.Toast(title=GLib.markup_escape_text(text), timeout=6)
        self.toast_overlay.add_toast(t)

    # Switching -----------------------------------------------------------

    def _switched(self, row: EntryRow, enabled: bool) -> bool:
        """The user flipped a row's switch: the entry's file is rewritten, or
        the switch goes back to what the file says."""
        item = row.item
        error = tool.switch(item.id, enabled)
        if error is None:
            # The record that says what this did comes through the feed.
            row.sync_switch(enabled)
            return True
        row.sync_switch(self._real_state(item))
        if isinstance(error, PermissionError) and not item.is_user:
            self.ask_for_me(item, enabled)
        else:
            self.toast(str(error))
        return True

    @staticmethod
    def _real_state(item: EntryItem) -> bool:
        try:
            for e in bolvi.entries():
                if e.id == item.id:
                    return e.enabled
        except bolvi.BolviError:
            pass
        return item.enabled

    def ask_for_me(self, item: EntryItem, enabled: bool) -> None:
        word = "on" if enabled else "off"
        d = dialogs.Form(
            self, heading=f"Switch “{item.name}” {word} only for you?",
            body=f"“{item.name}” is a system entry: switching it for everyone needs an administrator. "
                 f"It can be switched {word} for you alone, in your own copy of its file.",
            responses=[("cancel", "_Cancel"), ("mine", f"Switch {word.capitalize()} _for Me")],
            default="mine", on_response=lambda _d, rid: rid == "mine" and self.for_me(item, enabled))
        self._present(d)

    def for_me(self, item: EntryItem, enabled: bool) -> None:
        error = tool.switch_for_me(item.id, enabled)
        if error:
            self.toast(error)
        else:
            self.toast(f"“{item.name}” is switched {'on' if enabled else 'off'} for you alone, "
                       f"in your own copy of its file")

    def _present(self, d: Gtk.Window) -> None:
        self.dialog = d
        d.connect("close-request", lambda _d: setattr(self, "dialog", None) or False)
        d.present()

    # Adding, editing, removing -------------------------------------------

    def open_add(self) -> None:
        d = dialogs.Form(self, heading="Add a Program",
                         body="It starts when you log in, with the arguments given (quoted as a shell "
                              "would read them).",
                         responses=[("cancel", "_Cancel"), ("add", "_Add")], default="add",
                         on_response=self._add_response)
        program = d.entry("program", "_Program")
        choose = Gtk.Button(icon_name="document-open-symbolic", valign=Gtk.Align.CENTER,
                            tooltip_text="Choose a program")
        choose.add_css_class("flat")
        choose.update_property([Gtk.AccessibleProperty.LABEL], ["Choose a program"])
        choose.connect("clicked", lambda _b: dialogs.choose_program(d, program))
        program.add_suffix(choose)
        d.entry("args", "A_rguments")
        d.entry("name", "_Name (optional)")
        d.entry("comment", "C_omment (optional)")
        self._present(d)

    def _add_response(self, d: dialogs.Form, rid: str) -> None:
        if rid != "add":
            return
        program = d.text("program")
        if not program:
            self.toast("Nothing was added: give the program to start")
            return
        try:
            args = GLib.shell_parse_argv(d.text("args"))[1] if d.text("args") else []
        except GLib.Error as e:
            self.toast(f"Nothing was added: the arguments can't be read: {e.message}")
            return
        error, entry_id = tool.add([program, *args], d.text("name"), d.text("comment"))
        self.toast(error or f"Added “{d.text('name') or os.path.basename(program)}”")

    def open_edit(self, item: EntryItem) -> None:
        delay = (item.record.get("delay") or {}).get("seconds") or 0
        d = dialogs.Form(self, heading=f"Edit “{item.name}”", body=item.record.get("path", ""),
                         responses=[("cancel", "_Cancel"), ("save", "_Save")], default="save",
                         on_response=lambda dd, rid: rid == "save" and self._save(dd, item))
        d.entry("name", "_Name", item.name)
        d.entry("command", "Co_mmand", item.command)
        d.entry("comment", "C_omment", model.read_comment(item.record.get("path", "")))
        d.spin("delay", "_Delay after login (seconds)", int(delay), 3600)
        d.original = {"name": item.name, "command": item.command, "comment": d.text("comment"),
                      "delay": int(delay)}
        self._present(d)

    def _save(self, d: dialogs.Form, item: EntryItem) -> None:
        was = d.original
        name, comment = d.text("name"), d.text("comment")
        delay = int(d.fields["delay"].get_value())
        command = None
        if d.text("command") != was["command"].strip():
            try:
                command = GLib.shell_parse_argv(d.text("command"))[1]
            except GLib.Error as e:
                self.toast(f"Nothing was changed: the command can't be read: {e.message}")
                return
        changes = dict(name=name if name != was["name"] else None,
                       comment=comment if comment != was["comment"] else None,
                       delay=delay if delay != was["delay"] else None, command=command)
        error, mine_instead = tool.set_keys(item.id, **changes)
        if not mine_instead:
            self.toast(error or f"Saved “{name or item.name}”")
            return
        # Refused for everyone: the same change for this user alone, if
        # they say so.
        d = dialogs.Form(
            self, heading=f"Change “{item.name}” only for you?",
            body=f"{error}. The change can be made for you alone, in your own copy of its file.",
            responses=[("cancel", "_Cancel"), ("mine", "Change It _for Me")], default="mine",
            on_response=lambda _d, rid: rid == "mine" and self.toast(
                tool.set_keys(item.id, for_me=True, **changes)[0]
                or f"Saved “{name or item.name}” for you alone, in your own copy of its file"))
        self._present(d)

    def open_remove(self, item: EntryItem) -> None:
        d = dialogs.Form(self, heading=f"Remove “{item.name}”?",
                         body=f"Its file {item.record.get('path', '')} is deleted, and it no longer starts "
                              "when you log in.",
                         responses=[("cancel", "_Cancel"), ("remove", "_Remove")], default="remove",
                         destructive=True,
                         on_response=lambda _d, rid: rid == "remove" and self._done(
                             tool.remove(item.id), f"Removed “{item.name}”"))
        self._present(d)

    def open_revert(self, item: EntryItem) -> None:
        d = dialogs.Form(self, heading=f"Use the system's “{item.name}” again?",
                         body="Your copy of its file is deleted; the system's entry is in force for you "
                              "again, as it is for everyone.",
                         responses=[("cancel", "_Cancel"), ("revert", "_Use the System's")], default="revert",
                         destructive=True,
                         on_response=lambda _d, rid: rid == "revert" and self._done(
                             tool.revert(item.id), f"“{item.name}” is the system's entry again"))
        self._present(d)

    def open_desktop(self, item: EntryItem) -> None:
        d = dialogs.Form(self, heading=f"Switch “{item.name}” for one desktop",
                         body="On or off in the desktop named (as XDG_CURRENT_DESKTOP names it) and "
                              "as it is in the others.",
                         responses=[("cancel", "_Cancel"), ("off", "Switch O_ff There"), ("on", "Switch _On There")],
                         default="off",
                         on_response=lambda dd, rid: rid in ("on", "off") and self._for_desktop(dd, item, rid == "on"))
        desktops = model.current_desktops()
        d.entry("desktop", "_Desktop", desktops[0] if desktops else "")
        self._present(d)

    def _for_desktop(self, d: dialogs.Form, item: EntryItem, enabled: bool) -> None:
        desktop = d.text("desktop")
        if not desktop:
            self.toast("Nothing was switched: name the desktop")
            return
        self._done(tool.switch_for_desktop(item.id, enabled, desktop),
                   f"“{item.name}” is switched {'on' if enabled else 'off'} in {desktop}")

    def _done(self, error: Optional[str], success: str) -> None:
        self.toast(error or success)

