#!/usr/bin/env python3
"""Regenerates every example page and compares it with the committed one.

For each examples/NAME.json, `fmhost convert` writes a fresh page, which must
equal examples/NAME.html byte for byte.  With --update the committed pages
are rewritten instead (run it after a deliberate change of the output, and
look at the diff before committing).
"""

import argparse
import pathlib
import subprocess
import sys
import tempfile

MINIMUM_EXAMPLES = 4


def convert(fmhost, module, source, target):
    done = subprocess.run([fmhost, "--module", module, "convert", str(source), "-o", str(target)],
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("fmhost convert %s failed (%d): %s" % (source, done.returncode, done.stderr.strip()))
    return target.read_bytes()


def first_difference(expected, actual):
    for i, (a, b) in enumerate(zip(expected, actual)):
        if a != b:
            return i
    return min(len(expected), len(actual))


def describe(name, expected, actual):
    at = first_difference(expected, actual)
    return ("%s: the page differs from the committed one at byte %d\n  committed: %r\n  generated: %r"
            % (name, at, expected[max(0, at - 40):at + 40], actual[max(0, at - 40):at + 40]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fmhost", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--examples", required=True, type=pathlib.Path)
    parser.add_argument("--update", action="store_true", help="rewrite the committed pages")
    options = parser.parse_args()

    sources = sorted(options.examples.glob("*.json"))
    passed, failures = 0, []
    with tempfile.TemporaryDirectory() as scratch:
        for source in sources:
            page = source.with_suffix(".html")
            try:
                actual = convert(options.fmhost, options.module, source,
                                 pathlib.Path(scratch) / page.name)
            except (RuntimeError, subprocess.TimeoutExpired) as error:
                failures.append(str(error))
                continue
            if options.update:
                page.write_bytes(actual)
                print("wrote", page)
                passed += 1
            elif not page.exists():
                failures.append("%s: no committed page (run with --update)" % page.name)
            elif page.read_bytes() != actual:
                failures.append(describe(page.name, page.read_bytes(), actual))
            else:
                passed += 1
    stale = sorted(p.name for p in options.examples.glob("*.html") if not p.with_suffix(".json").exists())
    failures += ["%s: a committed page without its NAME.json" % name for name in stale]
    return report("examples", passed, failures, len(sources), options.examples)


def report(check, passed, failures, examples, folder):
    """Prints a check's failures and its count, and returns its exit status; too
    few examples in folder fail it too."""
    if examples < MINIMUM_EXAMPLES:
        failures.append("found %d examples in %s, expected at least %d"
                        % (examples, folder, MINIMUM_EXAMPLES))
    for failure in failures:
        print("FAIL", failure)
    print("%s: %d passed, %d failed" % (check, passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
