#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How long the settings window takes to show 1,000 entries.

Run in a private mount namespace of its own (re-run under `unshare -m`, or
`unshare -rm` for an ordinary user) with empty tmpfs over the system
autostart directories and a user directory in a temporary folder, so the
machine's own entries are neither read nor written, and on an X server of
its own (Xvfb, drawn with cairo). The directories get ENTRIES entries (a
tenth of them the user's, the rest the system's); each round makes a new
window and times it from its construction to the first frame painted with
rows in it, and, within that, until the tool's first listing is in the
list. The first round carries GTK's own start (themes, fonts) and is shown
apart; the median and spread are of the others, with the target (under a
second).

    bench/settings_bench.py BUILD_DIR [ENTRIES] [ROUNDS]
"""

import ctypes
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MARK = "BOLVI_SETTINGS_BENCH_PRIVATE"
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def private():
    """Re-runs this script in a mount namespace of its own."""
    if os.environ.get(MARK):
        return
    env = dict(os.environ, **{MARK: "1"})
    flags = ["-m"] if os.geteuid() == 0 else ["-rm"]
    os.execvpe("unshare", ["unshare", *flags, sys.executable, *sys.argv], env)


def display():
    """An Xvfb on the first free display; its process."""
    read_end, write_end = os.pipe()
    # Sent SIGTERM should this process end before it stops it.
    prctl = ctypes.CDLL(None, use_errno=True).prctl
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                              preexec_fn=lambda: prctl(1, signal.SIGTERM),  # PR_SET_PDEATHSIG
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        raise SystemExit("settings_bench: Xvfb did not start")
    os.environ.update(DISPLAY=f":{number}", GDK_BACKEND="x11", GSK_RENDERER="cairo", GTK_A11Y="none",
                      DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
    return server


def write_entries(user, system, count):
    for i in range(count):
        where = user if i % 10 == 0 else system
        with open(os.path.join(where, f"entry-{i:04d}.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Entry {i:04d}\n"
                    f"Comment=The entry number {i}\nExec=/usr/bin/entry-{i} --session --flag={i}\n"
                    + ("Hidden=true\n" if i % 7 == 0 else "")
                    + ("OnlyShowIn=KDE;\n" if i % 11 == 0 else ""))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    private()
    for d in ("/etc/xdg/autostart", "/etc/autostart"):
        if os.path.isdir(d):
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", d], check=True)
    os.makedirs("/etc/xdg/autostart", exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        user = os.path.join(tmp, "config", "autostart")
        os.makedirs(user)
        os.environ.update(HOME=tmp, XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                          BOLVI_TOOL=os.path.join(build, "tools", "bolvi"),
                          BOLVI_LIBRARY=os.path.join(build, "src", "libbolvi.so.0"))
        os.environ.pop("XDG_CURRENT_DESKTOP", None)
        write_entries(user, "/etc/xdg/autostart", count)
        server = display()
        try:
            sys.path[:0] = [os.path.join(SOURCE, "python"), os.path.join(SOURCE, "settings"),
                            os.path.join(SOURCE, "tests", "settings")]
            import window_driver as driver
            from gi.repository import GLib

            app = driver.app()
            shown, listed = [], []
            for _ in range(rounds):
                painted = []
                start = time.monotonic()
                win = app.open_window()
                win.set_default_size(760, 680)
                win.present()
                clock_id = []

                def after_paint(clock, win=win, painted=painted):
                    if win.feed_ready() and win.list.get_first_child() is not None and not painted:
                        painted.append(time.monotonic())

                ctx = GLib.MainContext.default()
                list_at = None
                while not painted:
                    ctx.iteration(True)
                    if list_at is None and win.feed_ready():
                        list_at = time.monotonic()
                    if not clock_id and win.get_frame_clock() is not None:
                        clock_id.append(win.get_frame_clock().connect("after-paint", after_paint))
                    if time.monotonic() - start > 60:
                        raise SystemExit("settings_bench: no rows within 60 s")
                assert win.store.get_n_items() == count, win.store.get_n_items()
                shown.append((painted[0] - start) * 1000)
                listed.append((list_at - start) * 1000)
                driver.close_window(win)
        finally:
            server.terminate()
            server.wait()
    first, rest = shown[0], sorted(shown[1:])
    q = statistics.quantiles(rest, n=10) if len(rest) > 1 else rest * 9
    median = statistics.median(rest)
    print(f"settings window, {count} entries, {rounds} windows: first window {first:.0f} ms "
          f"(GTK's own start in it); the others: median {median:.0f} ms to rows on screen, "
          f"spread {q[0]:.0f}-{q[-1]:.0f} ms (10th-90th), worst {rest[-1]:.0f} ms; "
          f"of it the listing in the list: median {statistics.median(listed[1:]):.0f} ms; "
          f"target under 1000 ms (first window too): {'met' if max(shown) < 1000 else 'NOT met'}")


if __name__ == "__main__":
    main()
