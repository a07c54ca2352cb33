#!/usr/bin/env python3
"""Runs case files through two builds of fmhost and compares their answers byte for byte.

Each build must pass the cases on its own (tests/run_cases.py), and the raw
response lines of the two must then be the same bytes: same results, same
host-call counts, same line ends.  Only the interface version that each
answers an accepted initialisation with is its platform's own, and it is
compared as run_cases.py writes it, "$accepted".  Used to hold the Windows
builds, run under Wine, and the arm64 build, run under qemu, to the native one.
"""

import argparse
import os
import subprocess
import sys
import tempfile

RUN_CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_cases.py")


def run_build(name, options, case_files, responses):
    command = [sys.executable, RUN_CASES, "--responses", responses] + options + case_files
    print(f"--- {name}: {' '.join(command)}", flush=True)
    return subprocess.run(command).returncode == 0


def first_difference(native, other):
    """Answers (line number, native line, other line) of the first difference, or None."""
    for number in range(max(len(native), len(other))):
        left = native[number] if number < len(native) else None
        right = other[number] if number < len(other) else None
        if left != right:
            return number + 1, left, right
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native-fmhost", required=True)
    parser.add_argument("--native-module", required=True)
    parser.add_argument("--native-accepted-version", type=int, required=True)
    parser.add_argument("--fmhost", required=True, help="the other build's fmhost")
    parser.add_argument("--module", help="the module for it to load (default: the one beside it)")
    parser.add_argument("--accepted-version", type=int, required=True)
    parser.add_argument("--launcher", required=True, help="what runs the other build's fmhost")
    parser.add_argument("case_files", nargs="+", metavar="CASEFILE")
    arguments = parser.parse_args()

    for path in (arguments.native_fmhost, arguments.native_module, arguments.fmhost):
        if not os.path.isfile(path):
            print(f"missing {path}: build both the native and the other targets first", file=sys.stderr)
            return 1

    other_options = ["--launcher", arguments.launcher, "--fmhost", arguments.fmhost,
                     "--accepted-version", str(arguments.accepted_version)]
    if arguments.module:
        other_options += ["--module", arguments.module]
    with tempfile.TemporaryDirectory() as work:
        native_out = os.path.join(work, "native.jsonl")
        other_out = os.path.join(work, "other.jsonl")
        native_ok = run_build("native", ["--fmhost", arguments.native_fmhost,
                                         "--module", arguments.native_module,
                                         "--accepted-version", str(arguments.native_accepted_version)],
                              arguments.case_files, native_out)
        other_ok = run_build("other", other_options, arguments.case_files, other_out)
        with open(native_out, "rb") as source:
            native = source.read().splitlines(keepends=True)
        with open(other_out, "rb") as source:
            other = source.read().splitlines(keepends=True)

    difference = first_difference(native, other)
    if difference:
        number, left, right = difference
        print(f"FAIL response line {number} differs\n  native: {left!r}\n  other:  {right!r}")
    elif not native:
        print("FAIL no response line to compare")
    else:
        print(f"{len(native)} response lines identical")
    return 0 if native_ok and other_ok and native and not difference else 1


if __name__ == "__main__":
    sys.exit(main())
