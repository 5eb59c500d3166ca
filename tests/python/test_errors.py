# SPDX-License-Identifier: MIT
"""bolvi.BolviError: the library's own message, read on the calling thread
right after the call failed, and never a stale one; a kind for each of the
library's failures that is also the Python exception it amounts to."""

import ctypes
import errno
import os
import re
import subprocess
import sys

import pytest

import bolvi
from conftest import as_unprivileged, entry_text, environ_with, id_of, lock_held, with_file_size_limit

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


def describe(error):
    """What a host can read of a raised error, as plain values."""
    return {
        "kind": type(error).__name__,
        "message": str(error),
        "entry_id": error.entry_id,
        "path": error.path,
        "errno": getattr(error, "errno", None),
        "filename": getattr(error, "filename", None),
    }


def switch_error(entry_id, enabled=False):
    """The description of the error set_enabled raises, or None."""
    try:
        bolvi.set_enabled(entry_id, enabled)
    except bolvi.BolviError as e:
        return describe(e)
    return None


def twins(dirs):
    dirs.write(dirs.user, "Twin.desktop", entry_text("Twin"))
    return id_of(dirs.write(dirs.user, "twin.desktop", entry_text("Twin"))), None


def nul_to_rewrite(dirs):
    path = dirs.write(dirs.user, "nul.desktop", b"[Desktop Entry]\nName=N\n\0Hidden=false\n")
    return id_of(path), path


def closed_system_entry(dirs):
    """A system entry the switching child may not write: closed to its
    owner too, so to whoever the child is (nobody as root)."""
    path = dirs.write(dirs.system, "applet.desktop", entry_text("System applet", "applet"), 0o444)
    os.chmod(dirs.system, 0o555)
    return id_of(path), path


def hard_linked_entry(dirs):
    """An entry that can only be rewritten in place, which the lock orders:
    a held lock makes it busy (a file renamed over is switched anyway)."""
    path = dirs.write(dirs.user, "held.desktop", entry_text("Held"))
    os.link(path, os.path.join(dirs.user, "held.keep"))
    return id_of(path), path


LIMITED_TEXT = entry_text("Limited")


def limited_entry(dirs):
    """An entry whose switched text, a line longer, will not fit under a
    file-size limit of its present size."""
    path = dirs.write(dirs.user, "limited.desktop", LIMITED_TEXT)
    return id_of(path), path


# Each kind of failure, made for real: how the case is laid out (giving the
# id and the path the message names), how it is switched ("call" in this
# process, "unprivileged" in a child with a user's rights alone, "locked"
# while another process holds the file's lock, "limited" in a child under a
# file-size limit of the entry's size), the kind, the Python exception it
# also is, the message (with {path}), and the errno of an OSError.
KINDS = [
    ("another source", lambda d: ("flatpak:0123456789abcdef", None), "call",
     bolvi.BolviInvalidIdError, ValueError, "unknown entry source (linux provider handles 'xdg' only)"),
    ("bad format", lambda d: ("xdg:0123456789ABCDEF", None), "call",
     bolvi.BolviInvalidIdError, ValueError, "bad id format"),
    ("no such entry", lambda d: ("xdg:0000000000000000", None), "call",
     bolvi.BolviNotFoundError, LookupError, "xdg: entry no longer exists"),
    ("two files of one id", twins, "call",
     bolvi.BolviAmbiguousError, LookupError, "xdg: id matches more than one entry"),
    ("a NUL byte to rewrite", nul_to_rewrite, "call",
     bolvi.BolviReadError, OSError, "xdg: read '{path}' failed"),
    ("a file the caller may not write", closed_system_entry, "unprivileged",
     bolvi.BolviPermissionError, PermissionError, "xdg: write '{path}' failed (needs admin for system dirs)",
     errno.EACCES),
    ("a write past the file-size limit", limited_entry, "limited",
     bolvi.BolviWriteError, OSError, "xdg: write '{path}' failed (file too large)", errno.EFBIG),
    ("another program holds the file", hard_linked_entry, "locked",
     bolvi.BolviBusyError, bolvi.BolviError, "xdg: another program holds the file '{path}'; try again later"),
]
KINDS = [k + (None,) * (7 - len(k)) for k in KINDS]  # no errno: None


@pytest.mark.parametrize("what,make,how,kind,base,message,code", KINDS, ids=[k[0] for k in KINDS])
def test_each_failure_raises_its_kind(dirs, what, make, how, kind, base, message, code):
    try:
        entry_id, path = make(dirs)
        before = {p: open(p, "rb").read() for p in [path] if p}
        names = {d: sorted(os.listdir(d)) for d in (dirs.user, dirs.system)}
        if how == "unprivileged":
            got = as_unprivileged(lambda: switch_error(entry_id))
        elif how == "locked":
            with lock_held(path):
                got = switch_error(entry_id)
        elif how == "limited":
            got = with_file_size_limit(lambda: switch_error(entry_id), len(LIMITED_TEXT))
        else:
            got = switch_error(entry_id)
    finally:
        os.chmod(dirs.system, 0o755)
    assert got is not None, "nothing was raised"
    assert issubclass(kind, base) and issubclass(kind, bolvi.BolviError)
    want = {
        "kind": kind.__name__,
        "message": message.format(path=path),
        "entry_id": entry_id,
        "path": path,
        "errno": code,
        "filename": path if issubclass(kind, OSError) else None,
    }
    if not issubclass(kind, OSError):
        del want["errno"], want["filename"], got["errno"], got["filename"]
    assert got == want
    # Refused: every file as it was, none added or left behind.
    assert {p: open(p, "rb").read() for p in before} == before
    assert {d: sorted(os.listdir(d)) for d in (dirs.user, dirs.system)} == names


def test_a_null_id_is_an_invalid_id(dirs, raw):
    """The one message no call of the module can get (it takes only str
    ids), read from the library called with NULL."""
    raw.lib.bolvi_set_enabled.argtypes = [ctypes.c_char_p, ctypes.c_int]
    raw.lib.bolvi_last_error.restype = ctypes.c_char_p
    assert raw.lib.bolvi_set_enabled(None, 0) == 0
    error = bolvi._error_for(raw.lib.bolvi_last_error().decode(), None)
    assert type(error) is bolvi.BolviInvalidIdError and isinstance(error, ValueError)
    assert str(error) == "null id"


def documented_messages():
    """The messages of the README's table of failures, each with a path
    where it names one."""
    readme = os.path.join(os.path.dirname(os.path.dirname(os.environ["BOLVI_HEADER"])), "README.md")
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("| Message | When |"):]
    table = table[:table.index("\n\n")]
    return [line.split("`")[1] for line in table.splitlines()[2:]]


def test_every_documented_message_has_a_kind():
    """The messages no test here can bring about for real (the library out
    of memory, a file changed under the switch five times over) are in the
    table too: every message the README lists maps to a kind, and the path
    it names is taken out whole."""
    messages = documented_messages()
    assert len(messages) >= 10
    for template in messages:
        text = template.replace("<path>", "/home/u/.config/autostart/it's.desktop")
        error = bolvi._error_for(text, "xdg:0123456789abcdef")
        assert type(error) is not bolvi.BolviError, template
        assert str(error) == text and error.entry_id == "xdg:0123456789abcdef"
        assert error.path == ("/home/u/.config/autostart/it's.desktop" if "<path>" in template else None)
    assert type(bolvi._error_for("something else", None)) is bolvi.BolviError


def library_messages():
    """The library's messages, from its one table in switch_status.cpp (and
    the constant of switch_status.h it names), each "%s" as written."""
    src = os.path.join(os.path.dirname(os.path.dirname(os.environ["BOLVI_HEADER"])), "src", "catalogue")
    with open(os.path.join(src, "switch_status.cpp"), encoding="utf-8") as f:
        text = f.read()
    with open(os.path.join(src, "switch_status.h"), encoding="utf-8") as f:
        constants = dict(re.findall(r'constexpr const char \*(\w+) = "([^"]+)";', f.read()))
    table = text[text.index("messages[] = {"):]
    table = table[:table.index("};")]
    rows = re.findall(r'\{zu_switch_\w+, (?:"([^"]+)"|zu::(\w+))\}', table)
    return [literal or constants[name] for literal, name in rows]


def test_every_message_of_the_library_has_a_kind():
    """Each message the library's table words maps to its own kind, not the
    plain BolviError, with the path taken out whole where it names one."""
    messages = library_messages()
    assert len(messages) >= 11 and "xdg: could not give the calling thread its own identity back" in messages
    path = "/home/u/.config/autostart/it's.desktop"
    for template in messages:
        text = template.replace("%s", path, 1).replace("%s", "no space left on the device")
        error = bolvi._error_for(text, "xdg:0123456789abcdef")
        assert type(error) is not bolvi.BolviError, template
        assert error.path == (path if "%s" in template else None), template


def library_write_causes():
    """The causes of the write message, from the library's own table in
    switch_status.cpp: (errno name, text) pairs, the files a cause is said
    of left out."""
    source = os.path.join(os.path.dirname(os.path.dirname(os.environ["BOLVI_HEADER"])),
                          "src", "catalogue", "switch_status.cpp")
    with open(source, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("write_causes[] = {"):]
    table = table[:table.index("};")]
    return re.findall(r'\{(E[A-Z0-9]+), "([^"]+)"(?:, \w+)?\}', table)


def test_every_cause_of_a_failed_write_has_its_errno():
    """Each cause the library words, and the errno it gives in other words,
    raises a BolviWriteError with that errno and the path whole; only
    permission refused, of a system entry or of the user's own file, is
    also a PermissionError (EACCES, as for EPERM)."""
    causes = library_write_causes()
    assert len(causes) >= 6 and ("ENOSPC", "no space left on the device") in causes
    assert ("EACCES", "needs admin for system dirs") in causes and ("EACCES", "permission denied") in causes
    path = "/home/u/.config/autostart/it's' failed (x).desktop"
    unworded = next(n for n in sorted(errno.errorcode) if errno.errorcode[n] not in dict(causes))
    for name, cause in causes + [(errno.errorcode[unworded], f"error {unworded}")]:
        error = bolvi._error_for(f"xdg: write '{path}' failed ({cause})", "xdg:0123456789abcdef")
        permission = cause in ("needs admin for system dirs", "permission denied")
        assert isinstance(error, bolvi.BolviWriteError) and isinstance(error, OSError), cause
        assert isinstance(error, PermissionError) == permission, cause
        assert error.errno == (errno.EACCES if permission else getattr(errno, name)), cause
        assert (error.path, error.filename, error.strerror) == (path, path, cause)


@pytest.mark.parametrize("enabled", [True, False, 1, 0])
def test_enabled_is_a_bool_or_0_or_1(dirs, enabled):
    path = dirs.write(dirs.user, "a.desktop", entry_text("Alpha", hidden=not enabled))
    bolvi.set_enabled(id_of(path), not enabled)
    bolvi.set_enabled(id_of(path), enabled)
    assert [e.enabled for e in bolvi.entries()] == [bool(enabled)]


@pytest.mark.parametrize("enabled", ["no", "", None, 2, -1, 0.0, 1.0, [], b"1"])
def test_enabled_of_another_type_is_refused(dirs, enabled):
    text = entry_text("Alpha", hidden=False)
    path = dirs.write(dirs.user, "a.desktop", text)
    with pytest.raises(TypeError, match="enabled must be True or False"):
        bolvi.set_enabled(id_of(path), enabled)
    with open(path, encoding="utf-8") as f:
        assert f.read() == text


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
    done = run_python("import bolvi\ntry:\n bolvi.entries()\nexcept bolvi.BolviLibraryError as e:\n print(e)\n",
                      BOLVI_LIBRARY=missing)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"cannot load {missing} (named by BOLVI_LIBRARY): ")

    probe = run_python("import ctypes\nctypes.CDLL('libbolvi.so.0')", BOLVI_LIBRARY=None, LD_LIBRARY_PATH=None)
    if probe.returncode == 0:
        pytest.skip("a libbolvi.so.0 is installed on this machine, so none can be missing")
    done = run_python("import bolvi\ntry:\n bolvi.set_enabled('xdg:zz', True)\n"
                      "except bolvi.BolviLibraryError as e:\n assert isinstance(e, OSError)\n print(e.entry_id, e)\n",
                      BOLVI_LIBRARY=None, LD_LIBRARY_PATH=None)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("None libbolvi is not installed: ")
    assert "libbolvi0" in done.stdout and "BOLVI_LIBRARY" in done.stdout
