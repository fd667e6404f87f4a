#!/usr/bin/env python3
"""Prints what the failed tests of a run said, after everything else.

ctest prints a failed test's output where it finished, among thousands of
lines; this repeats the part that matters at the end of the run's log: each
failed check of a test (from its "Failure" line to the next line of the test
framework, without the application's log lines between), or the last lines
of a test that died without one.

Usage: print-failures.py RESULT.xml [RESULT.xml ...]  (ctest --output-junit)
"""

import sys
import xml.etree.ElementTree as ElementTree

MAX_LINES_PER_TEST = 80
TAIL_LINES = 40
LOG_PREFIXES = ("com.velmora.",)


def failure_lines(output):
    lines = output.splitlines()
    kept = []
    inside = False
    for line in lines:
        if ": Failure" in line or line.startswith("[ race ]"):
            inside = ": Failure" in line
            kept.append(line)
            continue
        if inside:
            if line.startswith("[  ") or line.startswith("[----------]"):
                inside = False
                continue
            # The application's own log, interleaved on the same output,
            # would push the check's values out of the printout.
            if line.startswith(LOG_PREFIXES):
                continue
            kept.append(line)
    if not kept:
        kept = lines[-TAIL_LINES:]
    if len(kept) > MAX_LINES_PER_TEST:
        kept = kept[:MAX_LINES_PER_TEST] + [f"... ({len(kept) - MAX_LINES_PER_TEST} more lines)"]
    return kept


def main(paths):
    failed = []
    for path in paths:
        try:
            root = ElementTree.parse(path).getroot()
        except (OSError, ElementTree.ParseError) as error:
            print(f"print-failures: {path}: {error}", file=sys.stderr)
            continue
        for case in root.iter("testcase"):
            if case.get("status") != "fail" and case.find("failure") is None:
                continue
            output = case.findtext("system-out") or ""
            failed.append((case.get("name", "?"), case.get("time", "?"), output))
    if not failed:
        return 0
    print()
    print(f"===== What the {len(failed)} failed test(s) said =====")
    for name, seconds, output in failed:
        print(f"----- {name} ({seconds} s) -----")
        for line in failure_lines(output):
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
