#!/usr/bin/env python3
"""Checks the release archive that users download.

It holds exactly the module, the install instructions, the function reference
and the licence, at its top level; its Html.fmx is byte for byte the file of
the build, the one the tests under Wine loaded, and its documents are those of
the sources.
"""

import argparse
import sys
import zipfile

EXPECTED_MEMBERS = ["Html.fmx", "INSTALL.txt", "LICENSE", "functions.md"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--module", required=True, help="the Html.fmx of the build")
    parser.add_argument("--install", required=True, help="the install instructions' source")
    parser.add_argument("--functions", required=True, help="the function reference's source")
    parser.add_argument("--license", required=True, help="the licence's source")
    parser.add_argument("archive", help="Html-<version>-win32.zip")
    arguments = parser.parse_args()

    problems = []
    try:
        archive = zipfile.ZipFile(arguments.archive)
    except (OSError, zipfile.BadZipFile) as error:
        print(f"FAIL {arguments.archive}: {error}")
        return 1
    with archive:
        members = sorted(info.filename for info in archive.infolist() if not info.is_dir())
        if members != EXPECTED_MEMBERS:
            problems.append(f"holds {members}, expected {EXPECTED_MEMBERS}")
        sources = {"Html.fmx": arguments.module, "INSTALL.txt": arguments.install,
                   "LICENSE": arguments.license, "functions.md": arguments.functions}
        for member, source in sources.items():
            if member not in members:
                continue
            with open(source, "rb") as original:
                if archive.read(member) != original.read():
                    problems.append(f"its {member} differs from {source}")
        if archive.testzip() is not None:
            problems.append(f"a damaged member: {archive.testzip()}")
    for problem in problems:
        print(f"FAIL {arguments.archive}: {problem}")
    if not problems:
        print(f"{arguments.archive}: {', '.join(EXPECTED_MEMBERS)}; Html.fmx is the tested file")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
