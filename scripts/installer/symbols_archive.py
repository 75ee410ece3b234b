#!/usr/bin/env python3
"""symbols_archive.py DLL PDB DEBUG ARCHIVE: writes the release's symbols archive: the DWARF file
(DEBUG, which the stripped DLL names by its debug link) and the PDB beside each other, where a
debugger whose symbol path names the unpacked folder finds the PDB, and both the PDB and the
shipped DLL once more in store/, laid out as a symbol store, where a debugger's srv*FOLDER\store
path looks for them by the keys in the DLL (a store's Hollet.pdb is a folder, so it cannot sit
beside the plain PDB):

    store/Hollet.pdb/<GUID><age>/Hollet.pdb   the CodeView record's GUID (32 upper-case hexadecimal
                                              digits) and age (hexadecimal)
    store/Hollet.dll/<time stamp><image size>/Hollet.dll   the PE header's TimeDateStamp (8 digits)
                                              and SizeOfImage, as the symbol store tools write them

Every entry is dated SOURCE_DATE_EPOCH and the entries come in one order, so one commit packs the
same bytes."""
import os
import struct
import sys
import time
import zipfile


def image_keys(data):
    """(symbol store folder of the image, of its PDB, the PDB's name) from a PE image's bytes."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("not a PE image")
    sections, = struct.unpack_from("<H", data, pe + 6)
    stamp, = struct.unpack_from("<I", data, pe + 8)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    opt = pe + 24
    size_of_image, = struct.unpack_from("<I", data, opt + 56)
    debug_rva, debug_size = struct.unpack_from("<II", data, opt + 96 + 8 * 6)
    table = opt + optional_size

    def offset(rva):
        for i in range(sections):
            vsize, va, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if va <= rva < va + max(vsize, raw_size):
                return raw + rva - va
        sys.exit(f"address {rva:#x} is in no section")

    at = offset(debug_rva)
    for entry in range(debug_size // 28):
        kind, size, _, raw = struct.unpack_from("<IIII", data, at + 28 * entry + 12)
        record = data[raw:raw + size]
        if kind == 2 and record[:4] == b"RSDS":
            d1, d2, d3 = struct.unpack_from("<IHH", record, 4)
            guid = f"{d1:08X}{d2:04X}{d3:04X}" + record[12:20].hex().upper()
            age, = struct.unpack_from("<I", record, 20)
            name = record[24:].split(b"\0", 1)[0].decode()
            return f"{stamp:08X}{size_of_image:x}", f"{guid}{age:X}", name
    sys.exit("the image has no CodeView (RSDS) record")


def main():
    dll, pdb, debug, archive = sys.argv[1:5]
    with open(dll, "rb") as f:
        image = f.read()
    image_key, pdb_key, pdb_name = image_keys(image)
    if pdb_name != os.path.basename(pdb):
        sys.exit(f"the image names its PDB {pdb_name}, not {os.path.basename(pdb)}")
    dll_name = os.path.basename(dll)
    entries = [
        (os.path.basename(debug), debug),
        (pdb_name, pdb),
        (f"store/{pdb_name}/{pdb_key}/{pdb_name}", pdb),
        (f"store/{dll_name}/{image_key}/{dll_name}", dll),
    ]
    date = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    temporary = archive + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as out:
        for name, path in entries:
            entry = zipfile.ZipInfo(name, date)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3
            entry.external_attr = 0o100644 << 16
            with open(path, "rb") as f:
                out.writestr(entry, f.read(), compresslevel=9)
    os.replace(temporary, archive)


main()
