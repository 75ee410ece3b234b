#!/usr/bin/env python3
"""plain_eh_frame.py RANLIB IN.a OUT.a: a copy of a static library of gcc's (libstdc++) whose
objects' per-function unwind sections (.eh_frame$NAME, which gcc marks COMDAT without the record
that says what they belong to) are plain .eh_frame sections. lld drops such sections, so an
exception thrown through one of those functions (basic_string's, for one) finds no unwind entry
and ends the process; as .eh_frame they stay, in order before crtend.o's terminator, as GNU ld
keeps them. An entry of a function whose copy the link drops describes no code anyone runs."""
import struct
import subprocess
import sys

LNK_COMDAT = 0x1000


def patched_object(data):
    machine, sections, _, symbols_at, symbols = struct.unpack_from("<HHIII", data, 0)
    optional_size, = struct.unpack_from("<H", data, 16)
    if machine != 0x14C or not symbols_at:
        return data
    strings_at = symbols_at + 18 * symbols
    size, = struct.unpack_from("<I", data, strings_at)
    strings = data[strings_at:strings_at + size]
    out = bytearray(data)
    plain = None
    for i in range(sections):
        header = 20 + optional_size + 40 * i
        raw = data[header:header + 8]
        if not raw.startswith(b"/"):
            continue
        offset = int(raw[1:].rstrip(b"\0"))
        name = strings[offset:strings.index(b"\0", offset)]
        if not name.startswith(b".eh_frame$"):
            continue
        if plain is None:
            # The name ".eh_frame", added at the end of the string table, the last part of the object.
            plain = len(out) - strings_at
            out += b".eh_frame\0"
            struct.pack_into("<I", out, strings_at, len(out) - strings_at)
        out[header:header + 8] = f"/{plain}".encode().ljust(8, b"\0")
        flags, = struct.unpack_from("<I", out, header + 36)
        struct.pack_into("<I", out, header + 36, flags & ~LNK_COMDAT)
    return bytes(out)


def main():
    ranlib, source, target = sys.argv[1:4]
    with open(source, "rb") as f:
        data = f.read()
    if data[:8] != b"!<arch>\n":
        sys.exit(f"{source} is not an archive")
    out = bytearray(data[:8])
    at = 8
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        member = data[at + 60:at + 60 + size]
        name = header[:16].strip()
        if name == b"/":  # the symbol index, whose offsets the new sizes move: ranlib writes it anew
            at += 60 + size + (size % 2)
            continue
        if name != b"//" and member[:2] == b"\x4c\x01":
            member = patched_object(member)
        out += header[:48] + str(len(member)).encode().ljust(10) + header[58:60] + member
        if len(member) % 2:
            out += b"\n"
        at += 60 + size + (size % 2)
    with open(target, "wb") as f:
        f.write(out)
    subprocess.run([ranlib, "-D", target], check=True)


main()
