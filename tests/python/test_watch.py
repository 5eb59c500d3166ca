# SPDX-License-Identifier: MIT
"""bolvi.watch(): the change feed, an iterator over the tool's lines."""

import os

import pytest

import bolvi
from conftest import entry_text, id_of


def test_the_listing_then_each_change(dirs):
    path = dirs.write(dirs.user, "a.desktop", entry_text("Alpha"))
    feed = bolvi.watch()
    try:
        first = next(feed)
        assert first.event == "listing" and [e["name"] for e in first.entries] == ["Alpha"]
        bolvi.set_enabled(id_of(path), False)
        ev = next(feed)
        assert (ev.event, ev.entry["name"], ev.entry["enabled"]) == ("changed", "Alpha", False)
        assert "enabled" in ev.changed
        dirs.write(dirs.user, "b.desktop", entry_text("Beta"))
        ev = next(feed)
        assert (ev.event, ev.entry["name"]) == ("added", "Beta")
        os.unlink(path)
        ev = next(feed)
        assert (ev.event, ev.entry["name"], ev.entry["id"]) == ("removed", "Alpha", id_of(path))
    finally:
        feed.close()


def test_no_command_to_run_is_a_library_error(dirs, monkeypatch):
    monkeypatch.setenv("BOLVI_TOOL", "/nonexistent/bolvi")
    with pytest.raises(OSError):
        next(bolvi.watch())
