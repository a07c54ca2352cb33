#!/usr/bin/env python3
"""Opens the example pages and a few hundred generated styled texts in headless
Chromium and checks the rendered DOM against the styled texts.

For every paragraph: its DOM text equals the styled text's paragraph (a CR as
a line feed, paragraph separators as paragraph boundaries), its rendered text
(innerText) shows the same lines, and every unit of a bold run lies inside the
bold element.  Every link's href equals its address, with "http://" before a
"www." address and, with modern links (encoding flag 8), "mailto:" before an
e-mail address, and every address planted in a generated text is one link.
A page made with encoding flag 16 must render in standards mode.

The browser is --browser, else $QHTML_BROWSER, else chromium on PATH; the
test command installs Debian's chromium when it is missing.  Without a
browser the check reports itself skipped (exit status 77).

    browser_check.py --fmhost PATH --module PATH --examples DIR
    browser_check.py --screenshot PAGE.html OUT.png [--size 900x640]
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import styled_texts  # noqa: E402

SKIPPED = 77
BROWSER_TIMEOUT_SECONDS = 180
BROWSER_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync"]
PROBE = (pathlib.Path(__file__).resolve().parent / "probe.js").read_text(encoding="utf-8")

# Settings under which the generated texts are converted, one page each.
PROFILES = [
    ("defaults", []),
    ("single CR paragraphs, font elements, bold as b",
     [{"call": "HTMLSetParagraphFormat", "args": [1]}, {"call": "HTMLSetFontFlags", "args": [32]},
      {"call": "HTMLSetBoldTag", "args": ["b"]}]),
    ("no paragraphs, ISO-8859-1 with references, black by default",
     [{"call": "HTMLSetParagraphFormat", "args": [0]}, {"call": "HTMLSetEncodingFlags", "args": [1]},
      {"call": "HTMLSetFontFlags", "args": [1]}]),
    ("control-only pieces skipped, bold tag with attributes",
     [{"call": "HTMLSetFontFlags", "args": [2 | 4]},
      {"call": "HTMLSetBoldTag", "args": ["b class=\"strong\" data-x='1'"]}]),
    ("single CR paragraphs, references, nothing but face tags",
     [{"call": "HTMLSetParagraphFormat", "args": [1]}, {"call": "HTMLSetEncodingFlags", "args": [1]},
      {"call": "HTMLSetFontFlags", "args": [4 | 8 | 16 | 32]}]),
    ("modern links", [{"call": "HTMLSetEncodingFlags", "args": [8]}]),
    ("a standards-mode page with modern links", [{"call": "HTMLSetEncodingFlags", "args": [8 | 16]}]),
    ("a standards-mode ISO-8859-1 page with references, font elements",
     [{"call": "HTMLSetEncodingFlags", "args": [1 | 16]}, {"call": "HTMLSetFontFlags", "args": [32]}]),
]
MODERN_LINKS = 8
STANDARDS_MODE = 16


def find_browser(choice):
    for candidate in (choice, os.environ.get("QHTML_BROWSER")):
        if candidate:
            return shutil.which(candidate) or (candidate if os.path.exists(candidate) else None)
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    return None


def browser_command(browser, profile_dir):
    command = [browser, *BROWSER_FLAGS, "--user-data-dir=" + profile_dir]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return command


def dump_dom(browser, page):
    with tempfile.TemporaryDirectory() as profile_dir:
        done = subprocess.run(browser_command(browser, profile_dir) + ["--dump-dom", page.as_uri()],
                              capture_output=True, timeout=BROWSER_TIMEOUT_SECONDS)
    match = re.search(rb'<script type="application/json" id="probe-result">(.*?)</script>', done.stdout, re.S)
    if not match:
        raise RuntimeError("%s: the browser gave no probe result (status %d): %s"
                           % (page.name, done.returncode, done.stderr.decode(errors="replace")[-500:]))
    return json.loads(match.group(1).decode("utf-8"))


def screenshot(browser, page, target, size):
    with tempfile.TemporaryDirectory() as profile_dir:
        subprocess.run(browser_command(browser, profile_dir) +
                       ["--hide-scrollbars", "--window-size=" + size.replace("x", ","),
                        "--screenshot=" + str(pathlib.Path(target).resolve()), pathlib.Path(page).resolve().as_uri()],
                       capture_output=True, timeout=BROWSER_TIMEOUT_SECONDS, check=True)


class Expectations:
    """What the settings calls leave in force, as far as the check needs it."""

    def __init__(self, settings):
        self.paragraph_format, self.bold_tag, self.skip_control_only = 2, "strong", False
        self.no_escaping = self.modern_links = self.standards_mode = False
        for request in settings:
            name, args = request["call"], request.get("args", [])
            if name == "HTMLResetAll":
                self.__init__([])
            elif name == "HTMLResetTags":
                self.bold_tag = "strong"
            elif not args:
                continue  # too few parameters: the function does nothing
            elif name == "HTMLSetParagraphFormat" and int(args[0]) in (0, 1, 2):
                self.paragraph_format = int(args[0])
            elif name == "HTMLSetBoldTag":
                self.bold_tag = str(args[0]).split(" ")[0]
            elif name == "HTMLSetFontFlags":
                self.skip_control_only = bool(int(args[0]) & 2)
            elif name == "HTMLSetEncodingFlags":
                flags = int(args[0])
                self.no_escaping = bool(flags & 2)
                self.modern_links = bool(flags & MODERN_LINKS)
                self.standards_mode = bool(flags & STANDARDS_MODE)

    def probe_config(self, selector=None):
        return {"paragraphFormat": self.paragraph_format, "boldTag": self.bold_tag, "selector": selector}


def with_probe(page_bytes, config):
    script = ("<script>window.probeConfig = %s;\n%s</script>"
              % (json.dumps(config).replace("<", "\\u003c"), PROBE)).encode("ascii")
    at = page_bytes.rfind(b"</body>")
    if at < 0:
        raise RuntimeError("the page has no </body>")
    return page_bytes[:at] + script + page_bytes[at:]


def fmhost_answers(options, requests):
    done = subprocess.run([options.fmhost, "--module", options.module],
                          input="".join(json.dumps(r) + "\n" for r in requests).encode("utf-8"),
                          capture_output=True, timeout=300, check=True)
    answers = [json.loads(line) for line in done.stdout.decode("ascii").splitlines()]
    if len(answers) != len(requests) or any("error" in a or a.get("rc", 0) != 0 for a in answers):
        raise RuntimeError("fmhost refused a request: %s" % next(
            (a for a in answers if "error" in a or a.get("rc", 0)), answers[-1:]))
    return answers


def page_bytes(page_text):
    head = page_text[:page_text.find("</head>")]
    latin1 = "charset=iso-8859-1" in head or 'charset="iso-8859-1"' in head
    return page_text.encode("latin-1" if latin1 else "utf-8", errors="xmlcharrefreplace")


def generated_page(options, folder, index, profile, count):
    name, settings = profile
    rng = random.Random("%s/%d" % (options.seed, index))
    expect = Expectations(settings)
    texts = [styled_texts.generate(rng, expect.modern_links, expect.standards_mode) for _ in range(count)]
    requests = [{"message": "init"}, *settings, {"call": "HTMLHeader", "args": ["Generated: " + name]}]
    requests += [{"call": "HTMLEncode", "args": [{"runs": runs}]} for runs, _ in texts]
    requests.append({"call": "HTMLFooter"})
    answers = fmhost_answers(options, requests)
    fragments = [answer["result"] for answer in answers[len(settings) + 2:-1]]
    body = "".join('<div class="case" id="case-%d">%s</div>\r' % (i, f) for i, f in enumerate(fragments))
    page = answers[len(settings) + 1]["result"] + body + answers[-1]["result"]
    path = folder / ("generated-%d.html" % index)
    path.write_bytes(with_probe(page_bytes(page), expect.probe_config("div.case")))
    cases = [("%s, text %d" % (name, i), runs, links) for i, (runs, links) in enumerate(texts)]
    return path, expect, cases, 1


def example_page(folder, source):
    description = json.loads(source.read_text(encoding="utf-8"))
    expect = Expectations(description.get("settings", []))
    path = folder / source.with_suffix(".html").name
    path.write_bytes(with_probe(source.with_suffix(".html").read_bytes(), expect.probe_config()))
    case = ("example " + source.stem, description["text"]["runs"], None)
    return path, expect, [case], description


def href_for(address, modern_links):
    if address.startswith("www."):
        return "http://" + address
    if modern_links and "@" in address and not address.startswith("mailto:"):
        return "mailto:" + address
    return address


def check_container(found, runs, links, expect, framing):
    """The problems of one container of the page (empty when it is right)."""
    problems = []
    blocks = styled_texts.expected_blocks(runs, expect.paragraph_format, expect.skip_control_only,
                                          expect.standards_mode)
    paragraphs = found["paragraphs"]
    if len(paragraphs) != len(blocks):
        return ["%d paragraphs, expected %d: %r" % (len(paragraphs), len(blocks), [p["text"] for p in paragraphs])]
    for number, (paragraph, (text, bold)) in enumerate(zip(paragraphs, blocks)):
        dom_text, dom_bold = paragraph["text"], paragraph["bold"]
        if expect.paragraph_format == 0:
            lead, tail = framing
            dom_text, dom_bold = dom_text[lead:len(dom_text) - tail], dom_bold[lead:len(dom_bold) - tail]
        if not expect.no_escaping and dom_text != text:
            problems.append("paragraph %d holds %r, expected %r" % (number, dom_text, text))
            continue
        wrong = [i for i, (want, got) in enumerate(zip(bold, dom_bold)) if want != "?" and want != got]
        if wrong:
            problems.append("paragraph %d: unit %d of %r is %s, expected %s" % (
                number, wrong[0], text, "bold" if dom_bold[wrong[0]] == "1" else "not bold",
                "bold" if bold[wrong[0]] == "1" else "not bold"))
        shown, wanted = styled_texts.visible_lines(paragraph["visible"]), styled_texts.visible_lines(text)
        if not expect.no_escaping and shown != wanted:
            problems.append("paragraph %d shows %r, expected %r" % (number, shown, wanted))
    for link in found["links"]:
        if link["href"] != href_for(link["text"], expect.modern_links):
            problems.append("link %r has href %r" % (link["text"], link["href"]))
    if links is not None and [link["text"] for link in found["links"]] != links:
        problems.append("links %r, expected %r" % ([link["text"] for link in found["links"]], links))
    return problems


def whitespace_collapsed(text):
    return " ".join(word for word in re.split(r"[ \t\n\r\f]+", text) if word)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fmhost")
    parser.add_argument("--module")
    parser.add_argument("--examples", type=pathlib.Path)
    parser.add_argument("--browser", help="the browser's executable (default: $QHTML_BROWSER, then chromium)")
    parser.add_argument("--texts", type=int, default=300, help="generated texts, spread over the profiles")
    parser.add_argument("--seed", default="designers")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--screenshot", nargs=2, metavar=("PAGE", "OUT"), help="only take a screenshot")
    parser.add_argument("--size", default="900x640", help="window size of the screenshot")
    options = parser.parse_args()

    browser = find_browser(options.browser)
    if not browser:
        print("browser: skipped, no chromium on PATH and no --browser or $QHTML_BROWSER")
        return SKIPPED
    if options.screenshot:
        screenshot(browser, options.screenshot[0], options.screenshot[1], options.size)
        print(options.screenshot[1])
        return 0
    if not (options.fmhost and options.module and options.examples):
        parser.error("--fmhost, --module and --examples are needed for the check")

    failures, passed = [], 0
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        per_profile = max(1, options.texts // len(PROFILES))
        pages = [generated_page(options, folder, i, profile, per_profile) for i, profile in enumerate(PROFILES)]
        examples = sorted(options.examples.glob("*.json"))
        pages += [example_page(folder, source) for source in examples]
        if not examples:
            failures.append("no examples found in %s" % options.examples)
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            results = list(pool.map(lambda page: dump_dom(browser, page[0]), pages))
        for (path, expect, cases, extra), result in zip(pages, results):
            if len(result["containers"]) != len(cases):
                failures.append("%s: %d containers for %d texts" % (path.name, len(result["containers"]), len(cases)))
                continue
            # Outside paragraphs the DOM text also holds the page's own line ends: the CR
            # after each fragment, and on a whole page the CR after <body> (the probe runs
            # before the parser reaches the footer).
            framing = (0, 1) if extra == 1 else (1, 1)
            wanted_mode = "CSS1Compat" if expect.standards_mode else "BackCompat"
            if result["compatMode"] != wanted_mode:
                failures.append("%s: rendered in %s, expected %s" % (path.name, result["compatMode"], wanted_mode))
            for (name, runs, links), found in zip(cases, result["containers"]):
                problems = check_container(found, runs, links, expect, framing)
                if extra != 1:
                    title = whitespace_collapsed(extra["title"])
                    if result["title"] != title:
                        problems.append("title %r, expected %r" % (result["title"], title))
                if problems:
                    failures.append("%s: %s\n    runs: %s" % (name, "\n    ".join(problems[:3]), json.dumps(runs)))
                else:
                    passed += 1
    for failure in failures[:20]:
        print("FAIL", failure)
    if len(failures) > 20:
        print("... and %d more" % (len(failures) - 20))
    print("browser: %d passed, %d failed" % (passed, len(failures)))
    return 1 if failures or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
