# SPDX-License-Identifier: MIT
"""Finding and loading libbolvi, and declaring its four functions."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import re
import threading
from typing import Optional

SONAME = "libbolvi.so.0"
ENV_LIBRARY = "BOLVI_LIBRARY"

_lock = threading.Lock()
_lib: Optional[ctypes.CDLL] = None


class LibraryNotFound(OSError):
    """libbolvi could not be loaded; the text says what was tried."""


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    # char *bolvi_list(void): the text is the caller's and must go back to
    # bolvi_free_string, so it is taken as a plain address; a c_char_p
    # result would be copied into bytes and the pointer lost.
    lib.bolvi_list.argtypes = []
    lib.bolvi_list.restype = ctypes.c_void_p
    # int bolvi_set_enabled(const char *id, int enabled)
    lib.bolvi_set_enabled.argtypes = [ctypes.c_char_p, ctypes.c_int]
    lib.bolvi_set_enabled.restype = ctypes.c_int
    # const char *bolvi_last_error(void): the library's own text, copied.
    lib.bolvi_last_error.argtypes = []
    lib.bolvi_last_error.restype = ctypes.c_char_p
    # void bolvi_free_string(char *s)
    lib.bolvi_free_string.argtypes = [ctypes.c_void_p]
    lib.bolvi_free_string.restype = None
    return lib


def _open() -> ctypes.CDLL:
    named = os.environ.get(ENV_LIBRARY)
    if named:
        try:
            return ctypes.CDLL(named)
        except OSError as e:
            raise LibraryNotFound(f"cannot load {named} (named by {ENV_LIBRARY}): {e}") from None
    tried = []
    for name in (SONAME, ctypes.util.find_library("bolvi")):
        if not name or name in tried:
            continue
        tried.append(name)
        try:
            return ctypes.CDLL(name)
        except OSError:
            pass
    raise LibraryNotFound(
        f"libbolvi is not installed: neither {SONAME} nor ctypes.util.find_library('bolvi') "
        "found it. "
        "Install the libbolvi0 package (or the library built from source, then run "
        f"ldconfig or set LD_LIBRARY_PATH), or name the file in {ENV_LIBRARY}.")


def library() -> ctypes.CDLL:
    """The loaded library with its signatures declared; loaded on first use,
    once, whichever thread gets there first."""
    global _lib
    lib = _lib
    if lib is not None:
        return lib
    with _lock:
        if _lib is None:
            _lib = _declare(_open())
        return _lib


class _DlInfo(ctypes.Structure):
    _fields_ = [
        ("dli_fname", ctypes.c_char_p),
        ("dli_fbase", ctypes.c_void_p),
        ("dli_sname", ctypes.c_char_p),
        ("dli_saddr", ctypes.c_void_p),
    ]


def loaded_path(lib: ctypes.CDLL) -> Optional[str]:
    """The file the library was loaded from, links resolved; None when the
    dynamic loader does not say."""
    try:
        libc = ctypes.CDLL(None)
        dladdr = libc.dladdr
    except (OSError, AttributeError):
        return None
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
    dladdr.restype = ctypes.c_int
    info = _DlInfo()
    address = ctypes.cast(lib.bolvi_list, ctypes.c_void_p).value
    if not dladdr(address, ctypes.byref(info)) or not info.dli_fname:
        return None
    return os.path.realpath(os.fsdecode(info.dli_fname))


_VERSIONED = re.compile(r"\.so\.(\d+\.\d+\.\d+)$")


def version_of(path: Optional[str]) -> Optional[str]:
    """The version in a file name such as libbolvi.so.0.1.0."""
    if not path:
        return None
    m = _VERSIONED.search(path)
    return m.group(1) if m else None
