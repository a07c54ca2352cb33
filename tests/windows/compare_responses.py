#!/usr/bin/env python3
"""Runs case files through two builds of fmhost and compares their answers byte for byte.

Each build must pass the cases on its own (tests/run_cases.py), and the raw
response lines of the two must then be the same bytes: same results, same
host-call counts, same line ends.  Used to hold the Windows build, run under
Wine, to the native one.
"""

import argparse
import os
import subprocess
import sys
import tempfile

RUN_CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "run_cases.py")


def run_build(name, options, case_files, responses):
    command = [sys.executable, RUN_CASES, "--responses", responses] + options + case_files
    print(f"--- {name}: {' '.join(command)}", flush=True)
    return subprocess.run(command).returncode == 0


def first_difference(native, windows):
    """Answers (line number, native line, windows line) of the first difference, or None."""
    for number in range(max(len(native), len(windows))):
        left = native[number] if number < len(native) else None
        right = windows[number] if number < len(windows) else None
        if left != right:
            return number + 1, left, right
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native-fmhost", required=True)
    parser.add_argument("--native-module", required=True)
    parser.add_argument("--windows-fmhost", required=True,
                        help="fmhost.exe, which loads the module beside it")
    parser.add_argument("--launcher", default="wine", help="what runs fmhost.exe")
    parser.add_argument("case_files", nargs="+", metavar="CASEFILE")
    arguments = parser.parse_args()

    for path in (arguments.native_fmhost, arguments.native_module, arguments.windows_fmhost):
        if not os.path.isfile(path):
            print(f"missing {path}: build both the native and the Windows targets first",
                  file=sys.stderr)
            return 1

    with tempfile.TemporaryDirectory() as work:
        native_out = os.path.join(work, "native.jsonl")
        windows_out = os.path.join(work, "windows.jsonl")
        native_ok = run_build("native", ["--fmhost", arguments.native_fmhost,
                                         "--module", arguments.native_module],
                              arguments.case_files, native_out)
        windows_ok = run_build("windows", ["--launcher", arguments.launcher,
                                           "--fmhost", arguments.windows_fmhost],
                               arguments.case_files, windows_out)
        with open(native_out, "rb") as source:
            native = source.read().splitlines(keepends=True)
        with open(windows_out, "rb") as source:
            windows = source.read().splitlines(keepends=True)

    difference = first_difference(native, windows)
    if difference:
        number, left, right = difference
        print(f"FAIL response line {number} differs\n  native:  {left!r}\n  windows: {right!r}")
    elif not native:
        print("FAIL no response line to compare")
    else:
        print(f"{len(native)} response lines identical")
    return 0 if native_ok and windows_ok and native and not difference else 1


if __name__ == "__main__":
    sys.exit(main())
