# SPDX-License-Identifier: MIT
"""bolvi.set_enabled() by Entry and by id, in the user's and the system's
directories, checked against the files and the C listing."""

import os

import pytest

import bolvi
from conftest import entry_text, id_of

WHERE = ["user", "system"]


def target(dirs, where, file_name="app.desktop", text=None):
    directory = dirs.user if where == "user" else dirs.system
    return dirs.write(directory, file_name, text or entry_text("App", "app --daemon"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def by_entry(path):
    (e,) = [e for e in bolvi.entries() if e.id == id_of(path)]
    return e


@pytest.mark.parametrize("where", WHERE)
@pytest.mark.parametrize("how", ["entry", "id"])
def test_switch_off_and_on(dirs, raw, where, how):
    path = target(dirs, where)
    other = dirs.write(dirs.user, "other.desktop", entry_text("Other", hidden=True))
    other_bytes = read(other)

    def handle():
        return by_entry(path) if how == "entry" else id_of(path)

    bolvi.set_enabled(handle(), False)
    assert read(path) == b"[Desktop Entry]\nHidden=true\nType=Application\nName=App\nExec=app --daemon\n"
    assert by_entry(path).enabled is False
    assert {o["id"]: o["enabled"] for o in raw.listing()}[id_of(path)] is False

    bolvi.set_enabled(handle(), True)
    assert read(path) == b"[Desktop Entry]\nHidden=false\nType=Application\nName=App\nExec=app --daemon\n"
    assert by_entry(path).enabled is True
    assert read(other) == other_bytes


@pytest.mark.parametrize("enabled", [True, False])
def test_already_in_state_is_left_byte_for_byte(dirs, enabled):
    text = entry_text("Same", hidden=not enabled) + "# a comment\n\n"
    path = target(dirs, "user", text=text)
    before = os.stat(path)
    bolvi.set_enabled(id_of(path), enabled)
    after = os.stat(path)
    assert read(path) == text.encode()
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)


def test_a_switched_entry_found_by_name(dirs):
    """What a host does with what the user typed: find, then switch the one."""
    path = target(dirs, "system", "net.desktop", entry_text("Network applet", "nm-applet"))
    (e,) = bolvi.find("Network applet")
    bolvi.set_enabled(e, False)
    assert bolvi.find("Network applet") == [bolvi.Entry(id_of(path), "xdg", "Network applet", "nm-applet", False)]
    assert bolvi.find(e.id)[0].enabled is False
