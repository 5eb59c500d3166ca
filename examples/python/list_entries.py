#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A Python host of libbolvi, on the bolvi module.

    list_entries.py [--library PATH]                  one line per entry
    list_entries.py [--library PATH] ENTRY on|off     switch an entry, by id or name

The module loads libbolvi.so.0 by its SONAME; --library, or the environment
variable BOLVI_LIBRARY, names the file instead.
"""

import os
import sys

try:
    import bolvi
except ImportError:
    sys.exit("list_entries.py: no bolvi module: pip install ./python, or put the installed "
             "tree's Python directory on PYTHONPATH")

USAGE = "usage: list_entries.py [--library PATH] [ENTRY on|off]"


def switch(text, enabled):
    found = bolvi.find(text)
    # An id means its own entry, even when some entry has it as a name.
    found = [e for e in found if e.id == text] or found
    if len(found) > 1:
        ids = "".join(f"\n  {e.id}  {e.command}" for e in found)
        raise bolvi.BolviError(f"{len(found)} entries have this name; give one of their ids:{ids}")
    if found:
        bolvi.set_enabled(found[0], enabled)
    elif text.startswith("xdg:"):
        bolvi.set_enabled(text, enabled)  # the library says what is wrong with it
    else:
        raise bolvi.BolviError("no entry has this id or name")


def main(args):
    if args[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if len(args) >= 2 and args[0] == "--library":
        os.environ["BOLVI_LIBRARY"] = args[1]
        args = args[2:]
    if args and (len(args) != 2 or args[1] not in ("on", "off")):
        print(USAGE, file=sys.stderr)
        return 2
    try:
        if args:
            switch(args[0], args[1] == "on")
        else:
            for e in bolvi.entries():
                print(f"{'on' if e.enabled else 'off':<3}  {e.id}  {e.name}")
    except bolvi.BolviError as e:
        print(f"list_entries.py: {args[0] + ': ' if args else ''}{e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    try:
        status = main(sys.argv[1:])
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (list_entries.py | head): stop quietly, and
        # keep the interpreter's own flush at exit from complaining too.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        status = 0
    sys.exit(status)
