# SPDX-License-Identifier: MIT
"""One row of the list: a switch, the name, the scope, the command and
whether the entry starts at login here, and a menu of what can be done with
it. Rows are made by the list's factory and bound to an EntryItem."""

from __future__ import annotations

from typing import Callable, Optional

from gi.repository import Gio, GLib, GObject, Gtk, Pango

from .model import EntryItem


def scope_text(item: EntryItem, copies: set[str]) -> str:
    if item.is_user:
        return "your copy" if item.record.get("path") in copies else "yours"
    return "overridden" if item.overridden else "system"


def starts_text(record: dict) -> str:
    """Whether the entry starts at login under this session's starter,
    and why not, in the tool's words."""
    why = "; ".join(record.get("why") or [])
    starts = record.get("starts")
    if starts is True:
        text = "Starts at login"
        delay = record.get("delay") or {}
        if delay.get("seconds") and delay.get("honoured") is not False:
            text += f", {delay['seconds']} s after"
    elif starts is False:
        text = "Does not start at login" + (f": {why}" if why else "")
    else:
        text = "May start at login" + (f": {why}" if why else "")
    switched = record.get("switched_for")
    if isinstance(switched, dict):
        parts = []
        if switched.get("off"):
            parts.append("off in " + ", ".join(switched["off"]))
        if switched.get("on"):
            parts.append("on in " + ", ".join(switched["on"]))
        if parts:
            text += " · switched " + " and ".join(parts)
    return text


class EntryRow(Gtk.Box):
    """The widgets of one row; bind() shows an item in it, unbind() lets
    it go."""

    def __init__(self, on_switch: Callable[["EntryRow", bool], bool], copies: Callable[[], set[str]]) -> None:
        super().__init__(orientation=Gtk.Orientation.HORIZONTAL, spacing=12)
        self.set_margin_top(8)
        self.set_margin_bottom(8)
        self.set_margin_start(6)
        self.set_margin_end(6)
        self.item: Optional[EntryItem] = None
        self._handler = 0
        self._copies = copies
        self._on_switch = on_switch
        self.syncing = False

        self.switch = Gtk.Switch(valign=Gtk.Align.CENTER)
        self.switch.connect("state-set", self._state_set)
        self.append(self.switch)

        text = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=2, hexpand=True)
        top = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, spacing=8)
        self.title = Gtk.Label(xalign=0, hexpand=True, ellipsize=Pango.EllipsizeMode.END)
        self.title.add_css_class("heading")
        self.scope = Gtk.Label(valign=Gtk.Align.CENTER)
        self.scope.add_css_class("caption")
        self.scope.add_css_class("scope")
        top.append(self.title)
        top.append(self.scope)
        self.command = Gtk.Label(xalign=0, ellipsize=Pango.EllipsizeMode.MIDDLE)
        self.command.add_css_class("caption")
        self.command.add_css_class("monospace")
        self.command.add_css_class("dim-label")
        self.status = Gtk.Label(xalign=0, wrap=True, wrap_mode=Pango.WrapMode.WORD_CHAR)
        self.status.add_css_class("caption")
        for w in (top, self.command, self.status):
            text.append(w)
        self.append(text)

        self.menu = Gtk.MenuButton(icon_name="view-more-symbolic", valign=Gtk.Align.CENTER)
        self.menu.add_css_class("flat")
        # Tooltips are asked for when they are shown: set on every row bound
        # they would cost more than the rest of it.
        for widget in (self.title, self.command, self.scope, self.switch):
            widget.set_has_tooltip(True)
            widget.connect("query-tooltip", self._tooltip)
        self.menu.set_tooltip_text("More actions")
        # Made when it is opened: a menu for each row bound would cost more
        # than the rest of the row.
        self.menu.set_create_popup_func(self._make_menu)
        self.append(self.menu)

    def _tooltip(self, widget: Gtk.Widget, _x: int, _y: int, _keyboard: bool, tooltip: Gtk.Tooltip) -> bool:
        item = self.item
        if item is None:
            return False
        if widget is self.switch:
            text = ("Your copy takes its place: switch that one" if item.overridden
                    else f"Start {item.name} at login")
        elif widget is self.scope:
            text = item.record.get("path") or ""
            if item.overridden:
                text += f"\nreplaced for you by {item.record['overridden_by']}"
        else:
            text = widget.get_text()
        tooltip.set_text(text)
        return bool(text)

    def _state_set(self, switch: Gtk.Switch, state: bool) -> bool:
        if self.syncing or self.item is None:
            return False
        return self._on_switch(self, state)

    def bind(self, item: EntryItem) -> None:
        self.item = item
        self._handler = item.connect("record-changed", lambda _i: self.show())
        self.show()

    def unbind(self) -> None:
        if self.item is not None and self._handler:
            self.item.disconnect(self._handler)
        self.item, self._handler = None, 0

    def sync_switch(self, enabled: bool) -> None:
        """Puts the switch to enabled without acting on it."""
        self.syncing = True
        try:
            self.switch.set_active(enabled)
            self.switch.set_state(enabled)
        finally:
            self.syncing = False

    def show(self) -> None:
        item = self.item
        if item is None:
            return
        r = item.record
        self.title.set_text(item.name)
        scope = scope_text(item, self._copies())
        self.scope.set_text(scope)
        self.command.set_text(item.command)
        self.status.set_text(starts_text(r))
        for cls, on in (("success", r.get("starts") is True), ("warning", r.get("starts") is None),
                        ("dim-label", r.get("starts") is False)):
            (self.status.add_css_class if on else self.status.remove_css_class)(cls)
        self.sync_switch(item.enabled)
        # A system entry that the user's copy replaces is not what starts
        # for this user: the copy's row switches it.
        self.switch.set_sensitive(not item.overridden)
        label = f"Start {item.name} at login"
        self.switch.update_property([Gtk.AccessibleProperty.LABEL, Gtk.AccessibleProperty.DESCRIPTION],
                                    [label, starts_text(r)])
        self.menu.update_property([Gtk.AccessibleProperty.LABEL], [f"More actions for {item.name}"])

    def _make_menu(self, button: Gtk.MenuButton) -> None:
        if self.item is not None:
            button.set_menu_model(self.menu_model(self.item, scope_text(self.item, self._copies())))

    @staticmethod
    def menu_model(item: EntryItem, scope: str) -> Gio.Menu:
        menu = Gio.Menu()
        target = GLib.Variant("s", item.id)

        def add(section: Gio.Menu, label: str, action: str) -> None:
            mi = Gio.MenuItem.new(label, None)
            mi.set_action_and_target_value(action, target)
            section.append_item(mi)

        first = Gio.Menu()
        add(first, "_Edit…", "win.edit")
        add(first, "Switch for One _Desktop…", "win.desktop")
        menu.append_section(None, first)
        last = Gio.Menu()
        if scope == "yours":
            add(last, "_Remove…", "win.remove")
        elif scope == "your copy":
            add(last, "_Use the System's Entry Again…", "win.revert")
        if last.get_n_items():
            menu.append_section(None, last)
        return menu


GObject.type_ensure(EntryRow)
