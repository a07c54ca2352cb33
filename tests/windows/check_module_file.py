#!/usr/bin/env python3
"""Checks the Windows module file that users install.

With objdump: a PE32 file for i386, exporting FMExternCallProc and nothing
else, importing only from Windows' own DLLs and FMWrapper.dll.  From its
resource section: US English string resources with exactly the ids the host
asks for, holding the texts of the string table source.
"""

import argparse
import re
import struct
import subprocess
import sys

EXPECTED_EXPORTS = ["FMExternCallProc"]
ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "fmwrapper.dll"}
EXPECTED_STRING_IDS = {1, 102, 128, 129} | set(range(104, 123))
US_ENGLISH = 1033
STRING_TABLE_TYPE = 6


class Problems:
    def __init__(self):
        self.found = []

    def check(self, condition, message):
        if not condition:
            self.found.append(message)


def objdump_report(objdump, path):
    return subprocess.run([objdump, "-p", path], check=True, capture_output=True,
                          text=True).stdout


def exported_names(report):
    table = report.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        return []
    return re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table[1].split("\n\n", 1)[0], re.MULTILINE)


def check_objdump(report, problems):
    problems.check(re.search(r"file format pei-i386\b", report), "not a pei-i386 file")
    problems.check(re.search(r"^Magic\s+010b\s+\(PE32\)", report, re.MULTILINE), "not PE32")
    exports = exported_names(report)
    problems.check(exports == EXPECTED_EXPORTS, f"exports {exports}, expected {EXPECTED_EXPORTS}")
    imports = re.findall(r"DLL Name: (\S+)", report)
    problems.check(imports, "no import table found")
    unexpected = sorted(name for name in imports if name.lower() not in ALLOWED_IMPORTS)
    problems.check(not unexpected, f"imports from DLLs a Windows machine may lack: {unexpected}")
    problems.check("FMWrapper.dll" in imports, "does not import from FMWrapper.dll")


class PortableExecutable:
    """Just enough of the file format to walk the resource directory."""

    def __init__(self, data):
        self.data = data
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header:header + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, optional_size = struct.unpack_from("<2xH12xH", data, header + 4)
        optional = header + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x10B:
            raise ValueError("not a PE32 optional header")
        self.resource_rva = struct.unpack_from("<I", data, optional + 96 + 2 * 8)[0]
        self.sections = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i)
                         for i in range(sections)]

    def offset(self, rva):
        for virtual_size, address, raw_size, raw_offset in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_offset + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    def directory(self, relative):
        """The (id, relative offset, is a directory) entries of one resource directory."""
        start = self.offset(self.resource_rva) + relative
        named, numbered = struct.unpack_from("<12xHH", self.data, start)
        entries = []
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, start + 16 + 8 * i)
            entries.append((None if name & 0x80000000 else name, target & 0x7FFFFFFF,
                            bool(target & 0x80000000)))
        return entries

    def leaf(self, relative):
        rva, size = struct.unpack_from("<II", self.data, self.offset(self.resource_rva) + relative)
        start = self.offset(rva)
        return self.data[start:start + size]

    def strings(self):
        """{string id: (language, text)} of every string table block."""
        found = {}
        for type_id, types, _ in self.directory(0):
            if type_id != STRING_TABLE_TYPE:
                continue
            for block, languages, _ in self.directory(types):
                for language, leaf, _ in self.directory(languages):
                    for index, text in enumerate(block_strings(self.leaf(leaf))):
                        if text:
                            found[(block - 1) * 16 + index] = (language, text)
        return found


def block_strings(data):
    """The 16 strings of one block, each stored as its length in units and the units."""
    texts, position = [], 0
    for _ in range(16):
        length = struct.unpack_from("<H", data, position)[0]
        texts.append(data[position + 2:position + 2 + 2 * length].decode("utf-16-le"))
        position += 2 + 2 * length
    return texts


def table_source(path):
    entries = re.findall(r'^QHTML_STRING\((\d+), "([^"]*)"\)$', open(path, encoding="utf-8").read(),
                         re.MULTILINE)
    return {int(number): text for number, text in entries}


def check_resources(data, table, problems):
    strings = PortableExecutable(data).strings()
    problems.check(set(strings) == EXPECTED_STRING_IDS,
                   f"string ids {sorted(strings)}, expected {sorted(EXPECTED_STRING_IDS)}")
    problems.check(table, "the string table source holds no string")
    for number, text in sorted(table.items()):
        language, found = strings.get(number, (None, None))
        problems.check(found == text, f"string {number} is {found!r}, expected {text!r}")
        problems.check(found is None or language == US_ENGLISH,
                       f"string {number} has language {language}, expected {US_ENGLISH}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--strings", required=True, help="the string table source")
    parser.add_argument("module", help="Html.fmx")
    arguments = parser.parse_args()

    problems = Problems()
    check_objdump(objdump_report(arguments.objdump, arguments.module), problems)
    with open(arguments.module, "rb") as source:
        data = source.read()
    try:
        check_resources(data, table_source(arguments.strings), problems)
    except (ValueError, struct.error, UnicodeDecodeError) as error:
        problems.found.append(f"unreadable resources: {error}")
    for problem in problems.found:
        print(f"FAIL {arguments.module}: {problem}")
    if not problems.found:
        print(f"{arguments.module}: PE32 for i386, exports FMExternCallProc, "
              f"{len(EXPECTED_STRING_IDS)} US English strings")
    return 1 if problems.found else 0


if __name__ == "__main__":
    sys.exit(main())
