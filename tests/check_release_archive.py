#!/usr/bin/env python3
"""Checks a release archive that users download.

It holds exactly the module, the install notes, the function reference and
the licence, at its top level; its module is byte for byte the file of the
build, the one the tests loaded, and its documents are those the build made
from the sources.  Windows' releases are zip files, Linux's .tar.gz files.
"""

import argparse
import os
import sys
import tarfile
import zipfile


def members_of(path):
    """{name: bytes} of the files in the archive."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            if archive.testzip() is not None:
                raise ValueError(f"a damaged member: {archive.testzip()}")
            return {info.filename: archive.read(info) for info in archive.infolist() if not info.is_dir()}
    with tarfile.open(path, "r:gz") as archive:
        found = {}
        for info in archive.getmembers():
            if info.isfile():
                found[os.path.normpath(info.name)] = archive.extractfile(info).read()
            elif not info.isdir():
                raise ValueError(f"{info.name} is neither a file nor a folder")
        return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--module", required=True, help="the module of the build")
    parser.add_argument("--install", required=True, help="the install notes the build made")
    parser.add_argument("--functions", required=True, help="the function reference's source")
    parser.add_argument("--license", required=True, help="the licence's source")
    parser.add_argument("--install-mentions", action="append", default=[],
                        help="a text the install notes must hold")
    parser.add_argument("archive", help="Html-<version>-<platform>.zip or .tar.gz")
    arguments = parser.parse_args()

    sources = {os.path.basename(arguments.module): arguments.module, "INSTALL.txt": arguments.install,
               "LICENSE": arguments.license, "functions.md": arguments.functions}
    expected = sorted(sources)
    problems = []
    try:
        members = members_of(arguments.archive)
    except (OSError, ValueError, zipfile.BadZipFile, tarfile.TarError) as error:
        print(f"FAIL {arguments.archive}: {error}")
        return 1
    if sorted(members) != expected:
        problems.append(f"holds {sorted(members)}, expected {expected}")
    for member, source in sources.items():
        with open(source, "rb") as original:
            if member in members and members[member] != original.read():
                problems.append(f"its {member} differs from {source}")
    notes = members.get("INSTALL.txt", b"").decode("utf-8", "replace")
    for text in [os.path.basename(arguments.module), *arguments.install_mentions]:
        if text not in notes:
            problems.append(f"its INSTALL.txt does not say {text!r}")
    for problem in problems:
        print(f"FAIL {arguments.archive}: {problem}")
    if not problems:
        print(f"{arguments.archive}: {', '.join(expected)}; the module is the tested file")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
