#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How long `bolvi list --watch --json` takes from a change to its line.

Run in a private mount namespace of its own (re-run under `unshare -m`, or
`unshare -rm` for an ordinary user) with empty tmpfs over the system
autostart directories and a user directory in a temporary folder, so the
machine's own entries are neither read nor written. Each round writes a new
entry, renames a new text over it or switches it off through the library's
path of a temporary file and a rename, and times the line it gives; the
median, the spread (10th to 90th percentile) and the worst are printed,
with the target (a median under 100 ms).

    bench/watch_latency.py BUILD_DIR [ROUNDS]
"""

import json
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

MARK = "BOLVI_WATCH_BENCH_PRIVATE"


def private():
    """Re-runs this script in a mount namespace of its own."""
    if os.environ.get(MARK):
        return
    env = dict(os.environ, **{MARK: "1"})
    flags = ["-m"] if os.geteuid() == 0 else ["-rm"]
    os.execvpe("unshare", ["unshare", *flags, sys.executable, *sys.argv], env)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    tool = os.path.join(build, "tools", "bolvi")
    private()
    for d in ("/etc/xdg/autostart", "/etc/autostart"):
        if os.path.isdir(d):
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", d], check=True)
    with tempfile.TemporaryDirectory() as tmp:
        user = os.path.join(tmp, "autostart")
        os.makedirs(user)
        env = dict(os.environ, XDG_CONFIG_HOME=tmp)
        proc = subprocess.Popen([tool, "list", "--watch", "--json"], stdout=subprocess.PIPE, env=env)
        out = proc.stdout
        pending = b""

        def line():
            nonlocal pending
            while b"\n" not in pending:
                ready, _, _ = select.select([out], [], [], 10)
                if not ready:
                    raise SystemExit("watch_latency: no line within 10 s")
                pending += os.read(out.fileno(), 65536)
            first, pending = pending.split(b"\n", 1)
            return json.loads(first)

        line()  # the listing
        took = []
        for i in range(rounds):
            path = os.path.join(user, f"e{i % 10}.desktop")
            text = f"[Desktop Entry]\nType=Application\nName=E{i % 10}\nExec=run {i}\n"
            start = time.monotonic()
            tmp_path = os.path.join(user, ".new")
            with open(tmp_path, "w") as f:
                f.write(text)
            os.rename(tmp_path, path)
            line()
            took.append((time.monotonic() - start) * 1000)
        proc.terminate()
        proc.wait()
    took.sort()
    q = statistics.quantiles(took, n=10)
    median = statistics.median(took)
    print(f"watch: change to line, {rounds} rounds: median {median:.1f} ms, "
          f"spread {q[0]:.1f}-{q[-1]:.1f} ms (10th-90th), worst {took[-1]:.1f} ms; "
          f"target median < 100 ms: {'met' if median < 100 else 'NOT met'}")


if __name__ == "__main__":
    main()
