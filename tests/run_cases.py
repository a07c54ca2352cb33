#!/usr/bin/env python3
"""Runs the end-to-end case files through the host program.

Each case file (tests/cases/*.jsonl) holds one case a line:
    {"request": {...}, "expect": {...}, "note": "why"}
For every file a fresh fmhost is started (so the module starts with its
load-time settings and nothing registered), every request is sent in order
and one response line is read for each.  A response matches when every key of
"expect" is present with an equal JSON value; other keys are not looked at,
except "live_objects", which must be 0 unless the case expects another value.

An expected value "$accepted" stands for the interface version with which the
module answers an accepted initialisation on its platform (--accepted-version:
52 on 32-bit Windows, 53 on the 64-bit platforms).  In the response lines
written with --responses it replaces that number again, so that the lines of
builds for different platforms compare byte for byte.

Standard library only, and nothing platform-specific: the same files run
against every build of the module.
"""

import argparse
import json
import queue
import shlex
import subprocess
import sys
import tempfile
import threading

RESPONSE_TIMEOUT_SECONDS = 60
EXIT_TIMEOUT_SECONDS = 30


ACCEPTED = "$accepted"


class CaseFileError(Exception):
    pass


def with_accepted(expect, version):
    """The expectation with "$accepted" read as the platform's version."""
    if ACCEPTED not in expect.values():
        return expect
    if version is None:
        raise CaseFileError(f"a case expects {ACCEPTED}: give --accepted-version")
    return {key: version if value == ACCEPTED else value for key, value in expect.items()}


def accepted_as_placeholder(raw, expect, version):
    """The response line with the accepted version written as "$accepted",
    where the case expects it."""
    if expect.get("result") != ACCEPTED:
        return raw
    return raw.replace(b'{"result":%d,' % version, b'{"result":"%s",' % ACCEPTED.encode(), 1)


def same_json(expected, actual):
    """Equality of parsed JSON values that keeps true apart from 1 and 1.0."""
    if isinstance(expected, bool) or isinstance(actual, bool):
        return isinstance(expected, bool) and isinstance(actual, bool) and expected == actual
    if isinstance(expected, (int, float)) and isinstance(actual, (int, float)):
        return expected == actual
    if type(expected) is not type(actual):
        return False
    if isinstance(expected, list):
        return len(expected) == len(actual) and all(
            same_json(e, a) for e, a in zip(expected, actual))
    if isinstance(expected, dict):
        return expected.keys() == actual.keys() and all(
            same_json(value, actual[key]) for key, value in expected.items())
    return expected == actual


def mismatches(expect, response):
    """The keys whose expected value the response lacks, leaks included."""
    wanted = dict(expect)
    wanted.setdefault("live_objects", 0)
    return [key for key, value in wanted.items()
            if key not in response or not same_json(value, response[key])]


def read_cases(path):
    cases = []
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, start=1):
            if not line.strip():
                continue
            try:
                case = json.loads(line)
            except ValueError as error:
                raise CaseFileError(f"{path}:{number}: not JSON: {error}")
            if not isinstance(case, dict) or not isinstance(case.get("request"), dict) \
                    or not isinstance(case.get("expect"), dict):
                raise CaseFileError(f"{path}:{number}: a case needs a request and an expect object")
            unknown = set(case) - {"request", "expect", "note"}
            if unknown:
                raise CaseFileError(f"{path}:{number}: unknown keys {sorted(unknown)}")
            cases.append((number, case))
    if not cases:
        raise CaseFileError(f"{path}: holds no case")
    return cases


def show(value):
    return json.dumps(value, ensure_ascii=True)


class Host:
    """One fmhost process, read line by line on a thread so that a hang ends."""

    def __init__(self, command, stderr):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=stderr)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def ask(self, request):
        """Sends one request; answers the raw response line, or None when none came."""
        line = json.dumps(request, ensure_ascii=True, separators=(",", ":")) + "\n"
        try:
            self.process.stdin.write(line.encode("ascii"))
            self.process.stdin.flush()
        except OSError:
            return None
        try:
            return self.lines.get(timeout=RESPONSE_TIMEOUT_SECONDS)
        except queue.Empty:
            return None

    def finish(self):
        """Closes the input and answers the exit status (None when it did not stop)."""
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            return self.process.wait(timeout=EXIT_TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


class Run:
    def __init__(self, command, responses, accepted_version):
        self.command = command
        self.responses = responses
        self.accepted_version = accepted_version
        self.passed = 0
        self.failed = 0

    def fail(self, where, text):
        self.failed += 1
        print(f"FAIL {where}\n{text}\n", flush=True)

    def run_file(self, path):
        try:
            cases = read_cases(path)
        except (OSError, CaseFileError) as error:
            self.fail(path, str(error))
            return
        with tempfile.TemporaryFile() as stderr:
            try:
                host = Host(self.command, stderr)
            except OSError as error:
                self.fail(path, f"  cannot start {self.command[0]}: {error}")
                return
            stopped = False
            for number, case in cases:
                where = f"{path}:{number}"
                details = (f"  note:     {case.get('note', '')}\n"
                           f"  request:  {show(case['request'])}\n"
                           f"  expected: {show(case['expect'])}\n")
                if stopped:
                    self.fail(where, details + "  actual:   (not sent: fmhost stopped answering)")
                    continue
                raw = host.ask(case["request"])
                if raw is None:
                    stopped = True
                    self.fail(where, details + "  actual:   (no response line)")
                    continue
                try:
                    expect = with_accepted(case["expect"], self.accepted_version)
                except CaseFileError as error:
                    self.fail(where, str(error))
                    continue
                if self.responses is not None:
                    self.responses.write(accepted_as_placeholder(raw, case["expect"], self.accepted_version))
                try:
                    response = json.loads(raw.decode("utf-8"))
                    if not isinstance(response, dict):
                        raise ValueError("not an object")
                except ValueError as error:
                    self.fail(where, details + f"  actual:   {raw!r} (unreadable: {error})")
                    continue
                wrong = mismatches(expect, response)
                if wrong:
                    self.fail(where, details + f"  actual:   {show(response)}\n"
                                               f"  differs:  {', '.join(wrong)}")
                else:
                    self.passed += 1
            status = host.finish()
            if status != 0:
                stderr.seek(0)
                errors = stderr.read().decode("utf-8", "replace").strip()
                self.fail(path, f"  fmhost ended with status {status}"
                                + (f"\n  stderr: {errors}" if errors else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fmhost", required=True, help="the host program")
    parser.add_argument("--module", help="the module for fmhost to load")
    parser.add_argument("--launcher", default="",
                        help="command that runs fmhost, e.g. an emulator (split like a shell)")
    parser.add_argument("--accepted-version", type=int,
                        help="the version the module answers an accepted initialisation with")
    parser.add_argument("--responses", metavar="OUT",
                        help="write the raw response lines of all files to OUT")
    parser.add_argument("case_files", nargs="+", metavar="CASEFILE")
    arguments = parser.parse_args()

    command = shlex.split(arguments.launcher) + [arguments.fmhost]
    if arguments.module:
        command += ["--module", arguments.module]

    responses = open(arguments.responses, "wb") if arguments.responses else None
    run = Run(command, responses, arguments.accepted_version)
    try:
        for path in arguments.case_files:
            run.run_file(path)
    finally:
        if responses is not None:
            responses.close()
    print(f"{run.passed} passed, {run.failed} failed")
    return 0 if run.failed == 0 and run.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
