#!/usr/bin/env python3
"""Checks the Linux module file that the server loads.

With readelf: a 64-bit ELF shared object for the expected machine, exporting
FMExternCallProc and no other symbol, needing no library beyond glibc,
libstdc++, libgcc and the host library, and asking of glibc and libstdc++ no
symbol version newer than the oldest server system supported has (Ubuntu
22.04: glibc 2.35, the libstdc++ of GCC 12).
"""

import argparse
import re
import subprocess
import sys

EXPECTED_EXPORTS = ["FMExternCallProc"]
ALLOWED_LIBRARIES = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "libFMWrapper.so"}
MACHINES = {"x86_64": "Advanced Micro Devices X86-64", "aarch64": "AArch64"}
# The newest symbol versions Ubuntu 22.04's glibc and libstdc++6 provide.
NEWEST_VERSIONS = {"GLIBC": (2, 35), "GLIBCXX": (3, 4, 30), "CXXABI": (1, 3, 13)}


def readelf(program, options, path):
    return subprocess.run([program, "-W", *options, path], check=True, capture_output=True, text=True).stdout


def exported(symbols):
    """The defined symbols of .dynsym that other objects can bind to."""
    names = []
    table = symbols.split("Symbol table '.dynsym'", 1)
    if len(table) < 2:
        return names
    for line in table[1].split("Symbol table", 1)[0].splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[0].endswith(":") and fields[6] != "UND" \
                and fields[4] in ("GLOBAL", "WEAK", "UNIQUE") and fields[5] == "DEFAULT":
            names.append(fields[7].split("@")[0])
    return sorted(set(names))


def required_versions(versions):
    """{library prefix: [version tuple]} of the symbol versions the file needs."""
    needed = {}
    section = versions.split(".gnu.version_r", 1)
    for name in re.findall(r"Name: (\w+)_([\d.]+)", section[1] if len(section) > 1 else ""):
        prefix, number = name
        needed.setdefault(prefix, []).append(tuple(int(part) for part in number.split(".")))
    return needed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--machine", required=True, choices=sorted(MACHINES))
    parser.add_argument("module", help="Html.fmx")
    arguments = parser.parse_args()

    problems = []
    header = readelf(arguments.readelf, ["-h"], arguments.module)
    if not re.search(r"Class:\s+ELF64", header):
        problems.append("not a 64-bit ELF file")
    if not re.search(r"Type:\s+DYN", header):
        problems.append("not a shared object")
    if MACHINES[arguments.machine] not in header:
        problems.append(f"not built for {arguments.machine}")
    exports = exported(readelf(arguments.readelf, ["--dyn-syms"], arguments.module))
    if exports != EXPECTED_EXPORTS:
        problems.append(f"exports {exports[:10]}{' ...' if len(exports) > 10 else ''}, "
                        f"expected {EXPECTED_EXPORTS}")
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                        readelf(arguments.readelf, ["-d"], arguments.module))
    if "libFMWrapper.so" not in needed:
        problems.append("does not need the host library libFMWrapper.so")
    unexpected = sorted(set(needed) - ALLOWED_LIBRARIES)
    if unexpected:
        problems.append(f"needs libraries a server may lack: {unexpected}")
    for prefix, numbers in required_versions(readelf(arguments.readelf, ["-V"], arguments.module)).items():
        newest = max(numbers)
        if prefix in NEWEST_VERSIONS and newest > NEWEST_VERSIONS[prefix]:
            problems.append(f"needs {prefix}_{'.'.join(map(str, newest))}, newer than "
                            f"{prefix}_{'.'.join(map(str, NEWEST_VERSIONS[prefix]))}")
    for problem in problems:
        print(f"FAIL {arguments.module}: {problem}")
    if not problems:
        print(f"{arguments.module}: ELF64 shared object for {arguments.machine}, exports FMExternCallProc "
              f"alone, needs {', '.join(needed)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
