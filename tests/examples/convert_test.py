#!/usr/bin/env python3
"""Tests of `fmhost convert`: the page it writes, its errors, its usage line.

Run as: convert_test.py --fmhost PATH --module PATH
"""

import argparse
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

FMHOST = MODULE = None

PLAIN = {"title": "T", "text": {"runs": [{"text": "x"}]}}

# (what is wrong, the input's bytes, what the message must hold)
INPUT_ERRORS = [
    ("syntax error, with its line and column",
     b'{\n  "title": "x",\n  "text": {"runs": [tru]}}', ":3:24: syntax error"),
    ("the column counts characters, not bytes",
     '{\n  "title": "Grüße" x}'.encode("utf-8"), ":2:20: syntax error"),
    ("malformed UTF-8 inside a string",
     b'{"title": "a\xff"}', ":1:13: syntax error"),
    ("an empty file", b"", ":1:1: syntax error"),
    ("not an object", b"[]", "the input must be a JSON object"),
    ("no title", b'{"text": {"runs": []}}', "title is missing"),
    ("a title that is no text", b'{"title": 3, "text": {"runs": []}}', "title must be a string"),
    ("a language that is no text", b'{"title": "", "language": null, "text": {"runs": []}}',
     "language must be a string"),
    ("a misspelt field", b'{"title": "", "setings": [], "text": {"runs": []}}', 'unknown field "setings"'),
    ("no text", b'{"title": ""}', "text is missing"),
    ("a text that is not styled", b'{"title": "", "text": "plain"}', "text must be a styled text"),
    ("a bad colour, by its path", b'{"title": "", "text": {"runs": [{}, {"color": "red"}]}}',
     'text.runs[1].color must be "#RRGGBB"'),
    ("a unit out of range, by its path", b'{"title": "", "text": {"runs": [{"units": [65, 66, 65536]}]}}',
     "text.runs[0].units[2] must be an integer from 0 to 65535"),
    ("settings that are no list", b'{"title": "", "settings": {}, "text": {"runs": []}}',
     "settings must be a list of call requests"),
    ("a setting that is no call",
     b'{"title": "", "settings": [{"call": "HTMLResetAll"}, {"message": "init"}], "text": {"runs": []}}',
     "settings[1] must be a call request"),
    ("a setting naming no function", b'{"title": "", "settings": [{"call": "HTMLSetBold"}], "text": {"runs": []}}',
     'settings[0]: no function is registered as "HTMLSetBold"'),
    ("a setting with a bad argument",
     b'{"title": "", "settings": [{"call": "HTMLSetBoldTag", "args": [[1]]}], "text": {"runs": []}}',
     "settings[0]: args[0] must be a string"),
    ("a setting whose call fails",
     b'{"title": "", "settings": [{"call": "HTMLSetBoldTag", "args": ["b"], "fail": {"call": 1}}],'
     b' "text": {"runs": []}}', "settings[0]: \"HTMLSetBoldTag\" failed"),
]


def run_fmhost(*arguments, **options):
    return subprocess.run([FMHOST, "--module", MODULE, *arguments], capture_output=True, timeout=60, **options)


def json_lines(requests):
    """The responses of fmhost's JSON Lines mode to the requests."""
    done = run_fmhost(input="".join(json.dumps(r) + "\n" for r in requests).encode("utf-8"))
    return [json.loads(line) for line in done.stdout.decode("ascii").splitlines()]


class ConvertTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.folder = pathlib.Path(self.scratch.name)

    def tearDown(self):
        self.scratch.cleanup()

    def write_input(self, content, name="in.json"):
        path = self.folder / name
        path.write_bytes(content if isinstance(content, bytes) else json.dumps(content).encode("utf-8"))
        return path

    def convert(self, content, *extra):
        source = self.write_input(content)
        return run_fmhost("convert", str(source), "-o", str(self.folder / "out.html"), *extra)

    def page(self, content):
        done = self.convert(content)
        self.assertEqual(done.returncode, 0, done.stderr)
        return (self.folder / "out.html").read_bytes()

    def test_errors_say_where_and_write_nothing(self):
        for what, content, message in INPUT_ERRORS:
            with self.subTest(what):
                done = self.convert(content)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr.decode("utf-8"))
                self.assertEqual(done.stdout, b"")
                self.assertEqual(list(self.folder.iterdir()), [self.folder / "in.json"])

    def test_an_error_leaves_an_older_page_as_it_was(self):
        (self.folder / "out.html").write_bytes(b"older page")
        done = self.convert({"title": "", "text": {"runs": [{"size": -1}]}})
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"text.runs[0].size", done.stderr)
        self.assertEqual((self.folder / "out.html").read_bytes(), b"older page")

    def test_missing_input_file(self):
        done = run_fmhost("convert", str(self.folder / "absent.json"))
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"absent.json: cannot read it", done.stderr)

    def test_page_is_header_text_and_footer_of_the_same_calls(self):
        settings = [{"call": "HTMLSetBoldTag", "args": ["b"]}, {"call": "HTMLSetBoldTag", "args": ["em"]},
                    {"call": "HTMLSetFontFlags", "args": [1]}]
        text = {"runs": [{"text": "Crème "}, {"text": "brûlée", "face": 256, "color": "#aa0000"},
                         {"text": " 😀\r\rwww.example.org"}]}
        answers = json_lines([{"message": "init"}] + settings + [
            {"call": "HTMLHeader", "args": ["Menu", "fr"]}, {"call": "HTMLEncode", "args": [text]},
            {"call": "HTMLFooter"}])
        expected = "".join(answer["result"] for answer in answers[-3:]).encode("utf-8")
        page = self.page({"title": "Menu", "language": "fr", "settings": settings, "text": text})
        self.assertEqual(page, expected)
        self.assertIn(b"<em>br\xc3\xbbl\xc3\xa9e</em>", page)

    def test_without_language_the_header_gets_one_parameter(self):
        page = self.page(PLAIN)
        self.assertTrue(page.startswith(b"<html>\r<head>"), page[:40])

    def test_character_sets(self):
        styled = {"runs": [{"text": "é€😀<b>"}, {"units": [0xD83D]}]}
        cases = [
            ("UTF-8 keeps characters, a lone surrogate becomes a reference", [],
             b"charset=utf-8", "é€😀&lt;b&gt;".encode("utf-8") + b"&#55357;"),
            ("ISO-8859-1 with entities from the module", [1],
             b"charset=iso-8859-1", b"&eacute;&#8364;&#128512;&lt;b&gt;&#55357;"),
            ("ISO-8859-1 without escaping: the writer makes the references", [3],
             b"charset=iso-8859-1", b"\xe9&#8364;&#128512;<b>&#55357;"),
            ("a standards-mode ISO-8859-1 page without escaping: its meta charset read too", [19],
             b'<meta charset="iso-8859-1">', b"\xe9&#8364;&#128512;<b>&#65533;"),
        ]
        for what, flags, charset, body in cases:
            with self.subTest(what):
                settings = [{"call": "HTMLSetEncodingFlags", "args": flags}] if flags else []
                page = self.page({"title": "", "settings": settings, "text": styled})
                self.assertIn(charset, page)
                self.assertIn(body, page)

    def test_output_path(self):
        source = self.write_input(PLAIN, "letter.json")
        done = run_fmhost("convert", str(source))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode().strip(), str(self.folder / "letter.html"))
        self.assertTrue((self.folder / "letter.html").exists())
        nested = self.folder / "new" / "folder" / "page.html"
        done = run_fmhost("convert", str(source), "-o", str(nested))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode().strip(), str(nested))
        self.assertEqual(nested.read_bytes(), (self.folder / "letter.html").read_bytes())
        self.assertEqual(sorted(p.name for p in nested.parent.iterdir()), ["page.html"])

    def test_wrong_arguments_get_one_usage_line(self):
        for arguments in (["convert"], ["--bogus"], ["convert", "a.json", "b.json"], ["convert", "a.json", "-o"],
                          ["convert", "-x", "a.json"], ["--module"]):
            with self.subTest(" ".join(arguments)):
                done = subprocess.run([FMHOST, *arguments], capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                lines = done.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("usage: fmhost"), lines)

    def test_help_lists_the_modes(self):
        done = subprocess.run([FMHOST, "--help"], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"JSON Lines", done.stdout)
        self.assertIn(b"convert INPUT.json [-o OUT.html]", done.stdout)
        self.assertIn(b"--help", done.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--fmhost", required=True)
    parser.add_argument("--module", required=True)
    options, rest = parser.parse_known_args()
    FMHOST, MODULE = options.fmhost, options.module
    unittest.main(argv=[sys.argv[0]] + rest)
