# SPDX-License-Identifier: MIT
"""The settings window's fixtures: those of the Python module's tests (the
private /etc they refuse to run without, the directories, the children of
another user), and a display of its own."""

import ctypes
import os
import shutil
import signal
import subprocess
import types

import pytest

# The module's conftest, loaded as a module of another name: this file is
# "conftest" here.
_path = os.path.join(os.path.dirname(__file__), "..", "python", "conftest.py")
shared = types.ModuleType("bolvi_module_conftest")
shared.__file__ = _path
with open(_path, encoding="utf-8") as _f:
    exec(compile(_f.read(), _path, "exec"), shared.__dict__)

# pytest's hooks and fixtures, as the module's tests have them.
pytest_sessionstart = shared.pytest_sessionstart
pytest_runtest_logreport = shared.pytest_runtest_logreport
pytest_sessionfinish = shared.pytest_sessionfinish
dirs = shared.dirs


def gtk_missing():
    """Why the window can't be made here, or None. GTK itself is not
    imported: it would open the display, which is not there yet."""
    try:
        import gi
        gi.require_version("Gtk", "4.0")
        gi.require_version("Adw", "1")
    except (ImportError, ValueError) as e:
        return f"no GTK 4 with libadwaita for Python (python3-gi, gir1.2-gtk-4.0, gir1.2-adw-1): {e}"
    return None


def ends_with_parent():
    """In a child about to run a program: it is sent SIGTERM when the test
    process ends, even one killed before it could stop it."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


@pytest.fixture(scope="session")
def display(tmp_path_factory):
    """An X server of the tests' own (Xvfb, on the first free display), as
    DISPLAY for the session; the window is drawn with cairo, as it is on
    a machine without a GPU."""
    why = gtk_missing()
    if why:
        pytest.skip(why)
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        pytest.skip("no Xvfb (the xvfb package; scripts/install-deps.sh installs it)")
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp", "-noreset"], preexec_fn=ends_with_parent,
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        server.wait()
        pytest.skip("Xvfb did not start")
    env = {"DISPLAY": f":{number}", "GDK_BACKEND": "x11", "GSK_RENDERER": "cairo",
           # No session bus: the window runs without one, as on a bare
           # window manager, and never reaches the machine's.
           "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus", "GTK_A11Y": "none",
           "XDG_CURRENT_DESKTOP": "", "NO_AT_BRIDGE": "1"}
    old = {k: os.environ.get(k) for k in env}
    os.environ.update(env)
    os.environ.pop("XDG_CURRENT_DESKTOP")
    yield env["DISPLAY"]
    for k, v in old.items():
        if v is None:
            os.environ.pop(k, None)
        else:
            os.environ[k] = v
    server.terminate()
    server.wait(timeout=30)
