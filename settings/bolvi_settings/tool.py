# SPDX-License-Identifier: MIT
"""The bolvi command as the window calls it: one function per change, each
giving None on success or the message to show on failure."""

from __future__ import annotations

import os
import shutil
import subprocess
from typing import Optional, Sequence

import bolvi


def path() -> str:
    """The bolvi command: BOLVI_TOOL when set, else bolvi on PATH."""
    named = os.environ.get("BOLVI_TOOL")
    if named:
        return named
    return shutil.which("bolvi") or "bolvi"


def message_of(stderr: str, status: int) -> str:
    """The tool's own words for a failure: its first line, without the
    program's name in front."""
    for line in stderr.splitlines():
        line = line.strip()
        if line:
            return line[len("bolvi: "):] if line.startswith("bolvi: ") else line
    return f"bolvi ended with status {status}"


def run(args: Sequence[str], stderr: Optional[list] = None) -> tuple[Optional[str], str]:
    """Runs bolvi with args: (None, its output) when it succeeded, else
    (its message, its output); every line it wrote to stderr is added to
    the list stderr when one is given."""
    try:
        done = subprocess.run([path(), *args], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e), ""
    if stderr is not None:
        stderr.extend(done.stderr.splitlines())
    if done.returncode != 0:
        return message_of(done.stderr, done.returncode), done.stdout
    return None, done.stdout


def switch(entry_id: str, enabled: bool) -> Optional[BaseException]:
    """Switches the entry's own file through the library; the exception
    (a bolvi.BolviError, whose text is the library's message) on failure."""
    try:
        bolvi.set_enabled(entry_id, enabled)
    except bolvi.BolviError as e:
        return e
    return None


def switch_for_me(entry_id: str, enabled: bool) -> Optional[str]:
    """Switches a system entry for this user alone, in a copy of its file
    in the user's directory."""
    return run(["enable" if enabled else "disable", "--user", "-q", "--", entry_id])[0]


def switch_for_desktop(entry_id: str, enabled: bool, desktop: str) -> Optional[str]:
    return run(["enable" if enabled else "disable", "--desktop", desktop, "-q", "--", entry_id])[0]


def add(command: Sequence[str], name: str = "", comment: str = "") -> tuple[Optional[str], str]:
    """Adds an entry of the user's own; (None, its id) on success."""
    args = ["add"]
    if name:
        args += ["--name", name]
    if comment:
        args += ["--comment", comment]
    error, out = run([*args, "--", *command])
    return error, out.strip().splitlines()[-1] if out.strip() else ""


def set_keys(entry_id: str, name: Optional[str] = None, comment: Optional[str] = None,
             delay: Optional[int] = None, command: Optional[Sequence[str]] = None,
             for_me: bool = False) -> tuple[Optional[str], bool]:
    """Changes the keys given (None: left as it is), in the entry's file
    or, for_me, in the user's copy of it. (None, False) on success, else
    the message and whether the tool offers to make the change for the
    user alone instead."""
    args = ["set", *(["--user"] if for_me else []), entry_id, "-q"]
    if name is not None:
        args += ["--name", name]
    if comment is not None:
        args += ["--comment", comment]
    if delay is not None:
        args += ["--delay", str(delay)]
    if command is not None:
        args += ["--", *command]
    lines: list = []
    error = run(args, lines)[0]
    return error, error is not None and not for_me and any(" --user" in line for line in lines[1:])


def remove(entry_id: str) -> Optional[str]:
    return run(["remove", "-q", "--", entry_id])[0]


def revert(entry_id: str) -> Optional[str]:
    return run(["revert", "-q", "--", entry_id])[0]


def has_desktop_switch() -> bool:
    """Whether this bolvi switches an entry for one desktop alone."""
    error, out = run(["enable", "--help"])
    return error is None and "--desktop" in out
