# SPDX-License-Identifier: MIT
"""The settings window, the real one, under a display of the tests' own:
made in this process and driven through its widgets and dialogs, against
the built bolvi command and library, in the private /etc."""

import json
import os
import signal
import subprocess
import sys

import pytest

from conftest import shared

entry_text, id_of = shared.entry_text, shared.id_of

# The window is only imported once there is a display: importing GTK without
# one is where it would fail.
driver = None


@pytest.fixture
def gui(display, dirs):
    global driver
    if driver is None:
        import window_driver
        driver = window_driver
    return dirs


def tool(*args, **kw):
    return subprocess.run([os.environ["BOLVI_TOOL"], *args], capture_output=True, text=True, **kw)


def records():
    return {r["id"]: r for r in json.loads(tool("list", "--json").stdout)}


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def fixture_entries(d):
    """A user's entry, one switched off, a system entry, a system entry
    with the user's copy over it, and one that does not start here."""
    paths = {
        "mine": d.write(d.user, "mine.desktop", entry_text("Mine", "true --mine")),
        "off": d.write(d.user, "off.desktop", entry_text("Switched off", "true", hidden=True)),
        "system": d.write(d.system, "sys.desktop", entry_text("System thing", "true --system")),
        "copied": d.write(d.system, "copied.desktop", entry_text("Copied", "true")),
        "copy": d.write(d.user, "copied.desktop", entry_text("Copied", "true", hidden=True)),
        "elsewhere": d.write(d.system, "kde.desktop",
                             entry_text("Only in KDE", "true") + "OnlyShowIn=KDE;\n"),
    }
    return paths


def test_each_entry_is_a_row_with_its_scope_and_whether_it_starts(gui):
    paths = fixture_entries(gui)
    want = records()
    win = driver.open_window()
    try:
        shown = {r[0]: r for r in driver.rows(win)}
        scopes = {k: shown[id_of(p)][2] for k, p in paths.items()}
        assert scopes == {"mine": "yours", "off": "yours", "system": "system", "copied": "overridden",
                          "copy": "your copy", "elsewhere": "system"}
        for key, path in paths.items():
            rid, name, _, command, status = shown[id_of(path)]
            rec = want[rid]
            assert (name, command) == (rec["name"], rec["exec"])
            # The tool's own answer, in its own words.
            said = {True: "Starts at login", False: "Does not start at login", None: "May start at login"}
            assert status.startswith(said[rec["starts"]]), (key, status)
            for reason in rec["why"]:
                assert reason in status, (key, reason, status)
        row = win.row_for(id_of(paths["mine"]))
        assert row.switch.get_active() and not win.row_for(id_of(paths["off"])).switch.get_active()
        # The user's copy switches what starts for the user, not the system
        # file under it.
        assert not win.row_for(id_of(paths["copied"])).switch.get_sensitive()

        # The filter and the search.
        everything = driver.shown_ids(win)
        win.show_starting.set_active(True)
        driver.turn()
        assert set(driver.shown_ids(win)) == {i for i in everything if want[i]["starts"] is True}
        assert id_of(paths["elsewhere"]) not in driver.shown_ids(win)
        win.show_all.set_active(True)
        win.search.set_text("--SYSTEM")
        driver.wait_until(lambda: driver.shown_ids(win) == [id_of(paths["system"])], "the search finds one")
        win.search.set_text("no such thing anywhere")
        driver.wait_until(lambda: win.stack.get_visible_child_name() == "empty", "nothing matches")
        assert win.empty.get_title() == "Nothing matches"
        win.search.set_text("")
        driver.wait_until(lambda: driver.shown_ids(win) == everything, "every entry is back")
    finally:
        driver.close_window(win)


def test_switching_a_row_rewrites_its_file_and_the_row_stays_put(gui):
    paths = fixture_entries(gui)
    win = driver.open_window()
    try:
        order = driver.shown_ids(win)
        for key, on in (("mine", False), ("off", True), ("system", False)):
            row = win.row_for(id_of(paths[key]))
            row.switch.set_active(on)
            driver.wait_until(lambda: records()[id_of(paths[key])]["enabled"] == on, f"{key} is switched")
            assert ("Hidden=true" in read(paths[key])) is not on
            driver.wait_until(lambda: win.feed.by_id[id_of(paths[key])].record == records()[id_of(paths[key])],
                              "the feed has it")
            assert row.switch.get_state() == on and row.switch.get_active() == on
            assert driver.shown_ids(win) == order
        # Even where the switch takes it out of what the filter shows.
        win.show_starting.set_active(True)
        driver.turn()
        shown = driver.shown_ids(win)
        win.row_for(id_of(paths["off"])).switch.set_active(False)
        driver.wait_until(lambda: "Hidden=true" in read(paths["off"]), "off is switched off again")
        driver.turn(0.3)
        assert driver.shown_ids(win) == shown
        assert win.toasts == []
    finally:
        driver.close_window(win)


def test_a_failure_shows_the_librarys_message_and_the_switch_goes_back(gui):
    paths = fixture_entries(gui)
    nul = gui.write(gui.user, "nul.desktop", entry_text("Holds a NUL") + "X-Junk=a\0b\n")
    win = driver.open_window()
    try:
        # Gone before the window heard of it: the library says so.
        row = win.row_for(id_of(paths["mine"]))
        os.unlink(paths["mine"])
        row.switch.set_active(False)
        assert win.toasts[-1] == "xdg: entry no longer exists"
        assert row.switch.get_active() and row.switch.get_state()
        driver.wait_until(lambda: win.row_for(id_of(paths["mine"])) is None, "the row is gone")
        # A file the library will not rewrite.
        row = win.row_for(id_of(nul))
        if row is None:
            pytest.skip("the listing leaves out a file that holds a NUL byte")
        before = read(nul)
        row.switch.set_active(False)
        assert win.toasts[-1].startswith(f"xdg: read '{nul}' failed"), win.toasts
        assert row.switch.get_active() and read(nul) == before
    finally:
        driver.close_window(win)


def test_without_the_tool_the_window_says_so(gui, monkeypatch):
    monkeypatch.setenv("BOLVI_TOOL", "/nonexistent/bolvi")
    win = driver.app().open_window()
    win.present()
    try:
        driver.wait_until(lambda: win.toasts, "the window says the entries can't be read")
        assert win.toasts[0].startswith("the entries can't be read: ") and "/nonexistent/bolvi" in win.toasts[0]
        assert win.empty.get_title() == "The entries can't be read"
        assert win.stack.get_visible_child_name() == "empty"
    finally:
        driver.close_window(win)


def test_an_entry_written_from_outside_shows_at_once(gui):
    paths = fixture_entries(gui)
    win = driver.open_window()
    try:
        before = driver.shown_ids(win)
        new = gui.write(gui.user, "new.desktop", entry_text("Written outside", "true --new"))
        driver.wait_until(lambda: win.row_for(id_of(new)) is not None, "the new entry's row shows", timeout=5)
        # In its place by name among the user's three, the others where
        # they were.
        after = driver.shown_ids(win)
        assert after == before[:3] + [id_of(new)] + before[3:]
        # Switched from outside: the row follows.
        tool("disable", "-q", id_of(paths["system"]), check=True)
        row = win.row_for(id_of(paths["system"]))
        driver.wait_until(lambda: not row.switch.get_active(), "the row shows the switch made outside", timeout=5)
        os.unlink(new)
        driver.wait_until(lambda: win.row_for(id_of(new)) is None, "the removed entry's row goes", timeout=5)
    finally:
        driver.close_window(win)


def test_add_edit_and_remove_an_entry_of_ones_own(gui):
    win = driver.open_window()
    try:
        assert win.empty.get_title() == "No programs start at login"
        win.activate_action("win.add", None)
        d = win.dialog
        d.fields["program"].set_text("/bin/echo")
        d.fields["args"].set_text("\"hello world\" it\\'s")
        d.fields["name"].set_text("Greeter")
        d.response("add")
        assert win.toasts[-1] == "Added “Greeter”", win.toasts
        [path] = [os.path.join(gui.user, f) for f in os.listdir(gui.user)]
        # Quoted as bolvi add quotes the same words.
        assert 'Exec=/bin/echo "hello world" "it\'s"\n' in read(path)
        driver.wait_until(lambda: win.row_for(id_of(path)) is not None, "the added entry's row shows")
        item = win.feed.by_id[id_of(path)]

        win.open_edit(item)
        d = win.dialog
        assert d.fields["command"].get_text() == '/bin/echo "hello world" "it\'s"'
        d.fields["name"].set_text("Greeter 2")
        d.fields["comment"].set_text("Says hello")
        d.fields["delay"].set_value(7)
        d.response("save")
        assert win.toasts[-1] == "Saved “Greeter 2”", win.toasts
        text = read(path)
        assert "Name=Greeter 2\n" in text and "Comment=Says hello\n" in text
        assert "X-GNOME-Autostart-Delay=7\n" in text and '"hello world"' in text
        driver.wait_until(lambda: win.row_for(id_of(path)).title.get_text() == "Greeter 2", "the row is renamed")

        from gi.repository import GLib
        win.activate_action("win.remove", GLib.Variant("s", item.id))
        win.dialog.response("remove")
        assert not os.path.exists(path)
        assert win.toasts[-1] == "Removed “Greeter 2”"
        driver.wait_until(lambda: win.row_for(id_of(path)) is None, "the removed entry's row goes")
        # An edit that the tool refuses says why, and changes nothing.
        sys_path = gui.write(gui.system, "s.desktop", entry_text("S", "true"))
        driver.wait_until(lambda: id_of(sys_path) in win.feed.by_id, "the system entry shows")
        win.open_edit(win.feed.by_id[id_of(sys_path)])
        win.dialog.fields["command"].set_text("true && false")
        win.dialog.response("save")
        assert "sh -c" in win.toasts[-1], win.toasts
        assert read(sys_path) == entry_text("S", "true")
    finally:
        driver.close_window(win)


def test_revert_a_copy_to_the_system_entry(gui):
    paths = fixture_entries(gui)
    win = driver.open_window()
    try:
        item = win.feed.by_id[id_of(paths["copy"])]
        win.open_revert(item)
        win.dialog.response("revert")
        assert not os.path.exists(paths["copy"]) and os.path.exists(paths["copied"])
        assert win.toasts[-1] == "“Copied” is the system's entry again"
        row = driver.wait_until(lambda: win.row_for(id_of(paths["copied"])), "the system row")
        driver.wait_until(lambda: row.scope.get_text() == "system" and row.switch.get_sensitive(),
                          "the system entry is in force again")
    finally:
        driver.close_window(win)


def test_switch_for_one_desktop(gui):
    help_text = tool("enable", "--help").stdout
    if "--desktop" not in help_text:
        pytest.skip("this bolvi has no one-desktop switching yet")
    paths = fixture_entries(gui)
    win = driver.open_window()
    try:
        item = win.feed.by_id[id_of(paths["mine"])]
        win.open_desktop(item)
        win.dialog.fields["desktop"].set_text("XFCE")
        win.dialog.response("off")
        assert win.toasts[-1] == "“Mine” is switched off in XFCE", win.toasts
        rec = json.loads(tool("list", "--json", "--desktop", "XFCE").stdout)
        [mine] = [r for r in rec if r["id"] == item.id]
        assert mine["starts"] is False
        row = win.row_for(item.id)
        driver.wait_until(lambda: "off in XFCE" in row.status.get_text(), "the row says where it is off")
    finally:
        driver.close_window(win)


# Switching a system entry without the rights to: run as another user (or,
# for an ordinary user, as itself with every capability dropped), in a
# fresh interpreter, since GTK can't be carried over a fork.
CHILD = r"""
import json, os, sys
import window_driver as driver
sys_id, want, kde_id = sys.argv[1], sys.argv[2] == "on", sys.argv[3]
win = driver.open_window()
row = win.row_for(sys_id)
row.switch.set_active(want)
back = row.switch.get_active()
d = win.dialog
out = {"asked": d is not None and d.get_heading(), "switch_after_refusal": back}
if d is not None:
    d.response("mine")
    out["toasts"] = list(win.toasts)
    driver.wait_until(lambda: any(i.is_user and i.name == "System thing" for i in win.feed.by_id.values()),
                      "the copy's row shows")
    out["scope"] = win.row_for(sys_id).scope.get_text()
# An edit refused for everyone, made for this user alone.
win.open_edit(win.feed.by_id[kde_id])
win.dialog.fields["name"].set_text("Renamed")
win.dialog.response("save")
d = win.dialog
out["edit_asked"] = d is not None and d.get_heading()
if d is not None:
    d.response("mine")
    out["edit_toast"] = win.toasts[-1]
driver.close_window(win)
print(json.dumps(out))
"""


def test_only_for_me_makes_the_users_copy(gui):
    paths = fixture_entries(gui)
    system = paths["system"]
    before = read(system)
    home = os.environ["HOME"]
    if os.geteuid() == 0:
        # The child is nobody: it gets the user's directories, and the
        # system's stay root's.
        uid = gid = shared.NOBODY
        for d in (home, os.path.dirname(gui.user), gui.user):
            os.chmod(d, 0o755)
        for top, subdirs, files in os.walk(os.path.dirname(gui.user)):
            for n in [top] + [os.path.join(top, f) for f in subdirs + files]:
                os.chown(n, uid, gid)
    else:
        # Closed to its owner as well: the kernel refuses the child.
        uid, gid = os.getuid(), os.getgid()
        if shared.capabilities_held():
            pytest.skip("the sandbox kept capabilities: the kernel would not refuse a write")
        for p in (system, paths["elsewhere"]):
            os.chmod(p, 0o444)
        os.chmod(gui.system, 0o555)

    def drop():
        if os.geteuid() == 0:
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)

    try:
        done = subprocess.run([sys.executable, "-c", CHILD, id_of(system), "off", id_of(paths["elsewhere"])], preexec_fn=drop,
                              capture_output=True, text=True, timeout=120, cwd=os.path.dirname(__file__))
    finally:
        os.chmod(gui.system, 0o755)
    assert done.returncode == 0, done.stderr
    out = json.loads(done.stdout.strip().splitlines()[-1])
    assert out["asked"] == "Switch “System thing” off only for you?", out
    # Refused, the switch shows the file as it is until the user says.
    assert out["switch_after_refusal"] is True
    assert out["toasts"] == ["“System thing” is switched off for you alone, in your own copy of its file"]
    assert out["scope"] == "overridden"
    copy = os.path.join(gui.user, "sys.desktop")
    assert "Hidden=true" in read(copy) and read(system) == before
    assert out["edit_asked"] == "Change “Only in KDE” only for you?", out
    assert out["edit_toast"] == "Saved “Renamed” for you alone, in your own copy of its file"
    assert "Name=Renamed\n" in read(os.path.join(gui.user, "kde.desktop"))
    assert "Name=Only in KDE\n" in read(paths["elsewhere"])


def screenshot_entries(d):
    """Entries such as a session has: programs found and not, one for
    another desktop, a copy of a system entry switched off, a delay."""
    d.write(d.user, "sync-notes.desktop", entry_text("Sync notes", "sleep 30"))
    d.write(d.user, "backup.desktop", entry_text("Remote backup", "/home/me/bin/backup.sh --quiet"))
    d.write(d.user, "screensaver.desktop", entry_text("Screen saver", "xscreensaver -no-splash", hidden=True))
    d.write(d.system, "screensaver.desktop", entry_text("Screen saver", "xscreensaver -no-splash"))
    d.write(d.system, "at-spi-dbus-bus.desktop",
            entry_text("AT-SPI D-Bus Bus", "/usr/libexec/at-spi-bus-launcher --launch-immediately"))
    d.write(d.system, "volumeicon.desktop", entry_text("Volume control", "volumeicon"))
    d.write(d.system, "kde-wallet.desktop", entry_text("Wallet daemon", "kwalletd5") + "OnlyShowIn=KDE;\n")
    d.write(d.system, "user-dirs.desktop",
            entry_text("User folders update", "sh -c 'xdg-user-dirs-update || true'")
            + "X-GNOME-Autostart-Delay=5\n")


def test_screenshots(gui):
    """Pictures of the window, wide and at 360 pixels, light and dark, into
    BOLVI_SCREENSHOT_DIR when it is set (else the test's own directory),
    to be looked at."""
    screenshot_entries(gui)
    out = os.environ.get("BOLVI_SCREENSHOT_DIR") or os.path.join(os.environ["HOME"], "pytest")
    os.makedirs(out, exist_ok=True)
    from gi.repository import Adw, Gtk
    style = Adw.StyleManager.get_default()
    for width, scheme, name in ((760, Adw.ColorScheme.DEFAULT, "settings-window.png"),
                                (360, Adw.ColorScheme.DEFAULT, "settings-window-360.png"),
                                (760, Adw.ColorScheme.FORCE_DARK, "settings-window-dark.png")):
        style.set_color_scheme(scheme)
        win = driver.open_window(width, 680)
        try:
            driver.wait_until(lambda: 0 < win.get_width() <= width, f"the window is {width} px wide")
            driver.turn(0.5)
            path = driver.screenshot(win, os.path.join(out, name))
            assert os.path.getsize(path) > 1000
            # Nothing needs more than the window has, at 360 px too.
            assert win.get_content().measure(Gtk.Orientation.HORIZONTAL, -1)[0] <= win.get_width()
        finally:
            driver.close_window(win)
    style.set_color_scheme(Adw.ColorScheme.DEFAULT)


# What a screen reader reads: the window in a process of its own, on a
# session bus of the test's own (dbus-run-session) with the accessibility
# bus it starts, read by a second process through AT-SPI.
A11Y_APP = r"""
import sys
import window_driver as driver
from gi.repository import GLib
win = driver.open_window()
loop = GLib.MainLoop()
# Runs until the reader closes our input.
GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, 0, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      lambda *_: loop.quit() or False)
print("ready", flush=True)
loop.run()
driver.close_window(win)
"""

A11Y_READER = r"""
import json, os, subprocess, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
env = dict(os.environ)
env.pop("GTK_A11Y", None)
# The window's process alone gets what the interpreter preloads (the
# sanitizers' run-time, in such a build); the bus and this reader do not.
if env.get("BOLVI_TEST_PRELOAD"):
    env["LD_PRELOAD"] = env["BOLVI_TEST_PRELOAD"]
app = subprocess.Popen([sys.executable, "-c", sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                       text=True, env=env)
assert app.stdout.readline() == "ready\n", "the window did not come up"
Atspi.init()
found = []
def walk(node, depth):
    found.append((node.get_role_name(), node.get_name(), node.get_description()))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None and depth < 40:
            walk(child, depth + 1)
desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
for a in apps:
    if a is not None:
        walk(a, 0)
app.stdin.close()
app.wait(timeout=60)
print(json.dumps(found))
"""


def test_screen_readers_read_each_switch_and_button_by_name(gui):
    import shutil
    runner = shutil.which("dbus-run-session")
    if not runner:
        pytest.skip("no dbus-run-session (dbus-daemon) for a session bus of the test's own")
    if not any(os.path.exists(p) for p in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")):
        pytest.skip("no accessibility bus (at-spi2-core)")
    import gi
    try:
        gi.require_version("Atspi", "2.0")
    except ValueError:
        pytest.skip("no AT-SPI for Python (gir1.2-atspi-2.0)")
    paths = fixture_entries(gui)
    env = dict(os.environ)
    env["BOLVI_TEST_PRELOAD"] = env.pop("LD_PRELOAD", "")
    # In a process group of its own, so that a reader that hangs is ended
    # with the bus and the services it started.
    proc = subprocess.Popen([runner, "--", sys.executable, "-c", A11Y_READER, A11Y_APP], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, cwd=os.path.dirname(__file__), env=env,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        raise AssertionError(f"the accessibility tree was not read within 120 s: {err}")
    done = subprocess.CompletedProcess(proc.args, proc.returncode, out, err)
    assert done.returncode == 0, done.stderr
    found = json.loads(done.stdout.strip().splitlines()[-1])
    names = {name for _, name, _ in found}
    assert found, f"the window is not on the accessibility bus: {done.stderr}"
    for name in ("Mine", "Switched off", "System thing", "Only in KDE"):
        assert f"Start {name} at login" in names, (name, sorted(names))
        assert f"More actions for {name}" in names, name
    described = {name: description for _, name, description in found}
    assert described["Start Mine at login"] == "Starts at login"
    assert described["Start Switched off at login"].startswith("Does not start at login: switched off")
    for name in ("Add", "Search", "Search the entries", "All", "Starts Here", "Programs started at login"):
        assert name in names, f"{name!r} is not among " + " / ".join(sorted(n for n in names if n))
    buttons = [(role, n) for role, n, _ in found if "button" in role or role == "check box"]
    bad = [b for b in buttons if "_" in b[1] or b[1] in ("All All", "Starts Here Starts Here")]
    assert not bad, f"a mnemonic's underscore, or a name twice, is read out: {bad}"
    assert os.path.exists(paths["mine"])
