#!/usr/bin/env python3
"""Fails when a conversion escapes a tag text.

The tags are made when a setting changes, so HTMLEncode of the small field
(300 units, 5 runs, default settings) must call none of the functions that
build or escape a tag text.  The probe's measured call runs under callgrind,
which records every call made inside it by name; the module is the native
build's, with its symbol table.  A settings change, which makes the tags,
must show such calls: otherwise the names were not seen and the count of 0
would prove nothing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Every tag text goes through these on its way to markup.
TAG_FUNCTIONS = ("OpenTag", "CloseTag", "TagFromText", "RestoreQuotes", "BreakTagFor", "EncodeText")
# A name is followed by its arguments, or first by its ABI tag ([abi:cxx11]).
TAG_CALL = re.compile(r"^qhtml::(%s)[\[(]" % "|".join(TAG_FUNCTIONS))
NAMED = re.compile(r"^(c?fn)=\((\d+)\)(?: (.*))?$")


def tag_calls(probe, what, folder):
    """Calls of the tag functions inside the probe's measured call, by function."""
    out_file = os.path.join(folder, f"{what}.callgrind")
    # Every count zeroed as the measured call starts and written out as it
    # ends, in a file of its own (.1): its calls alone.
    command = ["valgrind", "--tool=callgrind", "--zero-before=MeasuredConversion",
               "--dump-after=MeasuredConversion", f"--callgrind-out-file={out_file}", probe, "--small-field", what]
    done = subprocess.run(command, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise RuntimeError(f"{what}: probe failed\n{done.stderr[-2000:]}")
    names = {}
    callee = None
    counts = {}
    with open(out_file + ".1", encoding="utf-8") as source:
        for line in source:
            named = NAMED.match(line.rstrip("\n"))
            if named:
                kind, number, name = named.groups()
                if name:
                    names[number] = name
                callee = names.get(number) if kind == "cfn" else None
                continue
            if line.startswith("calls=") and callee and TAG_CALL.match(callee):
                function = TAG_CALL.match(callee).group(1)
                counts[function] = counts.get(function, 0) + int(line.split()[0].split("=")[1])
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    args = parser.parse_args()
    if not shutil.which("valgrind"):
        print("valgrind is missing (bash scripts/install-deps.sh installs it)")
        return 1
    with tempfile.TemporaryDirectory() as folder:
        change = tag_calls(args.probe, "set-tag", folder)
        conversion = tag_calls(args.probe, "convert", folder)
    print(f"tag-building calls in a settings change: {sum(change.values())} {change}")
    print(f"tag-building calls in HTMLEncode of the small field: {sum(conversion.values())} {conversion}")
    if not change:
        print("FAILED: the settings change shows no tag-building call, so the names are not seen")
        return 1
    if conversion:
        print("FAILED: the conversion builds or escapes tag texts")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
