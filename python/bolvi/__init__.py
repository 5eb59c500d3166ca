# SPDX-License-Identifier: MIT
"""See and switch the programs that start at graphical login.

A thin layer over libbolvi, the C library that lists the XDG autostart
entries (the user's own directory, then /etc/xdg/autostart and
/etc/autostart) and switches an entry on or off by rewriting the Hidden= key
of its .desktop file::

    import bolvi

    for e in bolvi.entries():
        print("on " if e.enabled else "off", e.name, e.id)
    bolvi.set_enabled("xdg:c935f838ff39f90c", False)

The library is loaded on first use: the file named by the environment
variable BOLVI_LIBRARY when it is set, else libbolvi.so.0 by its SONAME, else
what ctypes.util.find_library("bolvi") finds.

Every function may be called from any number of threads at once; each call
reads the directories afresh.

A failed call raises a subclass of BolviError that is also the Python
exception it amounts to, so that a host can act on its kind without reading
the message::

    try:
        bolvi.set_enabled(entry, False)
    except PermissionError:        # BolviPermissionError: ask for an administrator
        ...
    except bolvi.BolviWriteError:  # the disk is full, read-only, ...: e.errno says
        ...
    except LookupError:            # BolviNotFoundError: the listing is out of date
        ...
    except bolvi.BolviBusyError:   # another program has the file: try again later
        ...
"""

from __future__ import annotations

import ctypes
import errno
import json
import os
import shutil
import subprocess
from dataclasses import dataclass, field
from typing import Iterator, Optional, Union

from . import _library

__version__ = "0.1.0"

__all__ = [
    "BolviAmbiguousError",
    "BolviBusyError",
    "BolviError",
    "BolviInvalidIdError",
    "BolviLibraryError",
    "BolviIdentityError",
    "BolviMemoryError",
    "BolviNotFoundError",
    "BolviPermissionError",
    "BolviReadError",
    "BolviWriteError",
    "Entry",
    "WatchEvent",
    "entries",
    "find",
    "library_version",
    "set_enabled",
    "watch",
    "__version__",
]


class BolviError(Exception):
    """A call into libbolvi failed.

    ``str(error)`` and ``message`` are the library's own message (for
    example ``"xdg: entry no longer exists"``), read on the calling thread
    right after the call that failed; ``entry_id`` is the id the call was
    given, or None when the error is not about one entry (the library could
    not be loaded, or memory ran out); ``path`` is the entry's file when the
    message names it, else None.

    What was raised is a subclass that says what kind of failure it is, and
    is also the Python exception of that kind: :class:`BolviInvalidIdError`
    (a ValueError), :class:`BolviNotFoundError` and
    :class:`BolviAmbiguousError` (LookupErrors), :class:`BolviReadError` and
    :class:`BolviWriteError` (OSErrors), :class:`BolviPermissionError` (a
    BolviWriteError and a PermissionError), :class:`BolviBusyError`,
    :class:`BolviIdentityError` (an OSError), :class:`BolviMemoryError` (a
    MemoryError) and :class:`BolviLibraryError` (an OSError). A message of none of these kinds raises BolviError
    itself.
    """

    def __init__(self, message: str, entry_id: Optional[str] = None, path: Optional[str] = None) -> None:
        super().__init__(message)
        self.message = message
        self.entry_id = entry_id
        self.path = path

    def __str__(self) -> str:
        return self.message


class BolviInvalidIdError(BolviError, ValueError):
    """The id is not one the library takes: not ``"xdg:"`` and 16
    lowercase hex digits (``"bad id format"``), of another source
    (``"unknown entry source ..."``), or none (``"null id"``). A fault of the
    program, not of the machine."""


class BolviNotFoundError(BolviError, LookupError):
    """No entry file has this id (``"xdg: entry no longer exists"``): it was
    deleted or moved, or the environment changed. List the entries again."""


class BolviAmbiguousError(BolviError, LookupError):
    """Two entry files have this id (``"xdg: id matches more than one
    entry"``): names that differ only in letter case. Nothing was changed;
    one of the files must be renamed or removed."""


class BolviReadError(BolviError, OSError):
    """The entry's file could not be read (``"xdg: read '<path>' failed"``):
    the caller may not read it, it is over 16 MiB, or it holds a NUL byte
    where it would have to be rewritten. ``path`` is the file."""


class BolviWriteError(BolviError, OSError):
    """The new text could not be written (``"xdg: write '<path>' failed
    (<cause>)"``); the file is unchanged. The cause says why: ``"no space
    left on the device"``, ``"disk quota exceeded"``, ``"read-only file
    system"``, ``"file too large"``, ``"input/output error"`` and so on, or
    ``"error N"`` for an errno N the library has no words for. ``errno`` is
    the cause's (ENOSPC, EDQUOT, EROFS, EFBIG, EIO, ...; None for a cause
    this module does not know), ``strerror`` the cause's text, ``path`` and
    ``filename`` the file. Permission refused raises the subclass
    :class:`BolviPermissionError`."""


class BolviPermissionError(BolviWriteError, PermissionError):
    """The caller may not write the file: ``"xdg: write '<path>' failed
    (needs admin for system dirs)"`` for an entry in a system directory,
    which needs an administrator, and ``"xdg: write '<path>' failed
    (permission denied)"`` for a file in the user's own directory (a
    read-only file, a link in a directory that may not be written). The
    file is unchanged. ``path`` is the file; ``errno`` is EACCES."""


class BolviBusyError(BolviError):
    """Another program has the file (``"xdg: another program holds the file
    '<path>'; try again later"``, after waiting two seconds for its lock,
    where the file can only be rewritten in place: it has several hard
    links, or a temporary file can't be made beside it; or ``"... keeps
    changing the file ..."``, after reading it again five times). Nothing
    of the switch was written; try again later."""


class BolviIdentityError(BolviError, OSError):
    """Working in a user's directory for a privileged caller, the library
    could not put the calling thread's own credentials back after
    (``"xdg: could not give the calling thread its own identity back"``):
    what the call did stands, but the thread's credentials are not what
    they were."""


class BolviMemoryError(BolviError, MemoryError):
    """The library ran out of memory (``"OOM"``)."""


class BolviLibraryError(BolviError, OSError):
    """libbolvi could not be loaded; the message says what was tried and
    what to install."""


# The library's fixed messages, one row each: how it starts; for one that
# names the entry's file, how it ends after the path; and its kind. The write
# message ends with its cause instead (below). A message cut short (the
# library keeps at most 511 bytes of one) names no path.
_KINDS: tuple[tuple[str, Optional[str], type[BolviError]], ...] = (
    ("null id", None, BolviInvalidIdError),
    ("unknown entry source ", None, BolviInvalidIdError),
    ("bad id format", None, BolviInvalidIdError),
    ("xdg: entry no longer exists", None, BolviNotFoundError),
    ("xdg: id matches more than one entry", None, BolviAmbiguousError),
    ("xdg: read '", "' failed", BolviReadError),
    ("xdg: write '", None, BolviWriteError),
    ("xdg: another program holds the file '", "'; try again later", BolviBusyError),
    ("xdg: another program keeps changing the file '", "'; try again later", BolviBusyError),
    ("xdg: could not give the calling thread its own identity back", None, BolviIdentityError),
    ("OOM", None, BolviMemoryError),
)

# The write message's causes, as the library words them (its table in
# switch_status.cpp, which a test holds this one to), and their errno.
_PERMISSION_CAUSES = ("needs admin for system dirs", "permission denied")
_WRITE_CAUSES: dict[str, int] = {
    "needs admin for system dirs": errno.EACCES,
    "permission denied": errno.EACCES,
    "no space left on the device": errno.ENOSPC,
    "disk quota exceeded": errno.EDQUOT,
    "read-only file system": errno.EROFS,
    "file too large": errno.EFBIG,
    "input/output error": errno.EIO,
    "out of memory": errno.ENOMEM,
    "too many open files": errno.EMFILE,
    "too many open files in the system": errno.ENFILE,
    "text file busy": errno.ETXTBSY,
    "device or resource busy": errno.EBUSY,
    "too many links": errno.EMLINK,
    "file name too long": errno.ENAMETOOLONG,
    "no such file or directory": errno.ENOENT,
    "not a directory": errno.ENOTDIR,
    "too many levels of symbolic links": errno.ELOOP,
    "invalid argument": errno.EINVAL,
    "operation not supported": errno.EOPNOTSUPP,
    "function not implemented": errno.ENOSYS,
    "stale file handle": errno.ESTALE,
    "resource temporarily unavailable": errno.EAGAIN,
    "value too large": errno.EOVERFLOW,
    "structure needs cleaning": errno.EUCLEAN,
    "transport endpoint is not connected": errno.ENOTCONN,
    "connection timed out": errno.ETIMEDOUT,
}
_WRITE_PREFIX = "xdg: write '"
_WRITE_MIDDLE = "' failed ("


def _write_error(message: str, entry_id: Optional[str]) -> BolviWriteError:
    """The exception for a write message: the path before its last "' failed
    (" (no cause holds one), the cause after it, and from the cause the kind
    and the errno."""
    at = message.rfind(_WRITE_MIDDLE)
    if at < len(_WRITE_PREFIX) or not message.endswith(")"):
        return BolviWriteError(message, entry_id)
    path = message[len(_WRITE_PREFIX):at]
    cause = message[at + len(_WRITE_MIDDLE):-1]
    code = _WRITE_CAUSES.get(cause)
    if code is None and cause.startswith("error ") and cause[6:].isdigit():
        code = int(cause[6:])
    kind = BolviPermissionError if cause in _PERMISSION_CAUSES else BolviWriteError
    error = kind(message, entry_id, path)
    error.errno, error.strerror, error.filename = code, cause, path
    return error


def _error_for(message: str, entry_id: Optional[str] = None) -> BolviError:
    """The exception for one of the library's messages."""
    for prefix, suffix, kind in _KINDS:
        if not message.startswith(prefix):
            continue
        if kind is BolviWriteError:
            return _write_error(message, entry_id)
        path = None
        if suffix and message.endswith(suffix) and len(message) >= len(prefix) + len(suffix):
            path = message[len(prefix):len(message) - len(suffix)]
        error = kind(message, entry_id, path)
        if isinstance(error, OSError):
            error.filename = path
        return error
    return BolviError(message, entry_id)


@dataclass(frozen=True)
class Entry:
    """One autostart entry file, as the library lists it.

    id
        the text to hand to :func:`set_enabled`, such as
        ``"xdg:0123456789abcdef"`` (a hash of the file's path); it stays
        valid as long as the entry's path, and the environment it was worked
        out from, stay the same.
    source
        always ``"xdg"``.
    name
        the entry's ``Name=`` value, or its file name when it has none (at
        most 63 bytes of UTF-8, cut on a character boundary).
    command
        the entry's ``Exec=`` value, or ``""`` when it has none (at most 63
        bytes).
    enabled
        False when the entry is hidden (``Hidden=true``), else True.
    """

    id: str
    source: str
    name: str
    command: str
    enabled: bool


def _lib() -> ctypes.CDLL:
    try:
        return _library.library()
    except _library.LibraryNotFound as e:
        raise BolviLibraryError(str(e)) from None


def _listing_text() -> bytes:
    lib = _lib()
    p = lib.bolvi_list()
    if not p:
        # NULL only when even "[]" could not be allocated.
        raise BolviMemoryError("out of memory: libbolvi could not allocate the listing")
    try:
        return ctypes.string_at(p)
    finally:
        lib.bolvi_free_string(p)


def entries() -> list[Entry]:
    """Every autostart entry, in the library's order: the user's directory
    first, then /etc/xdg/autostart, then /etc/autostart; within a
    directory, in the order the directory yields them.

    Files and directories that cannot be read are left out. An empty list
    means no entry was found, or, rarely, that nothing could be listed at
    all: the library gives the same "[]" for both. It tells them apart only
    by its error text, and that text is left as it was after a success, so
    it may be an older failure's; this function therefore never reads it and
    never raises for an empty listing.

    Raises BolviLibraryError when the library can't be loaded,
    BolviMemoryError when it is out of memory.
    """
    try:
        objects = json.loads(_listing_text().decode("utf-8", "replace"))
        return [
            Entry(
                id=o["id"],
                source=o["source"],
                name=o["name"],
                command=o["command"],
                enabled=bool(o["enabled"]),
            )
            for o in objects
        ]
    except (ValueError, KeyError, TypeError) as e:
        raise BolviError(f"the library's listing could not be read: {e}") from None


def find(text: str) -> list[Entry]:
    """The entries whose id or name is exactly ``text``, in the listing's
    order.

    One entry is the one ``text`` means; several share the name, and a
    host should ask which one (by id) rather than pick; none means neither
    an id nor a name of the current listing.

    Raises TypeError when ``text`` is not a str (bytes included), as
    :func:`set_enabled` does.
    """
    if not isinstance(text, str):
        raise TypeError(f"text must be an id or a name (str), not {type(text).__name__}")
    return [e for e in entries() if e.id == text or e.name == text]


def set_enabled(entry: Union[Entry, str], enabled: bool) -> None:
    """Switches an entry on (``enabled`` True) or off (False), by rewriting
    the Hidden= line of its file.

    ``entry`` is an :class:`Entry` from :func:`entries` or :func:`find`, or
    its id. ``enabled`` is a bool, or the int 0 or 1. An entry already in
    the requested state is left as it was. A failed write leaves the file as
    it was; entries in the system directories need write access to their
    files.

    Raises a BolviError of the failure's kind, with the library's message,
    when the entry could not be switched: BolviInvalidIdError
    (``"bad id format"``), BolviNotFoundError (``"xdg: entry no longer
    exists"``), BolviPermissionError (``"xdg: write '<path>' failed (needs
    admin for system dirs)"``), BolviWriteError (the same message with
    another cause, such as ``"no space left on the device"``),
    BolviBusyError and the others. Raises
    TypeError when ``entry`` is neither an Entry nor a str or ``enabled`` is
    neither a bool nor 0 or 1, and ValueError when the id holds a NUL
    character.
    """
    if isinstance(entry, Entry):
        entry_id = entry.id
    elif isinstance(entry, str):
        entry_id = entry
    else:
        raise TypeError(f"entry must be a bolvi.Entry or an id (str), not {type(entry).__name__}")
    # bool is an int; other ints than 0 and 1, and every other truthy or
    # falsy thing ("no", None, 0.0), are more likely a mistake than a wish.
    if not isinstance(enabled, int) or enabled not in (0, 1):
        raise TypeError(f"enabled must be True or False (or 1 or 0), not {enabled!r}")
    raw = entry_id.encode("utf-8", "surrogateescape")
    if b"\0" in raw:
        raise ValueError("an entry id can't hold a NUL character")
    lib = _lib()
    if lib.bolvi_set_enabled(raw, 1 if enabled else 0):
        return
    # The message is per thread and only replaced by the next failure on it:
    # read it now, on this thread, before anything else can call in.
    message = lib.bolvi_last_error().decode("utf-8", "replace")
    raise _error_for(message, entry_id)


def library_version() -> Optional[str]:
    """The version of the libbolvi that is loaded (loading it if need be),
    taken from its file name (libbolvi.so.0.1.0 gives "0.1.0"); it differs
    from ``__version__`` when the library is older or newer than this
    module. None when the file's name carries no version, as when
    BOLVI_LIBRARY names a copy without one.

    Raises BolviLibraryError when the library can't be loaded.
    """
    return _library.version_of(_library.loaded_path(_lib()))


@dataclass(frozen=True)
class WatchEvent:
    """One line of the change feed.

    event
        ``"listing"`` (the first, with every record in ``entries``),
        ``"added"``, ``"removed"`` or ``"changed"``.
    entry
        the entry's record (the tool's JSON record: the listing's five
        members, then scope, path, starts, why, ...) as a dict; for
        ``"removed"``, as it was last read; None for ``"listing"``.
    changed
        for ``"changed"``, the names of the record's members that changed
        (``["enabled"]`` when someone switched it); else empty.
    entries
        for ``"listing"``, every record; else empty.
    """

    event: str
    entry: Optional[dict] = None
    changed: tuple[str, ...] = ()
    entries: tuple[dict, ...] = field(default=())


def _tool() -> str:
    named = os.environ.get("BOLVI_TOOL")
    if named:
        return named
    found = shutil.which("bolvi")
    if not found:
        raise BolviLibraryError("the bolvi command is not installed (set BOLVI_TOOL to its path)")
    return found


def watch(tool: Optional[str] = None) -> Iterator[WatchEvent]:
    """The entries, then each change to them, as long as the iterator is
    read: an iterator over the lines of ``bolvi list --watch --json`` (the
    command is run for it; nothing is polled: the command waits on the
    kernel's inotify for the autostart directories).

    The command is the one named by ``tool``, else by the environment
    variable BOLVI_TOOL, else ``bolvi`` on PATH. Closing the iterator (or
    leaving a ``for`` loop over it) ends the command::

        for ev in bolvi.watch():
            if ev.event == "changed" and "enabled" in ev.changed:
                print(ev.entry["name"], "is now", "on" if ev.entry["enabled"] else "off")

    Raises BolviLibraryError when there is no command to run, and
    BolviError when it ends on its own with a failure.
    """
    proc = subprocess.Popen([tool or _tool(), "list", "--watch", "--json"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    assert proc.stdout is not None
    try:
        for line in proc.stdout:
            data = json.loads(line)
            yield WatchEvent(data["event"], data.get("entry"), tuple(data.get("changed", ())),
                             tuple(data.get("entries", ())))
        status = proc.wait()
        err = proc.stderr.read().decode("utf-8", "replace").strip() if proc.stderr else ""
        if status != 0:
            raise BolviError(err or f"bolvi list --watch ended with status {status}")
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for f in (proc.stdout, proc.stderr):
            if f:
                f.close()
