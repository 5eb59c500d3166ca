# SPDX-License-Identifier: MIT
"""Shared fixtures of the Python module's tests.

These tests write into /etc/xdg/autostart and /etc/autostart. They run only
when pytest_test.cpp started them inside a private copy of /etc (a mount
namespace of their own); anywhere else they refuse to start.
"""

import contextlib
import ctypes
import json
import os
import pickle
import resource
import shutil
import signal
import subprocess
import sys

import pytest

MARKER = "BOLVI_TEST_PRIVATE_ETC"
SYSTEM_DIRS = ("/etc/xdg/autostart", "/etc/autostart")


def _etc_fs_type():
    """The file system type of the mount on /etc, as this process sees it."""
    kind = None
    with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as f:
        for line in f:
            left, _, right = line.partition(" - ")
            fields = left.split()
            if len(fields) > 4 and fields[4] == "/etc":
                kind = right.split()[0]  # the last mount on /etc wins
    return kind


def _refusal():
    marker = os.environ.get(MARKER)
    if not marker:
        return f"{MARKER} is not set: run these tests through ctest (bolvi_python_tests)"
    if marker != str(os.stat("/etc").st_dev):
        return f"/etc is not the private copy {MARKER} names"
    if _etc_fs_type() != "overlay":
        return "/etc is not a private overlay"
    for var in ("XDG_CONFIG_HOME", "BOLVI_LIBRARY"):
        if not os.environ.get(var):
            return f"{var} is not set"
    return None


def pytest_sessionstart(session):
    why = _refusal()
    if why:
        pytest.exit(f"refusing to run: {why}", returncode=3)


_outcomes = {"passed": 0, "skipped": []}


def pytest_runtest_logreport(report):
    if report.passed and report.when == "call":
        _outcomes["passed"] += 1
    elif report.skipped:
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
        if reason.startswith("Skipped: "):
            reason = reason[len("Skipped: "):]
        _outcomes["skipped"].append(f"{report.nodeid}: {reason}")


def pytest_sessionfinish(session, exitstatus):
    """Tells pytest_test.cpp how many tests passed and why the others were
    skipped, so that a file whose every test skipped is reported skipped."""
    path = os.environ.get("BOLVI_PYTEST_OUTCOME")
    if path:
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"{_outcomes['passed']}\n")
            f.writelines(line.replace("\n", " ") + "\n" for line in _outcomes["skipped"])


def _clear(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.unlink(path)


@pytest.fixture
def dirs():
    """The user's and the system's autostart directories, empty; emptied
    again afterwards. /etc/autostart is left absent."""
    user = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart")
    system = SYSTEM_DIRS[0]
    assert _refusal() is None
    for d in (user,) + SYSTEM_DIRS:
        _clear(d)
    os.makedirs(user)
    os.makedirs(system)
    yield Dirs(user, system)
    for d in (user,) + SYSTEM_DIRS:
        _clear(d)
    os.makedirs(user)
    os.makedirs(system)


class Dirs:
    def __init__(self, user, system):
        self.user = user
        self.system = system

    @staticmethod
    def write(directory, file_name, text, mode=0o644):
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, file_name)
        data = text if isinstance(text, bytes) else text.encode("utf-8")
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path


def environ_with(**env):
    """This process's environment changed by env; None values unset."""
    full = dict(os.environ)
    for k, v in env.items():
        if v is None:
            full.pop(k, None)
        else:
            full[k] = v
    return full


def entry_text(name, command="true", hidden=None):
    text = f"[Desktop Entry]\nType=Application\nName={name}\nExec={command}\n"
    if hidden is not None:
        text += f"Hidden={'true' if hidden else 'false'}\n"
    return text


def id_of(path):
    """The library's id for an entry file: "xdg:" and the 64-bit FNV-1a of
    its path, with A-Z read as a-z, worked out here on its own."""
    h = 0xCBF29CE484222325
    for c in os.fsencode(path):
        if 0x41 <= c <= 0x5A:
            c += 0x20
        h = ((h ^ c) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"xdg:{h:016x}"


class RawLibrary:
    """The built library called directly, without the module."""

    def __init__(self):
        self.lib = ctypes.CDLL(os.environ["BOLVI_LIBRARY"])
        self.lib.bolvi_list.argtypes = []
        self.lib.bolvi_list.restype = ctypes.c_void_p
        self.lib.bolvi_free_string.argtypes = [ctypes.c_void_p]
        self.lib.bolvi_free_string.restype = None

    def list_text(self):
        p = self.lib.bolvi_list()
        assert p, "bolvi_list returned NULL"
        try:
            return ctypes.string_at(p)
        finally:
            self.lib.bolvi_free_string(p)

    def listing(self):
        return json.loads(self.list_text().decode("utf-8"))


@pytest.fixture(scope="session")
def raw():
    return RawLibrary()


def header_version():
    with open(os.environ["BOLVI_HEADER"], encoding="utf-8") as f:
        for line in f:
            if line.startswith("#define BOLVI_VERSION "):
                return line.split('"')[1]
    raise AssertionError("no BOLVI_VERSION in the header")


NOBODY = 65534


def capabilities_held():
    """The capability sets of this process that are not empty."""
    held = []
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("CapInh", "CapPrm", "CapEff", "CapAmb") and int(value, 16):
                held.append(name)
    return held


def in_child(fn, prepare=None):
    """What fn() returns (pickled back) when run in a forked child, after
    prepare() there. Whatever either raises fails the test."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            try:
                if prepare:
                    prepare()
                out = ("returned", fn())
            except BaseException as e:  # noqa: B902 - reported to the parent
                out = ("raised", f"{type(e).__name__}: {e}")
            with os.fdopen(write_end, "wb") as f:
                f.write(pickle.dumps(out))
        finally:
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        data = f.read()
    _, status = os.waitpid(pid, 0)
    assert status == 0 and data, "the child died"
    how, value = pickle.loads(data)
    assert how == "returned", f"in the child: {value}"
    return value


def _drop_to_nobody():
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
        try:
            os.setuid(0)
            raise AssertionError("privileges were not dropped")
        except PermissionError:
            pass


def as_unprivileged(fn):
    """What fn() returns when run in a forked child with no rights beyond a
    user's own: as root the child drops to nobody; an ordinary user's
    sandbox dropped every capability already (checked here), so there the
    child is this user."""
    if os.geteuid() != 0:
        assert capabilities_held() == [], "the sandbox kept capabilities: the kernel would not refuse"
    return in_child(fn, _drop_to_nobody)


def with_file_size_limit(fn, limit):
    """What fn() returns when run in a forked child whose files may not
    grow past `limit` bytes: a write past it fails with EFBIG (SIGXFSZ
    ignored)."""
    def prepare():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return in_child(fn, prepare)


@contextlib.contextmanager
def lock_held(path):
    """Another process holds a write lock on the file for the scope: a
    record lock, which the library's lock on the file waits for."""
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import fcntl, sys\n"
         "f = open(sys.argv[1], 'rb+')\n"
         "fcntl.lockf(f, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "sys.stdin.read()\n", path],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n", "the lock was not taken"
        yield
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
