# SPDX-License-Identifier: MIT
"""The dialogs: add, edit, switch for one desktop, and the questions asked
before a change. Each is an Adw.MessageDialog whose fields are kept in
`fields` by name, and whose answer goes to the callback given."""

from __future__ import annotations

from typing import Callable, Optional

from gi.repository import Adw, Gtk


class Form(Adw.MessageDialog):
    def __init__(self, parent: Gtk.Window, heading: str, body: str, responses: list[tuple[str, str]],
                 default: str, on_response: Callable[["Form", str], None],
                 destructive: bool = False) -> None:
        super().__init__(transient_for=parent, modal=True, heading=heading, body=body)
        self.fields: dict[str, Gtk.Widget] = {}
        self.list: Optional[Gtk.ListBox] = None
        for rid, label in responses:
            self.add_response(rid, label)
        self.set_response_appearance(default, Adw.ResponseAppearance.DESTRUCTIVE if destructive
                                     else Adw.ResponseAppearance.SUGGESTED)
        self.set_default_response(default)
        self.set_close_response("cancel")
        self.connect("response", lambda _d, rid: on_response(self, rid))

    def _rows(self) -> Gtk.ListBox:
        if self.list is None:
            self.list = Gtk.ListBox(selection_mode=Gtk.SelectionMode.NONE)
            self.list.add_css_class("boxed-list")
            self.set_extra_child(self.list)
        return self.list

    def entry(self, key: str, title: str, text: str = "") -> Adw.EntryRow:
        row = Adw.EntryRow(title=title, use_underline=True)
        row.set_text(text)
        self._rows().append(row)
        self.fields[key] = row
        return row

    def spin(self, key: str, title: str, value: int, upper: int) -> Gtk.SpinButton:
        row = Adw.ActionRow(title=title, use_underline=True)
        spin = Gtk.SpinButton.new_with_range(0, upper, 1)
        spin.set_value(value)
        spin.set_valign(Gtk.Align.CENTER)
        row.add_suffix(spin)
        row.set_activatable_widget(spin)
        spin.update_property([Gtk.AccessibleProperty.LABEL], [title.replace("_", "")])
        self._rows().append(row)
        self.fields[key] = spin
        return spin

    def text(self, key: str) -> str:
        return self.fields[key].get_text().strip()


def choose_program(parent: Gtk.Window, into: Adw.EntryRow) -> Gtk.FileChooserNative:
    """A file chooser for the program to start; the file picked goes into
    the row."""
    chooser = Gtk.FileChooserNative(title="Choose a Program", transient_for=parent, modal=True,
                                    action=Gtk.FileChooserAction.OPEN, accept_label="_Choose")

    def done(c: Gtk.FileChooserNative, response: int) -> None:
        if response == Gtk.ResponseType.ACCEPT and c.get_file() is not None:
            into.set_text(c.get_file().get_path() or "")
        c.destroy()

    chooser.connect("response", done)
    chooser.show()
    return chooser
