#!/usr/bin/env python3
"""Which failed tests scripts/test tries a second time, and the list of those retries.

plan FAILED NAMES < ctest --show-only=json-v1
    FAILED is CTest's LastTestsFailed.log of the first run. When every failed test is one of
    the real program or of a real desktop (label e2e, or one ending in -desktop), their names
    go to the file
    NAMES and a CTest -R expression matching exactly them is printed. A failed unit test is
    never tried again: it is named and the exit status is 1.

report FIRST FAILED NAMES
    FIRST is the first run's LastTest.log, FAILED the retry's LastTestsFailed.log (absent when
    every retry passed). Prints each retried test with how its second try ended and the
    output of its first failure.
"""
import json
import re
import sys

def retried(labels):
    return any(l == "e2e" or l.endswith("-desktop") for l in labels)


# The end of a long output says most about why it failed; the whole stays in FIRST.
MAX_LINES = 300


def failed_names(path):
    names = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                number, _, name = line.strip().partition(":")
                if number.isdigit() and name:
                    names.append(name)
    except FileNotFoundError:
        pass
    return names


def labels_of(listing):
    labels = {}
    for test in listing.get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels[test["name"]] = set(prop.get("value") or [])
        labels.setdefault(test["name"], set())
    return labels


def plan(failed_path, names_path):
    labels = labels_of(json.load(sys.stdin))
    failed = failed_names(failed_path)
    units = [n for n in failed if not retried(labels.get(n, set()))]
    if units or not failed:
        print("These unit tests failed; a unit test is not tried again:", file=sys.stderr)
        for n in units:
            print("  " + n, file=sys.stderr)
        return 1
    with open(names_path, "w", encoding="utf-8") as f:
        f.write("\n".join(failed) + "\n")
    print("^(" + "|".join(re.sub(r"([][.*+?^$|()\\{}])", r"\\\1", n) for n in failed) + ")$")
    return 0


def first_outputs(path):
    """Each test's output in a LastTest.log, by name."""
    outputs = {}
    name = None
    lines = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^\d+/\d+ Test: (.+)$", line.rstrip("\n"))
            if m:
                name, lines = m.group(1), None
                continue
            if name is None:
                continue
            if lines is None:
                if line.startswith("Output:"):
                    lines = []
                continue
            if line.startswith("<end of output>"):
                # The first line after "Output:" is CTest's rule.
                outputs[name] = lines[1:] if lines and lines[0].startswith("---") else lines
                name, lines = None, None
                continue
            lines.append(line.rstrip("\n"))
    return outputs


def report(first_path, failed_path, names_path):
    with open(names_path, encoding="utf-8") as f:
        retried = [n for n in f.read().splitlines() if n]
    still = set(failed_names(failed_path))
    outputs = first_outputs(first_path)
    print("Tests tried a second time (each has found a fault of the program or of the test):")
    for n in retried:
        print("  %s: %s" % (n, "failed again" if n in still else "passed on its second try"))
    for n in retried:
        out = outputs.get(n, ["(no output recorded)"])
        print("---- %s: its first failure's output ----" % n)
        if len(out) > MAX_LINES:
            print("(the last %d of %d lines; all of them in %s)" % (MAX_LINES, len(out), first_path))
            out = out[-MAX_LINES:]
        print("\n".join(out))
        print("---- end of %s ----" % n)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "plan":
        sys.exit(plan(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 5 and sys.argv[1] == "report":
        sys.exit(report(sys.argv[2], sys.argv[3], sys.argv[4]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
