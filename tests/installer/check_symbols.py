#!/usr/bin/env python3
"""check_symbols.py OBJDUMP DLL SYMBOLS_ZIP: the shipped DLL carries no debug sections, and its
debug link names the file in the symbols archive and holds that file's CRC-32, so a debugger
finds and accepts it."""
import re
import struct
import subprocess
import sys
import zipfile
import zlib

objdump, dll, symbols = sys.argv[1:4]

headers = subprocess.run([objdump, "-h", dll], check=True, capture_output=True, text=True).stdout
sections = re.findall(r"^\s*\d+\s+(\S+)", headers, re.M)
left = [s for s in sections if s.startswith(".debug")]
if left:
    sys.exit(f"{dll} still has debug sections: {left}")
if ".gnu_debuglink" not in sections:
    sys.exit(f"{dll} has no .gnu_debuglink section")

dump = subprocess.run([objdump, "-s", "-j", ".gnu_debuglink", dll], check=True, capture_output=True,
                      text=True).stdout
raw = b"".join(bytes.fromhex("".join(m.split()))
               for m in re.findall(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", dump, re.M))
name = raw.split(b"\0", 1)[0].decode()
at = (len(name) + 1 + 3) // 4 * 4
(crc,) = struct.unpack_from("<I", raw, at)

with zipfile.ZipFile(symbols) as archive:
    if name not in archive.namelist():
        sys.exit(f"{symbols} holds {archive.namelist()}, not {name} that the debug link names")
    debug = archive.read(name)
if zlib.crc32(debug) != crc:
    sys.exit(f"the debug link's CRC {crc:08x} is not that of {name} ({zlib.crc32(debug):08x})")
print(f"ok - {dll} links to {name} (crc {crc:08x})")
