# SPDX-License-Identifier: MIT
"""Several threads listing and switching at once through the module. The
library's calls run with the interpreter lock released, so they really do
overlap."""

import threading

import bolvi
from conftest import entry_text, id_of

THREADS = 8
ROUNDS = 60
# Each switching thread also makes a failure of its own kind, and must read
# back its own message, never another thread's.
FAILURES = [
    ("xdg:zz", "bad id format"),
    ("xdg:0000000000000000", "xdg: entry no longer exists"),
    ("nope:0000000000000000", "unknown entry source (linux provider handles 'xdg' only)"),
]


def run_all(targets):
    errors = []
    start = threading.Barrier(len(targets))

    def wrap(fn, n):
        def run():
            start.wait()
            try:
                fn(n)
            except BaseException as e:  # reported below, with its thread
                errors.append(f"thread {n}: {e!r}")
        return run

    threads = [threading.Thread(target=wrap(fn, n)) for n, fn in enumerate(targets)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


def test_threads_switch_and_list_at_once(dirs):
    paths = [dirs.write(dirs.user if n % 2 else dirs.system, f"t{n}.desktop", entry_text(f"thread {n}", f"run {n}"))
             for n in range(THREADS)]
    ids = {id_of(p) for p in paths}

    def switcher(n):
        bad_id, message = FAILURES[n % len(FAILURES)]
        for r in range(ROUNDS):
            (mine,) = bolvi.find(f"thread {n}")
            assert mine.id == id_of(paths[n])
            bolvi.set_enabled(mine if r % 2 else mine.id, r % 2 == 1)
            assert bolvi.find(mine.id)[0].enabled is (r % 2 == 1)
            try:
                bolvi.set_enabled(bad_id, True)
            except bolvi.BolviError as e:
                assert (str(e), e.entry_id) == (message, bad_id)
            else:
                raise AssertionError(f"{bad_id} was switched")

    def lister(n):
        for _ in range(ROUNDS * 2):
            assert {e.id for e in bolvi.entries()} == ids

    assert run_all([switcher] * THREADS + [lister] * 2) == []
    assert [e.enabled for e in bolvi.entries()] == [True] * THREADS


def test_first_use_from_many_threads_loads_once(dirs):
    """The library is loaded on first use; threads racing to it share one."""
    from bolvi import _library

    _library._lib = None
    seen = []
    assert run_all([lambda n: seen.append(_library.library())] * THREADS) == []
    assert len(seen) == THREADS and all(lib is seen[0] for lib in seen)
