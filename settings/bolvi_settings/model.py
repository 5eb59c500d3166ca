# SPDX-License-Identifier: MIT
"""The entries as the window holds them: one EntryItem per record of the
tool, in a Gio.ListStore kept up to date by the tool's change feed."""

from __future__ import annotations

import json
import os
from typing import Callable, Optional

from gi.repository import Gio, GLib, GObject

from . import tool


class EntryItem(GObject.Object):
    """One entry: its record as the tool gave it last. "record-changed" is
    emitted when a newer record replaces it."""

    __gtype_name__ = "BolviSettingsEntryItem"
    __gsignals__ = {"record-changed": (GObject.SignalFlags.RUN_FIRST, None, ())}

    def __init__(self, record: dict) -> None:
        super().__init__()
        self.record = record
        # What the user asked the switch to be while a change is on its way.
        self.busy = False

    def update(self, record: dict) -> None:
        self.record = record
        self.emit("record-changed")

    @property
    def id(self) -> str:
        return self.record["id"]

    @property
    def name(self) -> str:
        return self.record.get("name") or ""

    @property
    def command(self) -> str:
        return self.record.get("exec") or self.record.get("command") or ""

    @property
    def enabled(self) -> bool:
        return bool(self.record.get("enabled"))

    @property
    def is_user(self) -> bool:
        return self.record.get("scope") == "user"

    @property
    def overridden(self) -> bool:
        return bool(self.record.get("overridden_by"))

    def search_text(self) -> str:
        return f"{self.name}\n{self.command}\n{self.id}".casefold()


def sort_key(record: dict) -> tuple:
    """The tool's order: the user's entries first, then by name."""
    return (record.get("scope") != "user", (record.get("name") or "").casefold(), record.get("path") or "")


class Feed:
    """`bolvi list --watch --json` run for as long as the window lives, each
    line read asynchronously on the main loop and applied to the store:
    the first listing fills it, then each entry added is put in its place,
    one removed taken out, one changed updated where it stands."""

    def __init__(self, store: Gio.ListStore, on_error: Callable[[str], None],
                 on_listing: Optional[Callable[[list], None]] = None,
                 on_event: Optional[Callable[[dict], None]] = None) -> None:
        self.store = store
        self.on_error = on_error
        self.on_listing = on_listing
        self.on_event = on_event
        self.by_id: dict[str, EntryItem] = {}
        # The paths of the user's files that are copies of a system entry.
        self.copies: set[str] = set()
        self.listed = False
        self.cancel = Gio.Cancellable()
        launcher = Gio.SubprocessLauncher.new(Gio.SubprocessFlags.STDOUT_PIPE | Gio.SubprocessFlags.STDERR_PIPE
                                              | Gio.SubprocessFlags.STDIN_INHERIT)
        try:
            self.proc = launcher.spawnv([tool.path(), "list", "--watch", "--json"])
        except GLib.Error as e:
            self.proc = None
            message = f"the entries can't be read: {e.message}"
            GLib.idle_add(lambda: self.on_error(message) and False)
            return
        self.stdout = Gio.DataInputStream.new(self.proc.get_stdout_pipe())
        self.stdout.set_buffer_size(1 << 20)
        self._read_next()

    def stop(self) -> None:
        self.cancel.cancel()
        if self.proc is None:
            return
        if self.proc.get_identifier() is not None:
            self.proc.send_signal(15)
        try:
            self.proc.wait(None)
        except GLib.Error:
            pass

    def _read_next(self) -> None:
        self.stdout.read_line_async(GLib.PRIORITY_DEFAULT, self.cancel, self._on_line)

    def _on_line(self, stream: Gio.DataInputStream, result: Gio.AsyncResult) -> None:
        try:
            line, _ = stream.read_line_finish_utf8(result)
        except GLib.Error as e:
            if not e.matches(Gio.io_error_quark(), Gio.IOErrorEnum.CANCELLED):
                self.on_error(e.message)
            return
        if line is None:
            self._ended()
            return
        try:
            self.apply(json.loads(line))
        except (ValueError, KeyError, TypeError) as e:
            self.on_error(f"the change feed could not be read: {e}")
        self._read_next()

    def _ended(self) -> None:
        if self.cancel.is_cancelled():
            return
        err = self.proc.get_stderr_pipe()
        data = err.read_bytes(65536, None).get_data() if err else b""
        self.proc.wait(None)
        self.on_error(tool.message_of(data.decode("utf-8", "replace"), self.proc.get_exit_status())
                      + " (changes made elsewhere are no longer shown)")

    def _copies_from(self, records) -> set[str]:
        return {r["overridden_by"] for r in records if r.get("overridden_by")}

    def _recount_copies(self) -> None:
        """The copies again; the rows of files that became one, or ceased
        to be, are shown anew."""
        now = self._copies_from(i.record for i in self.by_id.values())
        moved = now ^ self.copies
        self.copies = now
        for item in self.by_id.values():
            if item.record.get("path") in moved:
                item.emit("record-changed")

    def apply(self, event: dict) -> None:
        kind = event["event"]
        if kind == "listing":
            records = sorted(event.get("entries", []), key=sort_key)
            items = [EntryItem(r) for r in records]
            self.by_id = {i.id: i for i in items}
            self.copies = self._copies_from(records)
            self.store.splice(0, self.store.get_n_items(), items)
            self.listed = True
            if self.on_listing:
                self.on_listing(records)
        elif kind == "added":
            self._add(event["entry"])
        elif kind == "removed":
            item = self.by_id.pop(event["entry"]["id"], None)
            if item is not None:
                found, at = self.store.find(item)
                if found:
                    self.store.remove(at)
        elif kind == "changed":
            item = self.by_id.get(event["entry"]["id"])
            if item is None:
                self._add(event["entry"])
            else:
                item.update(event["entry"])
        if kind != "listing":
            self._recount_copies()
        if self.on_event:
            self.on_event(event)

    def _add(self, record: dict) -> None:
        if record["id"] in self.by_id:
            self.by_id[record["id"]].update(record)
            return
        item = EntryItem(record)
        key = sort_key(record)
        # Put in the place the tool's order gives it among the others; the
        # rows already shown stay where they are.
        at = self.store.get_n_items()
        for i in range(self.store.get_n_items()):
            if sort_key(self.store.get_item(i).record) > key:
                at = i
                break
        self.by_id[record["id"]] = item
        self.store.insert(at, item)


def read_comment(path: str) -> str:
    """The entry file's Comment= (unlocalized), or ""."""
    kf = GLib.KeyFile()
    try:
        kf.load_from_file(path, GLib.KeyFileFlags.NONE)
        return kf.get_string("Desktop Entry", "Comment")
    except GLib.Error:
        return ""


def current_desktops() -> list[str]:
    return [d for d in os.environ.get("XDG_CURRENT_DESKTOP", "").split(":") if d]
