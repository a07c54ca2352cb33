#!/usr/bin/env python3
"""Fails when a scaling shape costs more than linearly in its length.

Every shape of the benchmarks runs once at its small length (16,384 units
unless the probe lists another) and once at GROWTH times that, through
HTMLEncode on the host stand-in (or, for styles chosen against a known seed,
on a style table built under it), under callgrind, which counts the
instructions of that one call (the probe's MeasuredConversion).  Counts, not
seconds: the same build gives the same counts on any machine, so the check
cannot be fooled by a busy machine, and a quadratic search shows at once.

A shape passes when its instructions, its host calls and its output grow by
at most LIMIT times the growth of the input.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

GROWTH = 4
LIMIT = 1.3  # a linear cost grows 4x; a quadratic one 16x


def run_probe(probe, shape, units, folder):
    out_file = os.path.join(folder, f"{shape}.{units}.callgrind")
    command = ["valgrind", "--tool=callgrind", "--toggle-collect=MeasuredConversion",
               f"--callgrind-out-file={out_file}", probe, shape, str(units)]
    done = subprocess.run(command, capture_output=True, text=True, timeout=900)
    if done.returncode != 0:
        raise RuntimeError(f"{shape} at {units}: probe failed\n{done.stderr[-2000:]}")
    counts = json.loads(done.stdout.strip().splitlines()[-1])
    with open(out_file, encoding="utf-8") as source:
        totals = [line for line in source if line.startswith(("summary:", "totals:"))]
    if not totals:
        raise RuntimeError(f"{shape} at {units}: callgrind wrote no totals")
    counts["instructions"] = int(totals[-1].split()[1])
    if counts["instructions"] == 0:
        raise RuntimeError(f"{shape} at {units}: no instruction was counted in MeasuredConversion")
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    if not shutil.which("valgrind"):
        print("valgrind is missing (bash scripts/install-deps.sh installs it)")
        return 1
    listed = subprocess.run([args.probe, "--list"], capture_output=True, text=True,
                            check=True).stdout.splitlines()
    lengths = {name: int(small) for name, small in (line.split() for line in listed)}
    if not lengths:
        print("the probe lists no shape")
        return 1
    shapes = list(lengths)
    growth = GROWTH
    with tempfile.TemporaryDirectory() as folder, \
            concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        jobs = {(shape, units): pool.submit(run_probe, args.probe, shape, units, folder)
                for shape in shapes for units in (lengths[shape], GROWTH * lengths[shape])}
        results = {key: job.result() for key, job in jobs.items()}
    failed = passed = 0
    print(f"growth of each count from a shape's small length to {GROWTH} times it (linear: {growth:.1f}, "
          f"limit {growth * LIMIT:.1f})")
    for shape in shapes:
        small, large = results[(shape, lengths[shape])], results[(shape, GROWTH * lengths[shape])]
        ratios = {key: large[key] / max(small[key], 1)
                  for key in ("instructions", "host_calls", "output_units")}
        worst = max(ratios.values())
        ok = worst <= growth * LIMIT
        passed += ok
        failed += not ok
        shown = "  ".join(f"{key} {value:5.2f}" for key, value in ratios.items())
        print(f"{'ok  ' if ok else 'FAIL'} {shape:20} {lengths[shape]:6} {shown}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
