# SPDX-License-Identifier: MIT
"""No leak of the listing's text: every allocation of the process is
counted by the tests' allocation interposer (preloaded into this
interpreter by pytest_test.cpp), and the blocks still held after a loop of
listings stay the same however long the loop. The same interposer refuses
the library memory: that is a MemoryError."""

import ctypes
import os

import pytest

import bolvi
from conftest import entry_text, id_of


class Report(ctypes.Structure):
    _fields_ = [
        ("requests", ctypes.c_ulong),
        ("refused", ctypes.c_ulong),
        ("last_refused", ctypes.c_int),
        ("outstanding", ctypes.c_ulong),
        ("overflow", ctypes.c_int),
    ]


@pytest.fixture(scope="module")
def interposer():
    """fault_arm and fault_end of the preloaded interposer."""
    if not os.environ.get("BOLVI_ALLOC_PRELOAD"):
        pytest.skip("the allocation interposer is not preloaded (pytest_test.cpp preloads it)")
    process = ctypes.CDLL(None)
    arm, end = process.fault_arm, process.fault_end
    arm.argtypes, arm.restype = [ctypes.c_ulong, ctypes.c_int], None
    end.argtypes, end.restype = [], Report
    return arm, end


@pytest.fixture(scope="module")
def counter(interposer):
    arm, end = interposer

    def held_after(rounds, work):
        """Blocks taken on this thread during `rounds` calls of work() and
        not given back."""
        work()  # one round first, so that lazy set-up is not counted
        arm(0, 0)
        for _ in range(rounds):
            work()
        report = end()
        assert not report.overflow, "too many blocks for the interposer to track"
        assert report.requests > rounds, "the interposer saw no allocations: is it preloaded?"
        return report.outstanding

    return held_after


def fill(dirs):
    for n in range(12):
        dirs.write(dirs.user if n % 2 else dirs.system, f"e{n}.desktop",
                   entry_text(f"Entry {n} " + "x" * 40, f"run {n} " + "y" * 50))
    return id_of(os.path.join(dirs.system, "e0.desktop"))


SHORT, LONG = 20, 320


def test_the_counter_sees_a_leaked_listing(dirs, counter, raw):
    """The check below can fail: listings taken and never freed show."""
    fill(dirs)
    leaked = []
    assert counter(LONG, lambda: leaked.append(raw.lib.bolvi_list())) >= LONG
    for p in leaked:
        raw.lib.bolvi_free_string(p)


@pytest.mark.parametrize("work", [
    lambda e0: bolvi.entries(),
    lambda e0: bolvi.find("Entry 3 " + "x" * 40),
    lambda e0: bolvi.set_enabled(e0, True),
])
def test_a_loop_of_calls_holds_no_more_blocks_than_a_short_one(dirs, counter, work):
    e0 = fill(dirs)
    short = counter(SHORT, lambda: work(e0))
    long = counter(LONG, lambda: work(e0))
    assert long <= short + 2, (short, long)


def test_failing_calls_hold_nothing_either(dirs, counter):
    fill(dirs)

    def fail():
        with pytest.raises(bolvi.BolviError):
            bolvi.set_enabled("xdg:0000000000000000", False)

    short = counter(SHORT, fail)
    long = counter(LONG, fail)
    assert long <= short + 2, (short, long)


def test_memory_refused_is_a_memory_error(dirs, interposer):
    """Each allocation of a switch that must rewrite its file refused in
    turn, one per call: where it is one the library gives up on for want of
    memory, the call raises BolviMemoryError (also a MemoryError) with the
    library's "OOM"; every other failure is of a kind of its own, and the
    file is whole either way."""
    arm, end = interposer
    text = entry_text("Alpha", "alpha")
    path = dirs.write(dirs.user, "a.desktop", text)
    seen = []
    for nth in range(1, 400):
        dirs.write(dirs.user, "a.desktop", text)
        arm(nth, 0)
        try:
            bolvi.set_enabled(id_of(path), False)
            error = None
        except bolvi.BolviError as e:
            error = e
        report = end()
        if report.refused == 0:
            break
        with open(path, encoding="utf-8") as f:
            assert f.read() in (text, text.replace("[Desktop Entry]\n", "[Desktop Entry]\nHidden=true\n")), nth
        if error is not None:
            assert type(error) is not bolvi.BolviError, f"no kind for {error}"
            seen.append(error)
    else:
        pytest.fail("the switch still asked for memory after 400 allocations")
    memory = [e for e in seen if isinstance(e, bolvi.BolviMemoryError)]
    assert memory, f"no allocation refused made the library run out of memory: {seen}"
    assert all(isinstance(e, MemoryError) and str(e) == "OOM" and e.entry_id == id_of(path) for e in memory)
