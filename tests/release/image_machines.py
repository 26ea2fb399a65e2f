#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Says which machine each program, library and object file under the
given folders is built for, from its own headers: ELF and PE images, and
the members of static and import libraries (ar archives of ELF or COFF
objects, or of short import records). One line a file: MACHINE PATH, where
MACHINE is i386, x86-64, aarch64 or unknown-<number>; a library whose
members disagree is named once for each machine. Files of any other kind
are not listed.

usage: image_machines.py FOLDER...
"""

import os
import struct
import sys

ELF_MACHINES = {3: "i386", 62: "x86-64", 183: "aarch64"}
COFF_MACHINES = {0x14C: "i386", 0x8664: "x86-64", 0xAA64: "aarch64"}


def name(table, number):
    return table.get(number, "unknown-%#x" % number)


def elf_machine(data):
    # e_machine, in the byte order that EI_DATA gives.
    order = "<" if data[5] == 1 else ">"
    return name(ELF_MACHINES, struct.unpack_from(order + "H", data, 18)[0])


def pe_machine(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    return name(COFF_MACHINES, struct.unpack_from("<H", data, pe + 4)[0])


def object_machine(data):
    """The machine of an archive member, or None for a symbol table, a name
    table or anything else that is not an object."""
    if data[:4] == b"\x7fELF":
        return elf_machine(data)
    if len(data) >= 8 and data[:4] == b"\0\0\xff\xff":
        # A short import record: Sig1 0, Sig2 0xffff, Version, Machine.
        return name(COFF_MACHINES, struct.unpack_from("<H", data, 6)[0])
    if len(data) >= 20:
        machine = struct.unpack_from("<H", data, 0)[0]
        if machine in COFF_MACHINES:
            return COFF_MACHINES[machine]
    return None


def archive_machines(data):
    machines = set()
    offset = 8
    while offset + 60 <= len(data):
        member_name = data[offset:offset + 16].rstrip()
        size = int(data[offset + 48:offset + 58].strip() or b"0")
        body = data[offset + 60:offset + 60 + size]
        # The symbol tables and the long-name table.
        if member_name not in (b"/", b"//", b"/SYM64/", b"__.SYMDEF", b"ARFILENAMES/"):
            machine = object_machine(body)
            if machine:
                machines.add(machine)
        offset += 60 + size + (size & 1)
    return machines


def machines_of(path):
    with open(path, "rb") as file:
        data = file.read()
    if data[:4] == b"\x7fELF":
        return {elf_machine(data)}
    if data[:2] == b"MZ" and len(data) >= 0x40:
        machine = pe_machine(data)
        return {machine} if machine else set()
    if data[:8] == b"!<arch>\n":
        return archive_machines(data)
    return set()


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__[__doc__.index("usage:"):])
        return 2
    for folder in sys.argv[1:]:
        for parent, _, files in sorted(os.walk(folder)):
            for file in sorted(files):
                path = os.path.join(parent, file)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                for machine in sorted(machines_of(path)):
                    print(machine, path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
