#!/usr/bin/env python3
"""Writes docs/functions.md from docs/functions.md.in, with every example's
output taken from a real run of the module through fmhost.

In the template:
  @function NAME     a section heading with the prototype and parameter count
                     that the module registers for NAME (all twenty must occur)
  ```example         fmhost call requests, one a line, run on a freshly
                     initialised module; shown as calculations, followed by the
                     text the last call stores
  ```fmhost          protocol requests, shown with the responses they get
                     (without the host-call and object counters)

    generate_functions.py --fmhost PATH --module PATH [--check]

With --check nothing is written: the generated text must equal docs/functions.md.
"""

import argparse
import difflib
import json
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
TEMPLATE = HERE / "functions.md.in"
OUTPUT = HERE / "functions.md"
BLOCK = re.compile(r"^```(example|fmhost)\n(.*?)^```\n", re.M | re.S)
FUNCTION = re.compile(r"^@function (\w+)\n", re.M)
INIT = {"message": "init"}
FACES = [(0x0100, "bold"), (0x0200, "italic"), (0x0400, "underline"), (0x0004, "superscript"),
         (0x0008, "subscript")]
FIELD = "Notes"


def shown(text, in_result=False):
    """Text with its invisible units made visible: ¶ CR, ⏎ LF, → tab, ⟨U+XXXX⟩ the rest."""
    out = []
    for character in text:
        code = ord(character)
        if character == "\r":
            out.append("¶\n" if in_result else "¶")
        elif character == "\n":
            out.append("⏎\n" if in_result else "⏎")
        elif character == "\t":
            out.append("→")
        elif code < 0x20 or 0xD800 <= code <= 0xDFFF or code in (0x7F, 0xFFFE, 0xFFFF):
            out.append("⟨U+%04X⟩" % code)
        else:
            out.append(character)
    return "".join(out)


def run_text(run):
    if "units" in run:
        return "".join(chr(unit) for unit in run["units"])  # lone surrogates stay single code points
    return run.get("text", "")


def run_style(run):
    face = run.get("face", 0)
    parts = [name for bit, name in FACES if face & bit]
    other = face & ~sum(bit for bit, _ in FACES)
    if other:
        parts.append("face bits 0x%04X" % other)
    if run.get("size", 12) != 12:
        parts.append("%d pt" % run["size"])
    if run.get("color", "#000000").lower() != "#000000":
        parts.append(run["color"].lower())
    if run.get("font", 0):
        parts.append("font %d" % run["font"])
    return ", ".join(parts) or "plain"


def quoted(text):
    return '"' + shown(text).replace("\\", "\\\\").replace('"', '\\"') + '"'


def argument(value, fields):
    if isinstance(value, dict):
        fields.append(value)
        return FIELD if len(fields) == 1 else "%s%d" % (FIELD, len(fields))
    if isinstance(value, str):
        return quoted(value)
    return json.dumps(value)


def calculation(request, fields):
    if "args" not in request:
        return request["call"]
    args = request["args"]
    if not args:
        return request["call"] + "( )"
    return "%s( %s )" % (request["call"], "; ".join(argument(a, fields) for a in args))


def field_description(name, styled):
    runs = styled["runs"]
    if not runs:
        return "*%s* is empty." % name
    pieces = ["`%s` (%s)" % (quoted(run_text(run)), run_style(run)) for run in runs]
    return "*%s* holds %s." % (name, ", ".join(pieces))


def fenced(text):
    fence = "```"
    while fence in text:
        fence += "`"
    return "%s\n%s\n%s\n" % (fence, text, fence)


def render_example(requests, answers):
    fields = []
    lines = [calculation(r, fields) for r in requests]
    out = [fenced("\n".join(lines))]
    for index, styled in enumerate(fields):
        name = FIELD if index == 0 else "%s%d" % (FIELD, index + 1)
        out.append(field_description(name, styled) + "\n")
    result = answers[-1].get("result")
    if result is None:
        out.append("Result: none (the function stores no result).\n")
    elif result == "":
        out.append("Result: an empty text.\n")
    else:
        out.append("Result:\n\n" + fenced(shown(result, in_result=True).rstrip("\n")))
    return "\n".join(out)


def without_counters(answer):
    return json.dumps({k: v for k, v in answer.items() if k not in ("host_calls", "live_objects")},
                      separators=(",", ":"))


def render_protocol(lines, answers):
    body = []
    for line, answer in zip(lines, answers):
        body += ["> " + line, "< " + without_counters(answer)]
    return fenced("\n".join(body))


def parse_block(kind, text):
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    requests = [json.loads(line) for line in lines]
    if kind == "example" and not all("call" in r for r in requests):
        raise ValueError("an example holds call requests only: %s" % text)
    return lines, requests


def ask_fmhost(options, requests):
    done = subprocess.run([options.fmhost, "--module", options.module],
                          input="".join(json.dumps(r) + "\n" for r in requests).encode("utf-8"),
                          capture_output=True, timeout=120)
    answers = [json.loads(line) for line in done.stdout.decode("ascii").splitlines()]
    if done.returncode != 0 or len(answers) != len(requests):
        raise RuntimeError("fmhost answered %d of %d requests (status %d): %s"
                           % (len(answers), len(requests), done.returncode, done.stderr.decode()))
    return answers


def function_heading(function):
    count = function["min"], function["max"]
    parameters = ("no parameter" if count == (0, 0) else
                  "exactly %d parameter%s" % (count[0], "" if count[0] == 1 else "s") if count[0] == count[1] else
                  "%d to %d parameters" % count)
    return "### %s\n\n%s\nTakes %s.\n" % (function["name"], fenced(function["prototype"]), parameters)


def generate(options):
    template = TEMPLATE.read_text(encoding="utf-8")
    blocks = [(m, *parse_block(m.group(1), m.group(2))) for m in BLOCK.finditer(template)]
    if not blocks:
        raise RuntimeError("the template holds no example")
    requests = [INIT, {"registered": True}]
    for _, _, block_requests in blocks:
        requests += [INIT] + block_requests
    answers = ask_fmhost(options, requests)
    registered = {f["name"]: f for f in answers[1]["functions"]}

    rendered, at = [], 2
    for match, lines, block_requests in blocks:
        block_answers = answers[at + 1:at + 1 + len(block_requests)]
        at += 1 + len(block_requests)
        if match.group(1) == "example":
            failed = [a for a in block_answers if "error" in a]
            if failed:
                raise RuntimeError("fmhost refused an example request: %s" % failed[0]["error"])
            rendered.append(render_example(block_requests, block_answers))
        else:
            rendered.append(render_protocol(lines, block_answers))

    parts, last = [], 0
    for (match, _, _), text in zip(blocks, rendered):
        parts += [template[last:match.start()], text]
        last = match.end()
    document = "".join(parts) + template[last:]

    named = FUNCTION.findall(document)
    missing = sorted(set(registered) - set(named))
    unknown = sorted(set(named) - set(registered))
    repeated = sorted({n for n in named if named.count(n) > 1})
    if missing or unknown or repeated:
        raise RuntimeError("sections: missing %s, unknown %s, repeated %s" % (missing, unknown, repeated))
    document = FUNCTION.sub(lambda m: function_heading(registered[m.group(1)]), document)
    header = ("<!-- Generated by docs/generate_functions.py from docs/functions.md.in, with the outputs of\n"
              "     a real run of the module: edit the template, then run the script. -->\n")
    return header + document, len(blocks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fmhost", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--check", action="store_true", help="compare with docs/functions.md, write nothing")
    options = parser.parse_args()
    try:
        document, examples = generate(options)
    except (RuntimeError, ValueError) as error:
        print("FAIL", error)
        print("functions: 0 passed, 1 failed")
        return 1
    if not options.check:
        OUTPUT.write_text(document, encoding="utf-8", newline="\n")
        print("wrote %s (%d examples)" % (OUTPUT, examples))
        return 0
    current = OUTPUT.read_text(encoding="utf-8") if OUTPUT.exists() else ""
    if current != document:
        diff = difflib.unified_diff(current.splitlines(), document.splitlines(), "docs/functions.md",
                                    "generated", lineterm="", n=1)
        print("\n".join(list(diff)[:80]))
        print("FAIL docs/functions.md differs from what the module gives: run docs/generate_functions.py")
        print("functions: 0 passed, 1 failed")
        return 1
    print("functions: %d passed, 0 failed" % examples)
    return 0


if __name__ == "__main__":
    sys.exit(main())
