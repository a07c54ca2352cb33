#!/usr/bin/env python3
"""Turns one benchmark run into the table of ratios and the scaling plot.

Every ratio divides two results of the same run of qhtml_bench (GLib's
g_markup_escape_text runs inside it; for the CPython peer, the html.escape run
made right after it).  Prints the table as
Markdown, writes it to --markdown, and writes the scaling plot with gnuplot.
A run without the scaling shapes or the peak memory (the Windows build's)
gives the table without those rows, and no plot.  Each build is held to its
own targets (--targets): the Windows builds to their encoder's alone, the arm64
build (under qemu) to none.
"""

import argparse
import json
import subprocess
import sys

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

# The targets of each build, by row; a row with none has no verdict.
TARGETS = {
    "native": {
        "EncodeText/basic/english": 0.25, "EncodeText/basic/mixed": 0.25, "EncodeText/entity/mixed": 0.08,
        "EncodeText/entity/accented": 0.08,
        "GLib": 2.5, "HTMLEncode": 1.15, "ConvertStyledText": 0.4, "peak": 3, "scaling": 2.3,
    },
    "windows": {"EncodeText/basic/english": 0.20, "EncodeText/basic/mixed": 0.20},
    # SSE2 is in every x86-64 baseline.
    "windows64": {"EncodeText/basic/english": 0.30, "EncodeText/basic/mixed": 0.30},
    # Under qemu a ratio says little of a real arm64 machine: printed, not judged.
    "arm64": {},
}


def base_name(name):
    return name.split("/iterations:")[0].split("/min_time:")[0].split("/repeats:")[0]


def load_runs(path):
    with open(path, encoding="utf-8") as source:
        report = json.load(source)
    runs = {}
    for run in report["benchmarks"]:
        if run.get("error_occurred"):
            # Kept by name, so that its row says it failed.
            runs.setdefault(base_name(run.get("run_name", run["name"])),
                            {"error": run.get("error_message", "failed")})
            continue
        # Repeated benchmarks are reported by their fastest repetition.
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") != "min":
                continue
            name = run["run_name"]
        else:
            name = run["name"]
        name = base_name(name)
        run["seconds"] = run["real_time"] * UNIT_SECONDS[run["time_unit"]]
        runs[name] = run
    return report.get("context", {}), runs


def verdict(value, target, at_least):
    if target is None:
        return ""
    met = value >= target if at_least else value <= target
    sign = "≥" if at_least else "≤"
    return f"{sign} {target} {'met' if met else 'NOT MET'}"


class Table:
    def __init__(self):
        self.lines = []
        self.missed = []

    def section(self, title, header):
        self.lines += ["", f"### {title}", "", "| " + " | ".join(header) + " |",
                       "|" + "---|" * len(header)]

    def failed(self, name, run, columns):
        """A row for a benchmark that gave no time; answers whether it did."""
        if run is not None and "error" not in run:
            return False
        self.missed.append(name)
        reason = run["error"] if run else "no result"
        self.lines.append("| " + " | ".join([name, f"failed: {reason}"] + [""] * (columns - 2)) + " |")
        return True

    def row(self, cells, value=None, target=None, at_least=True, label=None):
        check = verdict(value, target, at_least) if value is not None else ""
        if "NOT MET" in check:
            self.missed.append(label or cells[0])
        self.lines.append("| " + " | ".join(list(cells) + [check]) + " |")


def gigabytes_per_second(bytes_count, seconds):
    return f"{bytes_count / seconds / 1e9:.2f}"


def glib_section(table, runs, context, targets):
    """GLib's g_markup_escape_text on the UTF-8 form of the same texts, in the same run.

    The Windows build has no GLib: its run has no such rows and gets no section."""
    if not any(name.startswith("Glib/") for name in runs):
        return
    table.section(f"Peer: GLib {context.get('glib', '?')} g_markup_escape_text on the same texts (UTF-8)",
                  ["input", "g_markup_escape_text (ms)", "its GB/s", "EncodeText basic GB/s",
                   "ours / its throughput", "target"])
    for name in ["english", "mixed"]:
        theirs = runs.get(f"Glib/markup_escape/{name}")
        if theirs is None:
            table.row([name, "missing", "", "", ""])
            table.missed.append(f"GLib peer {name} missing")
            continue
        ours = runs[f"EncodeText/basic/{name}"]
        ratio = theirs["seconds"] / ours["seconds"]
        table.row([name, f"{theirs['seconds'] * 1e3:.2f}",
                   gigabytes_per_second(theirs["input_bytes"], theirs["seconds"]),
                   gigabytes_per_second(ours["input_bytes"], ours["seconds"]), f"{ratio:.2f}"],
                  ratio, targets.get("GLib"), label=f"EncodeText basic / GLib {name}")


def encoder_section(table, runs, peer, context, targets):
    memcpy = runs["memcpy/text"]["seconds"]
    table.section("Encoder: 10 million units (20 MB) each",
                  ["benchmark", "time (ms)", "input GB/s", "ratio to memcpy", "target"])
    table.row(["memcpy of 20 MB", f"{memcpy * 1e3:.2f}",
               gigabytes_per_second(runs["memcpy/text"]["input_bytes"], memcpy), "1", ""][:-1])
    for name in ["EncodeText/basic/english", "EncodeText/basic/mixed", "EncodeText/basic/accented",
                 "EncodeText/entity/english", "EncodeText/entity/mixed", "EncodeText/entity/accented",
                 "HTMLEncodeRaw/english", "HTMLEncodeRaw/mixed"]:
        run = runs.get(name)
        if table.failed(name, run, 5):
            continue
        ratio = memcpy / run["seconds"]
        table.row([name, f"{run['seconds'] * 1e3:.2f}", gigabytes_per_second(run["input_bytes"], run["seconds"]),
                   f"{ratio:.3f}"], ratio, targets.get(name))
    glib_section(table, runs, context, targets)
    if peer:
        table.section(f"Peer: CPython {peer['python']} html.escape on the same texts",
                      ["input", "html.escape (ms)", "its GB/s", "EncodeText basic GB/s", "ours / its throughput", ""])
        for name, result in peer["inputs"].items():
            ours = runs.get(f"EncodeText/basic/{name}")
            if table.failed(f"EncodeText/basic/{name}", ours, 6):
                continue
            their_speed = result["input_bytes"] / result["seconds"]
            our_speed = ours["input_bytes"] / ours["seconds"]
            table.row([name, f"{result['seconds'] * 1e3:.1f}", f"{their_speed / 1e9:.2f}", f"{our_speed / 1e9:.2f}",
                       f"{our_speed / their_speed:.1f}"])


def field_section(table, runs, targets):
    styles = runs["ReadStyles/newsletter"]["seconds"]
    memcpy = runs["memcpy/field"]["seconds"]
    table.section("Styled field: 1 million units, 20,000 runs, 200 styles",
                  ["benchmark", "time (ms)", "ratio", "of", "target"])
    table.row(["reading the styles alone", f"{styles * 1e3:.1f}", "1", "itself"])
    encode = runs.get("HTMLEncode/newsletter")
    if not table.failed("HTMLEncode through the host", encode, 5):
        ratio = encode["seconds"] / styles
        table.row(["HTMLEncode through the host", f"{encode['seconds'] * 1e3:.1f}", f"{ratio:.3f}",
                   "reading the styles"], ratio, targets.get("HTMLEncode"), at_least=False)
    table.row(["memcpy of the field's 2 MB", f"{memcpy * 1e3:.3f}", "1", "itself"])
    convert = runs.get("ConvertStyledText/newsletter")
    if not table.failed("ConvertStyledText alone", convert, 5):
        ratio = memcpy / convert["seconds"]
        table.row(["ConvertStyledText alone", f"{convert['seconds'] * 1e3:.2f}", f"{ratio:.3f}",
                   "memcpy of the field (input throughput)"])
        # Held to what it must write: its output's units a second against
        # memcpy's, at the rate of the 20 MB copy (a copy of the output's
        # own 7.7 MB runs from the last-level cache, shown beside it).
        speed = convert["output_bytes"] / convert["seconds"]
        copy_speed = runs["memcpy/text"]["input_bytes"] / runs["memcpy/text"]["seconds"]
        ratio = speed / copy_speed
        table.row(["ConvertStyledText alone, output", f"{convert['seconds'] * 1e3:.2f}", f"{ratio:.3f}",
                   f"memcpy of 20 MB (throughput), output of {convert['output_bytes'] / 1e6:.1f} MB"],
                  ratio, targets.get("ConvertStyledText"))
        output_copy = runs.get("memcpy/field-output")
        if not table.failed("memcpy of the conversion's output", output_copy, 5):
            ratio = output_copy["seconds"] / convert["seconds"]
            table.row(["memcpy of the conversion's output", f"{output_copy['seconds'] * 1e3:.3f}", f"{ratio:.3f}",
                       "the conversion, to this copy (throughput)"])
    peak = runs.get("PeakMemory/newsletter")
    if peak is None:
        return
    ratio = peak["peak_bytes"] / peak["output_bytes"]
    table.row(["peak heap of HTMLEncode", f"{peak['peak_bytes'] / 1e6:.1f} MB", f"{ratio:.2f}",
               f"output of {peak['output_bytes'] / 1e6:.1f} MB"], ratio, targets.get("peak"), at_least=False)


def small_field_section(table, runs):
    """The field designers convert most: the module's own time per call beside its host calls.

    A run without these rows (an older benchmark) gets no section."""
    encode = runs.get("HTMLEncode/small-field")
    if encode is None:
        return
    table.section("Small field: 300 units, 5 runs, default settings",
                  ["benchmark", "time per call (µs)", "share of the call", "host calls", ""])
    if table.failed("HTMLEncode through the host", encode, 5):
        return
    whole = encode["seconds"]
    table.row(["HTMLEncode through the host", f"{whole * 1e6:.2f}", "1", f"{encode['host_calls']:.0f}"])
    for name, label in [("ReadStyles/small-field", "reading the styles alone (host calls)"),
                        ("ConvertStyledText/small-field", "ConvertStyledText alone (the module's own)")]:
        run = runs.get(name)
        if table.failed(label, run, 5):
            continue
        table.row([label, f"{run['seconds'] * 1e6:.2f}", f"{run['seconds'] / whole:.3f}", ""])


def scaling_section(table, runs, plot_data, targets):
    shapes = []
    ratios = {}
    # Styles found in the ordered index cost n log n by design: their rows
    # are shown, and held by the scaling guard's counts instead.
    ordered = set()
    for name, run in runs.items():
        if not name.startswith("Scaling/"):
            continue
        _, shape, units = name.split("/")
        if shape not in shapes:
            shapes.append(shape)
        if run.get("ordered_index"):
            ordered.add(shape)
        ratios[(shape, int(units))] = run["ratio"]
    if not shapes:
        return 0
    starts = sorted({units for _, units in ratios})
    table.section("Scaling: time of HTMLEncode at 2n divided by its time at n "
                  "(styles-against-seed: of the conversion on a style table under the known seed)",
                  ["shape"] + [f"n = {n}" for n in starts] + ["largest", "target"])
    rows = {}
    for shape in shapes:
        rows[shape] = [ratios[(shape, n)] for n in starts]
        largest = max(rows[shape])
        target = None if shape in ordered else targets.get("scaling")
        table.row([shape] + [f"{r:.2f}" for r in rows[shape]] + [f"{largest:.2f}"], largest, target,
                  at_least=False, label=f"scaling {shape}")
    with open(plot_data, "w", encoding="utf-8") as out:
        out.write("n " + " ".join(shapes) + "\n")
        for i, n in enumerate(starts):
            out.write(f"{n} " + " ".join(f"{rows[s][i]:.4f}" for s in shapes) + "\n")
    return len(shapes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--benchmarks", required=True)
    parser.add_argument("--peer")
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--plot-data")
    parser.add_argument("--plot")
    parser.add_argument("--gnuplot-script")
    parser.add_argument("--build", default="native", help="which build ran, for the first line")
    parser.add_argument("--targets", choices=sorted(TARGETS), default="native", help="whose targets apply")
    args = parser.parse_args()

    context, runs = load_runs(args.benchmarks)
    peer = None
    if args.peer:
        with open(args.peer, encoding="utf-8") as source:
            peer = json.load(source)
    table = Table()
    targets = TARGETS[args.targets]
    encoder_section(table, runs, peer, context, targets)
    field_section(table, runs, targets)
    small_field_section(table, runs)
    shapes = scaling_section(table, runs, args.plot_data, targets) if args.plot_data else 0
    if shapes:
        subprocess.run(["gnuplot", "-e", f"data='{args.plot_data}'; shapes={shapes}; out='{args.plot}'",
                        args.gnuplot_script], check=True)

    text = "\n".join(table.lines[1:]) + "\n"
    if table.missed:
        text += "\nTargets not met: " + ", ".join(table.missed) + "\n"
    else:
        text += "\nEvery target met.\n"
    with open(args.markdown, "w", encoding="utf-8") as out:
        out.write(text)
    print(f"Run of the {args.build} build, {context.get('date', '?')}, on {context.get('num_cpus', '?')} CPUs "
          f"at {context.get('mhz_per_cpu', '?')} MHz")
    print(text)
    if shapes:
        print(f"Plot: {args.plot}")


if __name__ == "__main__":
    sys.exit(main())
