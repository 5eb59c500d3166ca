# SPDX-License-Identifier: MIT
"""bolvi.BolviError: the library's own message, read on the calling thread
right after the call failed, and never a stale one."""

import os
import subprocess
import sys

import pytest

import bolvi
from conftest import entry_text, environ_with, id_of

BAD_IDS = [
    ("xdg:zz", "bad id format"),
    ("xdg:0123456789ABCDEF", "bad id format"),
    ("xdg:0123456789abcdef0", "bad id format"),
    ("", "unknown entry source (linux provider handles 'xdg' only)"),
    ("flatpak:0123456789abcdef", "unknown entry source (linux provider handles 'xdg' only)"),
    ("xdg:0000000000000000", "xdg: entry no longer exists"),
]


@pytest.mark.parametrize("entry_id,message", BAD_IDS)
def test_bad_ids_raise_the_library_message(dirs, entry_id, message):
    dirs.write(dirs.user, "a.desktop", entry_text("Alpha"))
    with pytest.raises(bolvi.BolviError) as caught:
        bolvi.set_enabled(entry_id, False)
    assert str(caught.value) == message
    assert caught.value.message == message
    assert caught.value.entry_id == entry_id


def test_a_deleted_entry_no_longer_exists(dirs):
    path = dirs.write(dirs.user, "gone.desktop", entry_text("Gone"))
    (e,) = bolvi.entries()
    os.unlink(path)
    with pytest.raises(bolvi.BolviError, match="^xdg: entry no longer exists$"):
        bolvi.set_enabled(e, False)


def test_success_after_a_failure_raises_nothing(dirs):
    """The library keeps its last message after a success; the module never
    reads it then, so nothing stale comes back."""
    path = dirs.write(dirs.user, "a.desktop", entry_text("Alpha"))
    with pytest.raises(bolvi.BolviError):
        bolvi.set_enabled("xdg:zz", True)
    bolvi.set_enabled(id_of(path), False)
    os.rmdir(dirs.system)
    os.unlink(path)
    assert bolvi.entries() == []
    with pytest.raises(bolvi.BolviError, match="^xdg: entry no longer exists$"):
        bolvi.set_enabled(id_of(path), False)


@pytest.mark.parametrize("entry,error", [(None, TypeError), (b"xdg:0123456789abcdef", TypeError),
                                         (42, TypeError), ("xdg:0123\x00456789abcdef", ValueError)])
def test_not_an_entry_or_id(dirs, entry, error):
    with pytest.raises(error):
        bolvi.set_enabled(entry, True)


def test_a_write_the_caller_may_not_do(dirs):
    """A system entry switched by an unprivileged user: the library's write
    message, and the file as it was."""
    if os.geteuid() != 0:
        pytest.skip("needs root to drop to the unprivileged user nobody")
    text = entry_text("System applet", "applet")
    path = dirs.write(dirs.system, "applet.desktop", text)
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)
            try:
                os.setuid(0)
                result = "privileges were not dropped"
            except PermissionError:
                try:
                    bolvi.set_enabled(id_of(path), False)
                    result = "no error"
                except bolvi.BolviError as e:
                    result = f"{e.entry_id}|{e}"
            os.write(write_end, result.encode())
        finally:
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        result = f.read().decode()
    _, status = os.waitpid(pid, 0)
    assert status == 0
    assert result == f"{id_of(path)}|xdg: write '{path}' failed (needs admin for system dirs)"
    with open(path, encoding="utf-8") as f:
        assert f.read() == text
    assert os.listdir(dirs.system) == ["applet.desktop"]


def test_a_null_listing_raises_and_frees_nothing(dirs, monkeypatch):
    """bolvi_list gives NULL only when even "[]" could not be allocated."""
    from bolvi import _library

    lib = _library.library()
    freed = []
    monkeypatch.setattr(lib, "bolvi_list", lambda: None)
    monkeypatch.setattr(lib, "bolvi_free_string", freed.append)
    with pytest.raises(bolvi.BolviError, match="memory"):
        bolvi.entries()
    assert freed == []


def run_python(code, **env):
    """A fresh interpreter running `code`; env's None values unset."""
    return subprocess.run([sys.executable, "-c", code], env=environ_with(**env), capture_output=True, text=True,
                          timeout=60)


def test_a_missing_library_says_what_to_install(dirs, tmp_path):
    missing = str(tmp_path / "libbolvi.so.0")
    done = run_python("import bolvi\ntry:\n bolvi.entries()\nexcept bolvi.BolviError as e:\n print(e)\n",
                      BOLVI_LIBRARY=missing)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"cannot load {missing} (named by BOLVI_LIBRARY): ")

    probe = run_python("import ctypes\nctypes.CDLL('libbolvi.so.0')", BOLVI_LIBRARY=None, LD_LIBRARY_PATH=None)
    if probe.returncode == 0:
        pytest.skip("a libbolvi.so.0 is installed on this machine, so none can be missing")
    done = run_python("import bolvi\ntry:\n bolvi.set_enabled('xdg:zz', True)\n"
                      "except bolvi.BolviError as e:\n print(e.entry_id, e)\n",
                      BOLVI_LIBRARY=None, LD_LIBRARY_PATH=None)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("None libbolvi is not installed: ")
    assert "libbolvi0" in done.stdout and "BOLVI_LIBRARY" in done.stdout
