#!/usr/bin/env python3
"""Converts every example with the encoding flags of a page for today's
browsers (8, modern links, and 16, a standards-mode page) added to its own,
and checks each page with html5lib in strict mode and with the Nu validator.

A page passes when html5lib reports no parse error and the Nu validator no
error.  The one exception is what a page's other settings ask for that HTML
forbids and that the flags cannot change: the font element of font flag 32
and the ISO-8859-1 character set of encoding flag 1, whose messages are
allowed on those pages alone and counted.

    validate_pages.py --fmhost PATH --module PATH --examples DIR --vnu JAR [--java JAVA]

html5lib is Debian's python3-html5lib, the Nu validator npm's vnu-jar on
Debian's default-jre-headless; the test command installs them.  Without them
the check reports itself skipped (exit status 77).
"""

import argparse
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

from check_pages import report

SKIPPED = 77
TODAYS_PAGE_FLAGS = 8 | 16

# Messages that a setting other than the two flags makes unavoidable, by the
# setting that asks for them.
FONT_ELEMENT = re.compile(r"The .font. element is obsolete")
LEGACY_CHARSET = re.compile(r"iso-8859-1|windows-1252|legacy encoding|charset.* is .utf-8", re.I)


class Settings:
    """The font and encoding flags that a list of settings calls leaves in force."""

    def __init__(self, calls):
        self.font_flags = self.encoding_flags = 0
        for call in calls:
            name, args = call["call"], call.get("args", [])
            if name == "HTMLResetAll":
                self.font_flags = self.encoding_flags = 0
            elif name == "HTMLSetFontFlags" and args:
                self.font_flags = int(args[0])
            elif name == "HTMLSetEncodingFlags" and args:
                self.encoding_flags = int(args[0])

    def allowed(self, message):
        return bool((self.font_flags & 32 and FONT_ELEMENT.search(message)) or
                    (self.encoding_flags & 1 and LEGACY_CHARSET.search(message)))


def todays_page(fmhost, module, source, folder):
    """The example converted with the two flags added; its path and settings."""
    description = json.loads(source.read_text(encoding="utf-8"))
    calls = list(description.get("settings", []))
    settings = Settings(calls)
    calls.append({"call": "HTMLSetEncodingFlags", "args": [settings.encoding_flags | TODAYS_PAGE_FLAGS]})
    description["settings"] = calls
    request = folder / source.name
    request.write_text(json.dumps(description), encoding="utf-8")
    page = folder / source.with_suffix(".html").name
    subprocess.run([fmhost, "--module", module, "convert", str(request), "-o", str(page)],
                   check=True, capture_output=True, timeout=60)
    return page, Settings(calls)


def html5lib_errors(html5lib, page):
    """None in strict mode, which stops at the first parse error; then all of them."""
    try:
        html5lib.HTMLParser(strict=True).parse(page.read_bytes())
        return []
    except html5lib.html5parser.ParseError:
        parser = html5lib.HTMLParser(strict=False)
        parser.parse(page.read_bytes())
        return ["%d:%d: %s %s" % (line, column, code, data or "") for (line, column), code, data in parser.errors]


def nu_errors(java, vnu, pages):
    """The Nu validator's errors, by page."""
    done = subprocess.run([java, "-jar", vnu, "--errors-only", "--format", "json", *map(str, pages)],
                          capture_output=True, text=True, timeout=300)
    messages = json.loads(done.stderr or done.stdout)["messages"]
    found = {page.name: [] for page in pages}
    for message in messages:
        name = pathlib.Path(message.get("url", "").replace("file:", "")).name
        found.setdefault(name, []).append("%s:%s: %s" % (message.get("lastLine", "?"), message.get("firstColumn", "?"),
                                                          message["message"]))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fmhost", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--examples", required=True, type=pathlib.Path)
    parser.add_argument("--vnu", required=True, help="the Nu validator's vnu.jar")
    parser.add_argument("--java", default=shutil.which("java"))
    options = parser.parse_args()

    try:
        import html5lib
    except ImportError:
        print("validate: skipped, no html5lib (Debian's python3-html5lib) for %s" % sys.executable)
        return SKIPPED
    if not options.java or not pathlib.Path(options.vnu).is_file():
        print("validate: skipped, no java or no vnu.jar at %s" % options.vnu)
        return SKIPPED

    sources = sorted(options.examples.glob("*.json"))
    failures, allowed, passed = [], {}, 0
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        pages = [todays_page(options.fmhost, options.module, source, folder) for source in sources]
        nu = nu_errors(options.java, options.vnu, [page for page, _ in pages])
        for page, settings in pages:
            problems = ["html5lib " + error for error in html5lib_errors(html5lib, page)]
            for error in nu.get(page.name, []):
                if settings.allowed(error):
                    message = error.split(": ", 1)[1]
                    allowed[message] = allowed.get(message, 0) + 1
                else:
                    problems.append("Nu " + error)
            if problems:
                failures.append("%s: %s" % (page.name, "\n    ".join(problems[:5])))
            else:
                passed += 1
        failures += ["Nu validator on %s: %s" % (name, errors[0]) for name, errors in nu.items()
                     if name not in {page.name for page, _ in pages}]
    for message, count in sorted(allowed.items()):
        print("allowed %d times: %s" % (count, message))
    return report("validate", passed, failures, len(sources), options.examples)


if __name__ == "__main__":
    sys.exit(main())
