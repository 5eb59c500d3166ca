# SPDX-License-Identifier: MIT
"""The summary that `make check` prints after ctest's own.

ctest's percentage line counts a skipped test as passed and its list of
skipped tests gives no reasons. This reads the JUnit file of the run
(`ctest --output-junit FILE`) and prints how many tests passed, skipped and
failed, why each skipped test skipped, and the parts of passed tests that
were skipped (a pytest file in which some tests skipped, a step of a script):

    ctest_summary.py FILE

The reason of a skip is what the test printed for it: the message of a
GoogleTest skip (the lines after "FILE:LINE: Skipped"), a line "SKIP: why"
of a script, else ctest's own word for it. A part of a passed test that was
skipped is a line "skipped: why" of its output.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

GTEST_SKIP = re.compile(r"^\S+:\d+: Skipped$")


def short_name(name):
    # A parameterised GoogleTest test is named with its parameter after "  # ".
    return name.split("  # ", 1)[0]


def skip_reason(output, fallback):
    """The last skip the test reports, as one line."""
    lines = output.splitlines()
    reason = None
    for i, line in enumerate(lines):
        if GTEST_SKIP.match(line):
            block = []
            for more in lines[i + 1:]:
                if more.startswith("[  SKIPPED ]") or GTEST_SKIP.match(more):
                    break
                if more.strip():
                    block.append(more.strip())
            reason = "; ".join(block) or reason
        elif line.startswith("SKIP: "):
            reason = line[len("SKIP: "):].strip()
    return reason or fallback


def skipped_parts(output):
    return [line[len("skipped: "):].strip() for line in output.splitlines() if line.startswith("skipped: ")]


def main(argv):
    if len(argv) != 2:
        print(f"usage: {argv[0]} JUNIT-FILE", file=sys.stderr)
        return 2
    try:
        cases = ElementTree.parse(argv[1]).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as e:
        print(f"ctest_summary: no results to sum up ({e})", file=sys.stderr)
        return 1
    passed, failed, skipped, parts = [], [], [], []
    for case in cases:
        name = short_name(case.get("name", "?"))
        output = case.findtext("system-out") or ""
        status = case.get("status")
        if status == "run" and case.find("failure") is None:
            passed.append(name)
            parts.extend(f"{name}: {why}" for why in skipped_parts(output))
        elif status == "notrun":
            mark = case.find("skipped")
            fallback = mark.get("message", "not run") if mark is not None else "not run"
            skipped.append(f"{name}: {skip_reason(output, fallback)}")
        else:
            failed.append(name)
    total = len(passed) + len(skipped) + len(failed)
    print(f"\nOf {total} tests {len(passed)} passed, {len(skipped)} skipped and {len(failed)} failed.")
    if skipped:
        print("Skipped, and why:")
        for line in sorted(skipped):
            print(f"    {line}")
    if parts:
        print("Passed, with parts skipped:")
        for line in sorted(parts):
            print(f"    {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
