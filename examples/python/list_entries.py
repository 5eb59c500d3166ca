#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A Python host of libbolvi, through ctypes.

    list_entries.py [--library PATH]              one line per entry
    list_entries.py [--library PATH] ID on|off    switch the entry with that id

The library is loaded by its SONAME (libbolvi.so.0), so the dynamic loader
finds it in the system's directories or through LD_LIBRARY_PATH; --library or
the environment variable BOLVI_LIBRARY name the file directly.
"""

import ctypes
import json
import os
import sys


def load(path):
    lib = ctypes.CDLL(path)

    # char *bolvi_list(void): the text is the caller's, to be handed back to
    # bolvi_free_string. A c_char_p result would be copied into a Python
    # bytes object and the pointer lost, so it is taken as a plain address.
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


def last_error(lib):
    return lib.bolvi_last_error().decode("utf-8", "replace")


def list_entries(lib):
    text = lib.bolvi_list()
    if not text:
        raise RuntimeError(last_error(lib))
    try:
        return json.loads(ctypes.string_at(text).decode("utf-8"))
    finally:
        lib.bolvi_free_string(text)


def set_enabled(lib, entry_id, enabled):
    if not lib.bolvi_set_enabled(entry_id.encode("utf-8"), 1 if enabled else 0):
        raise RuntimeError(f"{entry_id}: {last_error(lib)}")


def main(argv):
    path = os.environ.get("BOLVI_LIBRARY") or "libbolvi.so.0"
    args = argv[1:]
    if len(args) >= 2 and args[0] == "--library":
        path, args = args[1], args[2:]
    if args and (len(args) != 2 or args[1] not in ("on", "off")):
        print("usage: list_entries.py [--library PATH] [ID on|off]", file=sys.stderr)
        return 2

    try:
        lib = load(path)
    except OSError as e:
        print(f"list_entries.py: cannot load {path}: {e}", file=sys.stderr)
        return 1

    try:
        if args:
            set_enabled(lib, args[0], args[1] == "on")
        else:
            for e in list_entries(lib):
                state = "on" if e["enabled"] else "off"
                print(f"{state:<3}  {e['id']}  {e['name']}")
    except RuntimeError as e:
        print(f"list_entries.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
