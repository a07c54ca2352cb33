#!/usr/bin/env python3
"""Checks the Windows module file that users install.

With objdump: a PE32 file for i386, exporting FMExternCallProc and nothing
else, importing only from Windows' own DLLs and FMWrapper.dll, the host
library's functions by their plain names.  From its machine code: the host
calls FMExternCallProc as a plain C function, which leaves its argument to the
caller (a plain ret), and the registered functions as stdcall, which remove
their 16 bytes of arguments themselves (ret $0x10); the handlers are found
through the registration table in the file's data.  And no aligned SSE access
is left where the 4-byte stack alignment of 32-bit Windows would make it fault.  From its resources: US
English string resources with exactly the ids the host asks for, holding the
texts of the string table source, and the version resource.  And it ships
without debug information, naming its debug file, and without the compiler's
lookup of a shared libgcc that another plug-in may have loaded.
"""

import argparse
import bisect
import os
import re
import struct
import subprocess
import sys
import zlib

EXPECTED_EXPORTS = ["FMExternCallProc"]
ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "fmwrapper.dll"}
# The strings the host asks for: the options, the plug-in's name and
# description, and each function's prototype at 102 + its id.
FIXED_STRING_IDS = {1, 128, 129}
PROTOTYPE_BASE = 102
US_ENGLISH = 1033
STRING_TABLE_TYPE = 6
VERSION_TYPE = 16
EXPECTED_VERSION = (1, 33, 0, 0)
EXPECTED_VERSION_STRINGS = {"ProductName": "Quorvel HTML", "FileVersion": "1.33", "ProductVersion": "1.33"}
HOST_LIBRARY = "fmwrapper.dll"
ENTRY_RETURN = "ret"


class Platform:
    """What differs between the 32-bit and the 64-bit file."""

    def __init__(self, machine):
        self.wide = machine == "x86-64"
        self.format = "pei-x86-64" if self.wide else "pei-i386"
        self.magic = "020b (PE32+)" if self.wide else "010b (PE32)"
        self.optional_magic = 0x20B if self.wide else 0x10B
        # Where the data directories start in the optional header.
        self.directories_at = 112 if self.wide else 96
        # What the compiler's own start file looks for to register the unwind tables there.
        self.shared_runtime = b"libgcc_s_seh-1.dll" if self.wide else b"libgcc_s_dw2-1.dll"
        # On 32-bit Windows the host calls the registered functions as stdcall;
        # 64-bit Windows has one convention.
        self.handler_return = "ret" if self.wide else "ret $0x10"
        # A registration entry: id, minimum and maximum as 16-bit numbers,
        # padding, then the handler's address.
        self.entry_size = 16 if self.wide else 12
        self.address_format = "<Q" if self.wide else "<I"
        # Only 32-bit Windows hands a module a stack aligned to less than 16 bytes.
        self.stack_alignment_promised = self.wide


class Problems:
    def __init__(self):
        self.found = []

    def check(self, condition, message):
        if not condition:
            self.found.append(message)


def objdump(objdump_program, options, path):
    return subprocess.run([objdump_program, *options, path], check=True, capture_output=True,
                          text=True).stdout


def exported_names(report):
    table = report.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        return []
    return re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$", table[1].split("\n\n", 1)[0], re.MULTILINE)


def check_objdump(report, platform, problems):
    problems.check(re.search(rf"file format {platform.format}\b", report), f"not a {platform.format} file")
    number, name = platform.magic.split()
    problems.check(re.search(rf"^Magic\s+{number}\s+{re.escape(name)}", report, re.MULTILINE),
                   f"not {platform.magic}")
    exports = exported_names(report)
    problems.check(exports == EXPECTED_EXPORTS, f"exports {exports}, expected {EXPECTED_EXPORTS}")
    imports = re.findall(r"DLL Name: (\S+)", report)
    problems.check(imports, "no import table found")
    unexpected = sorted(name for name in imports if name.lower() not in ALLOWED_IMPORTS)
    problems.check(not unexpected, f"imports from DLLs a Windows machine may lack: {unexpected}")
    problems.check("FMWrapper.dll" in imports, "does not import from FMWrapper.dll")


def imported_names(report):
    """{DLL name in lower case: [imported names]} from the import tables."""
    found = {}
    for block in re.split(r"\n\s*DLL Name: ", report)[1:]:
        dll, _, rest = block.partition("\n")
        names = re.findall(r"^\s*[0-9a-f]+\s+\d+\s+(\S+)", rest.split("\n\n", 1)[0], re.MULTILINE)
        found.setdefault(dll.strip().lower(), []).extend(names)
    return found


def definition_names(path):
    text = open(path, encoding="utf-8").read().split("EXPORTS", 1)[1]
    return set(re.findall(r"^\s+(\w+)\s*$", text, re.MULTILINE))


# The host library exports plain C functions under their plain names: an
# import decorated as stdcall (name@bytes) or with a leading underscore would
# find nothing in the real host's library.
def check_host_imports(report, host_names, problems):
    imports = imported_names(report).get(HOST_LIBRARY, [])
    problems.check(imports, "no function imported from FMWrapper.dll")
    decorated = [name for name in imports if not re.fullmatch(r"FM_[A-Za-z0-9]+(_[A-Za-z0-9]+)*", name)]
    problems.check(not decorated, f"FMWrapper.dll imports not under their plain names: {decorated}")
    unknown = sorted(set(imports) - host_names)
    problems.check(not unknown, f"FMWrapper.dll imports the host library does not export: {unknown}")


def export_address(report):
    """The address of the one exported function."""
    base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", report, re.MULTILINE).group(1), 16)
    rva = re.search(r"^\s*\[\s*0\]\s+\+base\[\s*\d+\]\s+([0-9a-f]+)\s+Export RVA", report,
                    re.MULTILINE)
    return base + int(rva.group(1), 16) if rva else None


def instructions(disassembly):
    """{address: instruction} and the addresses in order, from objdump -d --no-show-raw-insn."""
    code = {}
    for address, instruction in re.findall(r"^\s*([0-9a-f]+):\t(.*)$", disassembly, re.MULTILINE):
        code[int(address, 16)] = " ".join(instruction.split())
    return code, sorted(code)


def first_return(code, addresses, start):
    """The first return instruction at or after start, in address order."""
    for address in addresses[bisect.bisect_left(addresses, start):]:
        if re.fullmatch(r"ret[lwq]?( \$0x[0-9a-f]+)?", code[address]):
            return code[address]
        if code[address].startswith("(bad)"):
            break
    return None


def registration_source(path):
    """[(id, minimum, maximum, handler name)] of the table of functions' source."""
    text = open(path, encoding="utf-8").read()
    return [(int(i), int(low), int(high), name)
            for i, low, high, name in re.findall(r"^QHTML_FUNCTION\((\d+), (\d+), (\d+), (\w+)\)$", text, re.M)]


def registered_handlers(image, entries, platform):
    """{handler name: address}, read from the one place in the file's data
    where the registration table's ids and parameter counts follow each other."""
    padding = b"(?s:.)" * (platform.entry_size - 6)
    pattern = b"".join(re.escape(struct.pack("<hhh", i, low, high)) + padding for i, low, high, _ in entries)
    places = [match.start() for match in re.finditer(pattern, image.data)]
    if len(places) != 1:
        raise ValueError(f"the registration table is found {len(places)} times in the file")
    start = places[0]
    return {name: struct.unpack_from(platform.address_format, image.data, start + platform.entry_size * n + 8)[0]
            for n, (_, _, _, name) in enumerate(entries)}


def check_conventions(report, disassembly, image, entries, platform, problems):
    code, addresses = instructions(disassembly)
    problems.check(code, "no machine code disassembled")
    entry = export_address(report)
    problems.check(entry is not None, "no address for FMExternCallProc")
    if entry is not None:
        found = first_return(code, addresses, entry)
        problems.check(found == ENTRY_RETURN,
                       f"FMExternCallProc returns with {found!r}, expected a plain {ENTRY_RETURN!r}")
    ids = [entry[0] for entry in entries]
    problems.check(ids and ids == sorted(set(ids)), f"ids {ids} of the table of functions, expected ascending ones")
    handlers = registered_handlers(image, entries, platform)
    if not platform.stack_alignment_promised:
        check_stack_alignment(code, addresses, [entry, *handlers.values()], problems)
    for name, address in handlers.items():
        if address not in code:
            problems.check(False, f"{name}'s address {address:#x} is not that of an instruction")
            continue
        found = first_return(code, addresses, address)
        problems.check(found == platform.handler_return,
                       f"{name} at {address:#x} returns with {found!r}, expected {platform.handler_return!r}")


# SSE instructions whose memory operand needs no 16-byte alignment: the
# unaligned moves, the 4- and 8-byte loads and stores, and the scalar forms.
UNALIGNED_SSE = {"movdqu", "movups", "movupd", "lddqu", "movd", "movq", "movss", "movsd", "movlps",
                 "movhps", "movlpd", "movhpd", "movddup", "cvtdq2pd", "cvtps2pd", "pinsrw", "pextrw",
                 "comiss", "comisd", "ucomiss", "ucomisd", "cvtsi2ss", "cvtsi2sd", "cvtsi2ssl",
                 "cvtsi2sdl"}
REALIGNMENT = re.compile(r"and[l]? \$0xff+[0-9a-f]0,%esp$")


def aligned_sse_access(instruction):
    """The base register of an SSE memory operand that must be 16-byte
    aligned ("" for an absolute address), or None for any other instruction."""
    mnemonic, _, operands = instruction.partition(" ")
    if "%xmm" not in operands:
        return None
    if "(" not in operands and not re.search(r"(^|,)-?0x[0-9a-f]+(,|$)", operands):
        return None
    if mnemonic in UNALIGNED_SSE or mnemonic.startswith(("v", "cvt")):
        return None
    if re.fullmatch(r"[a-oq-z]\w*(ss|sd)", mnemonic):
        return None
    base = re.search(r"\(%(\w+)", operands)
    return base.group(1) if base else ""


def call_target(instruction):
    """The address a direct call goes to, or None."""
    target = re.fullmatch(r"call[l]? (?:0x)?([0-9a-f]+)", instruction)
    return int(target.group(1), 16) if target else None


# 32-bit Windows promises only 4-byte stack alignment, and a host built with
# MSVC keeps no more.  An aligned SSE access to a stack object then faults
# unless the function whose frame holds the object realigned its stack (and
# $-16, %esp).  The code is taken apart into functions at the targets of
# direct calls, the export and the handlers; an aligned access through %esp
# or %ebp must be in a function that realigns, and one through another
# register (a pointer it was handed) in a function that realigns or whose
# every direct caller does.  Static data (absolute addresses) is aligned by
# the linker.
def check_stack_alignment(code, addresses, entry_points, problems):
    targets = {call_target(text) for text in code.values()} - {None}
    starts = sorted((targets | set(entry_points)) & set(addresses))
    if not starts:
        problems.check(False, "no function found in the machine code")
        return

    def function_of(address):
        index = bisect.bisect_right(starts, address) - 1
        return starts[index] if index >= 0 else addresses[0]

    realigning = {function_of(address) for address, text in code.items() if REALIGNMENT.fullmatch(text)}
    callers = {}
    for address, text in code.items():
        target = call_target(text)
        if target is not None:
            callers.setdefault(target, set()).add(function_of(address))
    unprotected = []
    for address, text in code.items():
        base = aligned_sse_access(text)
        if base is None or base == "":
            continue
        function = function_of(address)
        if function in realigning:
            continue
        if base not in ("esp", "ebp") and callers.get(function) and callers[function] <= realigning:
            continue
        unprotected.append(f"{address:#x} ({text}, in the function at {function:#x})")
    problems.check(not unprotected,
                   f"aligned SSE accesses that a 4-byte aligned stack makes fault: {unprotected[:5]}"
                   + (f" and {len(unprotected) - 5} more" if len(unprotected) > 5 else ""))


class PortableExecutable:
    """Just enough of the file format to walk the resource directory."""

    def __init__(self, data, platform):
        self.data = data
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header:header + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, symbols_at, symbol_count, optional_size = struct.unpack_from("<2xH4xIIH", data, header + 4)
        # Names longer than eight bytes are "/offset" into the string table after the symbols.
        strings_at = symbols_at + 18 * symbol_count
        optional = header + 24
        if struct.unpack_from("<H", data, optional)[0] != platform.optional_magic:
            raise ValueError(f"not a {platform.magic} optional header")
        self.resource_rva = struct.unpack_from("<I", data, optional + platform.directories_at + 2 * 8)[0]
        table = optional + optional_size
        self.section_names = []
        for i in range(sections):
            name = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0")
            if name.startswith(b"/") and symbols_at:
                start = strings_at + int(name[1:])
                name = data[start:data.index(b"\0", start)]
            self.section_names.append(name.decode("latin-1"))
        self.sections = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections)]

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

    def resources(self, wanted_type):
        """(name, language, data) of every resource of the type."""
        for type_id, types, _ in self.directory(0):
            if type_id != wanted_type:
                continue
            for name, languages, _ in self.directory(types):
                for language, leaf, _ in self.directory(languages):
                    yield name, language, self.leaf(leaf)

    def strings(self):
        """{string id: (language, text)} of every string table block."""
        found = {}
        for block, language, data in self.resources(STRING_TABLE_TYPE):
            for index, text in enumerate(block_strings(data)):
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


def version_node(data, position):
    """(key, value bytes, children, end) of one node of a version resource:
    its length, value length and type, its key, then its value and children,
    each on a 4-byte boundary."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, position)
    end = position + length
    key_end = position + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[position + 6:key_end].decode("utf-16-le")
    value_start = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if is_text else value_length
    value = data[value_start:value_start + value_size]
    children, child = [], (value_start + value_size + 3) & ~3
    while child < end:
        node = version_node(data, child)
        children.append(node)
        child = (node[3] + 3) & ~3
    return key, value, children, end


def check_version(data, platform, file_name, problems):
    versions = list(PortableExecutable(data, platform).resources(VERSION_TYPE))
    problems.check(len(versions) == 1, f"{len(versions)} version resources, expected 1")
    if not versions:
        return
    key, fixed, children, _ = version_node(versions[0][2], 0)
    problems.check(key == "VS_VERSION_INFO", f"version resource named {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    problems.check(signature == 0xFEEF04BD, "no fixed file information in the version resource")
    for what, high, low in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        found = (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)
        problems.check(found == EXPECTED_VERSION, f"{what} version {found}, expected {EXPECTED_VERSION}")
    texts = {}
    for name, _, tables, _ in children:
        if name == "StringFileInfo":
            for _, _, values, _ in tables:
                for value_name, value, _, _ in values:
                    texts[value_name] = value.decode("utf-16-le").rstrip("\0")
    for name, expected in {**EXPECTED_VERSION_STRINGS, "OriginalFilename": file_name}.items():
        problems.check(texts.get(name) == expected,
                       f"version text {name} is {texts.get(name)!r}, expected {expected!r}")
    problems.check(texts.get("FileDescription"), "the version resource has no description")


def debug_link(data, image):
    """(file name, CRC-32) that the .gnu_debuglink section names, or None."""
    if ".gnu_debuglink" not in image.section_names:
        return None
    _, _, raw_size, raw_offset = image.sections[image.section_names.index(".gnu_debuglink")]
    section = data[raw_offset:raw_offset + raw_size]
    name = section.split(b"\0", 1)[0]
    crc_at = (len(name) + 1 + 3) & ~3
    return name.decode("latin-1"), struct.unpack_from("<I", section, crc_at)[0]


def check_shipped_form(data, debug_file, platform, problems):
    image = PortableExecutable(data, platform)
    debug_sections = [name for name in image.section_names if name.startswith((".debug", "/"))]
    problems.check(not debug_sections, f"debug information left in the file: {debug_sections}")
    link = debug_link(data, image)
    problems.check(link is not None, "no .gnu_debuglink section")
    if link and debug_file:
        problems.check(link[0] == os.path.basename(debug_file),
                       f"the debug link names {link[0]}, expected {os.path.basename(debug_file)}")
        with open(debug_file, "rb") as source:
            crc = zlib.crc32(source.read())
        problems.check(link[1] == crc, f"the debug link's CRC {link[1]:#x} is not that of {debug_file}")
    problems.check(platform.shared_runtime not in data,
                   f"the file looks for {platform.shared_runtime.decode()} to register its unwind tables there")


def table_source(path):
    entries = re.findall(r'^QHTML_STRING\((\d+), "([^"]*)"\)$', open(path, encoding="utf-8").read(),
                         re.MULTILINE)
    return {int(number): text for number, text in entries}


def expected_string_ids(entries):
    return FIXED_STRING_IDS | {PROTOTYPE_BASE + entry[0] for entry in entries}


def check_resources(data, table, entries, platform, problems):
    strings = PortableExecutable(data, platform).strings()
    expected = expected_string_ids(entries)
    problems.check(set(strings) == expected, f"string ids {sorted(strings)}, expected {sorted(expected)}")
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
    parser.add_argument("--registration", required=True, help="the registration table source")
    parser.add_argument("--host-library", required=True,
                        help="the definition file of the host library's exports")
    parser.add_argument("--debug-file", help="the debug file the module must name")
    parser.add_argument("--machine", choices=["i386", "x86-64"], default="i386")
    parser.add_argument("module", help="Html.fmx")
    arguments = parser.parse_args()

    problems = Problems()
    platform = Platform(arguments.machine)
    report = objdump(arguments.objdump, ["-p"], arguments.module)
    check_objdump(report, platform, problems)
    check_host_imports(report, definition_names(arguments.host_library), problems)
    with open(arguments.module, "rb") as source:
        data = source.read()
    entries = registration_source(arguments.registration)
    try:
        check_conventions(report, objdump(arguments.objdump, ["-d", "--no-show-raw-insn"], arguments.module),
                          PortableExecutable(data, platform), entries, platform, problems)
    except (ValueError, struct.error) as error:
        problems.found.append(f"unreadable machine code: {error}")
    try:
        check_resources(data, table_source(arguments.strings), entries, platform, problems)
        check_version(data, platform, os.path.basename(arguments.module), problems)
        check_shipped_form(data, arguments.debug_file, platform, problems)
    except (ValueError, struct.error, UnicodeDecodeError) as error:
        problems.found.append(f"unreadable resources: {error}")
    for problem in problems.found:
        print(f"FAIL {arguments.module}: {problem}")
    if not problems.found:
        alignment = "" if platform.stack_alignment_promised else "aligned SSE accesses only on realigned stacks, "
        print(f"{arguments.module}: {platform.magic} {platform.format}, exports FMExternCallProc (plain ret), "
              f"{len(entries)} handlers ending in {platform.handler_return}, host imports by plain name, "
              f"{alignment}{len(expected_string_ids(entries))} US English strings, version "
              f"{'.'.join(map(str, EXPECTED_VERSION))}, no debug information")
    return 1 if problems.found else 0


if __name__ == "__main__":
    sys.exit(main())
