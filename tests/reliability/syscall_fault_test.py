#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails, then kills, each system call of a switch in turn.

The switch runs as its own process (the switch driver) under strace. For
every system call the write path makes (openat, write, pwrite64, fsync,
rename, fchmod, fchown, close, ftruncate, fallocate, and the reads and stats
around them), and for every call of it the library makes, one run has that
call fail with EIO and one run is killed with SIGKILL at it.

After a failed call the switch must report done with the file its complete
new text, or failed (with a message) with the file as it was, a write message
giving the injected error as its cause; the file keeps
its mode and kind (hard links stay one file; a link stays a link until a
switch replaces it by a regular file of the target's mode, the target never
written) and no temporary file is left. After a kill the file must be its old text or its
new one (written in place, for a hard-linked file, the new one may be
followed by empty lines); a temporary file may remain then, but only a dot-file not ending in
".desktop", so no desktop ever takes it for an entry.

Before that, one traced run checks the order of the calls that make a
switch durable: the temporary file flushed before the rename and the
directory after it, or, written in place, the space reserved before the
first write; and that the listing opens a plain entry without following
links. Everything runs in a private mount namespace where the system
autostart directories are empty file systems of its own.

Exit status 0 when all held, 1 when any did not, 77 when strace can't run
here (missing, or tracing not permitted).
"""
import argparse
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

SKIP = 77

# The system calls failed or killed in turn; those the switch never makes
# are passed over.
SYSCALLS = [
    "openat", "newfstatat", "getdents64", "read", "pread64", "write", "pwrite64",
    "fsync", "fdatasync", "rename", "renameat", "renameat2", "fchmod", "fchown",
    "close", "ftruncate", "fallocate", "readlink", "unlink", "unlinkat",
]
# The driver calls this just before and just after the library call.
MARK = "getppid"

COMMENT = "Comment=" + "x" * 5000
SHOWN = ("[Desktop Entry]\r\nName=Editor\r\n  Exec=edit %F \t\r\n\r\n" + COMMENT + "\r\n"
         "[Desktop Action new]\r\nHidden=1\r\nExec=edit --new\r\n")
HIDDEN = "[Desktop Entry]\nHidden=true\nName=Editor\nExec=edit %F\n" + COMMENT + "\n"
MODE = 0o640


class Layout:
    """An entry file in a fresh configuration directory, laid out so that the
    library writes it one of its ways."""

    def __init__(self, root, kind):
        self.kind = kind
        self.autostart = os.path.join(root, "autostart")
        self.entry = os.path.join(self.autostart, "editor.desktop")
        os.makedirs(self.autostart)
        self.dirs = [self.autostart]
        self.real = self.entry
        if kind == "symlink":
            real_dir = os.path.join(root, "real")
            os.makedirs(real_dir)
            self.real = os.path.join(real_dir, "editor.desktop")
            self.dirs.append(real_dir)
        self.write(SHOWN)
        if kind == "hard-linked":
            os.link(self.entry, os.path.join(root, "editor.keep"))
        self.names = [sorted(os.listdir(d)) for d in self.dirs]

    def write(self, text):
        """Puts text in the file in place (its inode and links stay); a link
        that a switch replaced by a file is made again."""
        fd = os.open(self.real, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, MODE)
        os.write(fd, text.encode())
        os.close(fd)
        os.chmod(self.real, MODE)
        self.target_text = text
        if self.kind == "symlink" and not os.path.islink(self.entry):
            if os.path.exists(self.entry):
                os.unlink(self.entry)
            os.symlink(self.real, self.entry)

    def read(self):
        with open(self.entry, "rb") as f:
            return f.read().decode(errors="replace")

    def shape_faults(self, switched):
        """What is wrong with the file's mode and kind, the switch done or
        not."""
        faults = []
        st = os.stat(self.entry)
        if stat.S_IMODE(st.st_mode) != MODE:
            faults.append("mode %o, not %o" % (stat.S_IMODE(st.st_mode), MODE))
        links = 2 if self.kind == "hard-linked" else 1
        if st.st_nlink != links:
            faults.append("%d links, not %d" % (st.st_nlink, links))
        if self.kind == "symlink":
            if os.path.islink(self.entry) == switched:
                faults.append("a switch done leaves a regular file, else the link: not so")
            with open(self.real, "rb") as f:
                if f.read().decode(errors="replace") != self.target_text:
                    faults.append("the link's target was written")
        elif os.path.islink(self.entry):
            faults.append("the entry became a link")
        return faults

    def new_names(self):
        """Names that appeared in the directories since the layout was made."""
        return [os.path.join(d, n) for d, names in zip(self.dirs, self.names)
                for n in sorted(os.listdir(d)) if n not in names]


SYSTEM_DIRS = ["/etc/xdg/autostart", "/etc/autostart"]


def enter_private_system_dirs():
    """Runs the rest of the test in a private mount namespace (inside a user
    namespace of its own when not root) where each system autostart
    directory is an empty private file system, and checks that it is before
    anything is written. None when that holds, else why not."""
    if os.environ.get("BOLVI_PRIVATE_DIRS") != "1":
        if not shutil.which("unshare"):
            return "unshare is not installed"
        cmd = ["unshare", "--mount", "--propagation", "private"]
        if os.geteuid() != 0:
            cmd[1:1] = ["--user", "--map-root-user"]
        probe = subprocess.run(cmd + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if probe.returncode != 0:
            return "no private mount namespace here: " + probe.stderr.decode(errors="replace").strip()
        env = dict(os.environ, BOLVI_PRIVATE_DIRS="1")
        os.execvpe(cmd[0], cmd + [sys.executable] + sys.argv, env)
    for d in SYSTEM_DIRS:
        if not os.path.isdir(d):
            continue
        parent = os.stat(os.path.dirname(d)).st_dev
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", d], check=True)
        if os.stat(d).st_dev == parent or os.listdir(d):
            raise RuntimeError("%s is not a private empty file system; refusing to go on" % d)
    return None


def run(cmd, env):
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def trace(driver, args, env, workdir, syscalls, paths=False):
    """One traced run of the driver: every call of the named system calls,
    as (name, line without the pid, whether the library made it) triples,
    and the number of marks seen. Made by the library means between the two
    marks; a listing run has none, and all its calls are the library's."""
    log = os.path.join(workdir, "trace.log")
    cmd = ["strace", "-f", "-qq", "-o", log] + (["-y"] if paths else [])
    rc, _, err = run(cmd + ["-e", "trace=%s,%s" % (",".join(syscalls), MARK), driver] + args, env)
    if rc != 0:
        raise RuntimeError("traced run failed (%d): %s" % (rc, err))
    calls, marks = [], 0
    line_re = re.compile(r"^(?:\d+\s+)?(\w+)\(")
    with open(log) as f:
        for line in f:
            m = line_re.match(line)
            if not m:
                continue
            if m.group(1) == MARK:
                marks += 1
            else:
                calls.append((m.group(1), line[m.start(1):].strip(), marks == 1 or args == ["list"]))
    return calls, marks


def library_calls(driver, args, syscall, env, workdir):
    """The calls of syscall the library makes, found from a trace of one run:
    (number counting from 1 over the whole process, trace line) pairs."""
    calls, marks = trace(driver, args, env, workdir, [syscall])
    if marks != 2:
        raise RuntimeError("the trace shows %d marks, not 2" % marks)
    return [(n, line) for n, (_, line, own) in enumerate(calls, 1) if own]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--driver", required=True)
    ap.add_argument("--layout", choices=["plain", "hard-linked", "symlink"], required=True)
    opts = ap.parse_args()

    if not shutil.which("strace"):
        print("SKIP: strace is not installed (scripts/install-deps.sh installs it)")
        return SKIP
    why_not = enter_private_system_dirs()
    if why_not:
        print("SKIP: " + why_not)
        return SKIP
    probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        print("SKIP: strace can't trace here: " + probe.stderr.decode(errors="replace").strip())
        return SKIP

    work = tempfile.mkdtemp(prefix="bolvi-syscall-")
    try:
        return check_all(opts.driver, opts.layout, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def traced_calls(driver, args, env, work):
    """The library's own calls in one run, with descriptors shown as paths
    (strace -y): a list of (name, line)."""
    calls, _ = trace(driver, args, env, work, ["openat", "write", "pwrite64", "fsync", "fdatasync", "rename",
                                               "renameat", "renameat2", "fallocate"], paths=True)
    return [(name, line) for name, line, own in calls if own]


def first(calls, pred):
    return next((i for i, c in enumerate(calls) if pred(c)), None)


def order_faults(driver, layout, entry_id, env, work):
    """The order of the calls that make a switch durable and safe:
    replaced through a temporary file, that file is flushed before the
    rename and the directory after it; rewritten in place, the space is
    reserved before the first write. The listing opens a plain entry
    without following links."""
    faults = []
    layout.write(SHOWN)
    calls = traced_calls(driver, [entry_id, "0"], env, work)
    rename = first(calls, lambda c: c[0].startswith("rename"))
    if layout.kind == "hard-linked":
        reserve = first(calls, lambda c: c[0] == "fallocate")
        write = first(calls, lambda c: c[0] in ("write", "pwrite64") and "/editor.desktop>" in c[1])
        if rename is not None:
            faults.append("a hard-linked file was renamed over")
        if reserve is None or write is None or reserve > write:
            faults.append("no space reserved before the in-place write")
    else:
        tmp_flush = first(calls, lambda c: c[0] in ("fsync", "fdatasync") and "/.editor.desktop." in c[1])
        dir_flush = first(calls, lambda c: c[0] == "fsync" and c[1].startswith("fsync(")
                          and c[1].split("<", 1)[-1].startswith(layout.autostart + ">"))
        if rename is None:
            faults.append("not replaced through a rename")
        elif tmp_flush is None or tmp_flush > rename:
            faults.append("the temporary file is not flushed before the rename")
        elif dir_flush is None or dir_flush < rename:
            faults.append("the directory is not flushed after the rename")
    opens = [c[1] for c in traced_calls(driver, ["list"], env, work)
             if c[0] == "openat" and '"editor.desktop"' in c[1]]
    if not opens:
        faults.append("the listing did not open the entry")
    elif layout.kind != "symlink" and not all("O_NOFOLLOW" in o for o in opens):
        faults.append("the listing opens a plain entry following links: " + opens[0])
    return faults


def check_all(driver, kind, work):
    cfg = os.path.join(work, "config")
    layout = Layout(cfg, kind)
    env = dict(os.environ, XDG_CONFIG_HOME=cfg, HOME=cfg)
    # LeakSanitizer can't run under a tracer; leaks are another test's work.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")

    rc, out, err = run([driver, "list"], env)
    if rc != 0:
        print("FAIL: listing failed: " + err)
        return 1
    ids = [e["id"] for e in json.loads(out) if e.get("name") == "Editor"]
    if len(ids) != 1:
        print("FAIL: the entry is not listed once: " + out)
        return 1
    entry_id = ids[0]

    faults = order_faults(driver, layout, entry_id, env, work)
    counts = {}
    runs = {"failed": 0, "done": 0, "killed": 0, "leftover": 0, "write failed": 0}
    for enable, before in ((0, SHOWN), (1, HIDDEN)):
        direction = "enabling" if enable else "disabling"
        args = [entry_id, str(enable)]
        layout.write(before)
        rc, _, err = run([driver] + args, env)
        after = layout.read()
        if rc != 0 or after == before:
            print("FAIL: %s without faults did not switch: %s" % (direction, err))
            return 1

        for syscall in SYSCALLS:
            layout.write(before)
            calls = library_calls(driver, args, syscall, env, work)
            if calls:
                counts[direction + " " + syscall] = len(calls)
            for n, line in calls:
                # An entry that can't be opened for reading counts as not
                # hidden, so enabling it is done with nothing to change.
                unreadable_ok = (enable and syscall == "openat" and '"editor.desktop"' in line)
                for action in ("error=EIO", "signal=KILL"):
                    what = "%s, %s call %d: %s" % (direction, syscall, n, action)
                    layout.write(before)
                    rc, _, err = run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + syscall,
                                      "-e", "inject=%s:%s:when=%d" % (syscall, action, n),
                                      driver] + args, env)
                    text = layout.read()
                    left = layout.new_names()
                    problems = []
                    if action == "signal=KILL":
                        runs["killed"] += 1
                        if rc != -9:
                            problems.append("not killed (exit %d)" % rc)
                        # Written in place (hard links), a kill between the
                        # write and the cut may leave the new text followed by
                        # empty lines: the same entry, never a mix of texts.
                        padded = (kind == "hard-linked" and text.startswith(after)
                                  and text[len(after):].strip("\n") == "")
                        if text not in (before, after) and not padded:
                            problems.append("the file is neither its old nor its new text")
                        if text in (before, after):
                            problems += layout.shape_faults(text == after)
                        for path in left:
                            name = os.path.basename(path)
                            if not name.startswith(".") or name.endswith(".desktop"):
                                problems.append("left a file a desktop could read: " + path)
                        runs["leftover"] += bool(left)
                    else:
                        if rc == 0 and unreadable_ok:
                            runs["done"] += 1
                            if text != before:
                                problems.append("the entry could not be read, yet the file changed")
                        elif rc == 0:
                            runs["done"] += 1
                            if text != after:
                                problems.append("reported done, but the file is not the new text")
                        elif rc == 1:
                            runs["failed"] += 1
                            if text != before:
                                problems.append("reported failed, but the file changed")
                            # The one error injected is the write's cause,
                            # whatever the cleanup after it did.
                            if err.startswith("xdg: write '"):
                                runs["write failed"] += 1
                                if not err.rstrip("\n").endswith("' failed (input/output error)"):
                                    problems.append("the write message does not say the cause: " + err.strip())
                        else:
                            problems.append("exit %d (2: no message; negative: killed by a signal): %s"
                                            % (rc, err.strip()))
                        if left:
                            problems.append("left " + ", ".join(left))
                        if text in (before, after):
                            problems += layout.shape_faults(text == after)
                    for path in left:
                        os.unlink(path)
                    faults += [what + ": " + p for p in problems]

    print("calls faulted: " + ", ".join("%s x%d" % kv for kv in counts.items()))
    print("%s layout: %d runs failed cleanly (%d of them in a write), %d finished despite the fault, %d killed "
          "(%d of them leaving a hidden temporary file)"
          % (kind, runs["failed"], runs["write failed"], runs["done"], runs["killed"], runs["leftover"]))
    if runs["failed"] == 0 or runs["killed"] == 0 or runs["write failed"] == 0:
        faults.append("no fault took effect: the test shows nothing")
    for f in faults:
        print("FAIL: " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
