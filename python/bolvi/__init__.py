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
"""

from __future__ import annotations

import ctypes
import json
from dataclasses import dataclass
from typing import Optional, Union

from . import _library

__version__ = "0.1.0"

__all__ = [
    "BolviError",
    "Entry",
    "entries",
    "find",
    "library_version",
    "set_enabled",
    "__version__",
]


class BolviError(Exception):
    """A call into libbolvi failed.

    ``str(error)`` is the library's own message (for example
    ``"xdg: entry no longer exists"``), read on the calling thread right
    after the call that failed; ``entry_id`` is the id the call was given,
    or None when the error is not about one entry (the library could not be
    loaded, or memory ran out).
    """

    def __init__(self, message: str, entry_id: Optional[str] = None) -> None:
        super().__init__(message)
        self.message = message
        self.entry_id = entry_id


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
        raise BolviError(str(e)) from None


def _listing_text() -> bytes:
    lib = _lib()
    p = lib.bolvi_list()
    if not p:
        # NULL only when even "[]" could not be allocated.
        raise BolviError("out of memory: libbolvi could not allocate the listing")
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

    Raises BolviError when the library can't be loaded or is out of memory.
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
    """
    return [e for e in entries() if e.id == text or e.name == text]


def set_enabled(entry: Union[Entry, str], enabled: bool) -> None:
    """Switches an entry on (``enabled`` true) or off, by rewriting the
    Hidden= line of its file.

    ``entry`` is an :class:`Entry` from :func:`entries` or :func:`find`, or
    its id. An entry already in the requested state is left as it was. A
    failed write leaves the file as it was; entries in the system
    directories need write access to their files.

    Raises BolviError with the library's message when the entry could not
    be switched: ``"bad id format"``, ``"xdg: entry no longer exists"``,
    ``"xdg: write '<path>' failed (needs admin for system dirs)"`` and the
    others the library documents. Raises TypeError when ``entry`` is neither
    an Entry nor a str, and ValueError when the id holds a NUL character.
    """
    if isinstance(entry, Entry):
        entry_id = entry.id
    elif isinstance(entry, str):
        entry_id = entry
    else:
        raise TypeError(f"entry must be a bolvi.Entry or an id (str), not {type(entry).__name__}")
    raw = entry_id.encode("utf-8", "surrogateescape")
    if b"\0" in raw:
        raise ValueError("an entry id can't hold a NUL character")
    lib = _lib()
    if lib.bolvi_set_enabled(raw, 1 if enabled else 0):
        return
    # The message is per thread and only replaced by the next failure on it:
    # read it now, on this thread, before anything else can call in.
    message = lib.bolvi_last_error().decode("utf-8", "replace")
    raise BolviError(message, entry_id)


def library_version() -> Optional[str]:
    """The version of the libbolvi that is loaded (loading it if need be),
    taken from its file name (libbolvi.so.0.1.0 gives "0.1.0"); it differs
    from ``__version__`` when the library is older or newer than this
    module. None when the file's name carries no version, as when
    BOLVI_LIBRARY names a copy without one.

    Raises BolviError when the library can't be loaded.
    """
    return _library.version_of(_library.loaded_path(_lib()))
