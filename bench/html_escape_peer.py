#!/usr/bin/env python3
"""The peer: CPython's html.escape on the benchmark's two texts.

Reads FOLDER/english.utf16le and FOLDER/mixed.utf16le (written by
qhtml_bench --write-inputs=FOLDER) and prints one JSON object with the best
time of html.escape on each, for bench/report.py.
"""

import html
import json
import sys
import time

REPEATS = 7


def best_time(text):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        html.escape(text)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    folder = sys.argv[1]
    results = {"python": sys.version.split()[0], "inputs": {}}
    for name in ("english", "mixed"):
        with open(f"{folder}/{name}.utf16le", "rb") as source:
            data = source.read()
        text = data.decode("utf-16-le", "surrogatepass")
        results["inputs"][name] = {"seconds": best_time(text), "input_bytes": len(data)}
    json.dump(results, sys.stdout)
    print()


if __name__ == "__main__":
    main()
