#!/usr/bin/env python3
"""check_image.py PDBUTIL OBJDUMP BUILT_DLL [SHIPPED_DLL]: reads Hollet.dll as built (with its PDB,
Hollet.pdb beside it, whose public symbols name its functions and data) and as shipped (stripped,
perhaps signed) and fails when the image loses what makes it a well-behaved guest in the host's
process:

- the header keeps DYNAMIC_BASE, NX_COMPAT and NO_SEH (or, instead of NO_SEH, a SafeSEH table),
  and no code writes a handler into the thread's exception chain (%fs:0), so NO_SEH is true;
- no thread library: no pthread symbol, no process-wide vectored exception handler imported, no
  top-level exception filter set but the fail-fast's clearing of the host's, and no TLS callback
  but the C runtime's own;
- the stack protector guards functions (calls of __stack_chk_fail), its canary is seeded without
  the crypto provider, and the checked copy functions of _FORTIFY_SOURCE are in (a __*_chk
  function);
- the PDB gives every object of the add-in's own (the C++ and the C ones) source files and lines,
  and names no folder of this checkout.
"""
import os
import re
import struct
import subprocess
import sys

DYNAMIC_BASE, NX_COMPAT, NO_SEH = 0x0040, 0x0100, 0x0400
# The mingw-w64 C runtime's TLS callbacks (tlssup.c): thread-local constructors and destructors;
# the destructor is static, so the PDB names it only by the object its code comes from.
RUNTIME_TLS_CALLBACKS = {"__dyn_tls_init", "__dyn_tls_dtor"}
RUNTIME_TLS_OBJECT = re.compile(r"libmingw32_a-tlssup\.o$")
FORBIDDEN_IMPORTS = {
    "AddVectoredExceptionHandler": "a process-wide exception handler",
    "AddVectoredContinueHandler": "a process-wide exception handler",
    # libssp's own seeding of the canary, which loads and frees the crypto provider while the
    # module loads (addin/stack_guard.c seeds it instead).
    "CryptAcquireContextA": "a library loaded and freed under the loader lock",
}

# Imports that only one object may call: the fail-fast's report where the system has no fail-fast
# takes the host's top-level filter away before the system's report (addin/fail_fast.c); anywhere
# else the call would put a process-wide handler of ours in place.
CALLED_ONLY_FROM = {
    "SetUnhandledExceptionFilter": ("fail_fast.c.obj", "a process-wide exception handler"),
}

failures = []


def fail(text):
    failures.append(text)


class Image:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            sys.exit(f"{path} is not a PE image")
        _, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", self.data, pe + 4)
        opt = pe + 24
        if struct.unpack_from("<H", self.data, opt)[0] != 0x10B:
            sys.exit(f"{path} is not a 32-bit image")
        self.image_base = struct.unpack_from("<I", self.data, opt + 28)[0]
        self.dll_characteristics = struct.unpack_from("<H", self.data, opt + 70)[0]
        count = struct.unpack_from("<I", self.data, opt + 92)[0]
        self.directories = [struct.unpack_from("<II", self.data, opt + 96 + 8 * i) for i in range(count)]
        self.sections = []
        at = opt + optional_size
        for i in range(sections):
            name, vsize, va, raw_size, raw = struct.unpack_from("<8sIIII", self.data, at + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), va, max(vsize, raw_size), raw))

    def section_va(self, number):
        """The virtual address of section NUMBER, counted from 1 as the PDB counts."""
        return self.image_base + self.sections[number - 1][1]

    def offset(self, rva):
        for _, va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f"{self.path}: address {rva:#x} is in no section")

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def tls_callbacks(self):
        """The virtual addresses in the TLS directory's callback list."""
        rva, size = self.directories[9]
        if not rva:
            return []
        array = self.u32(rva + 12) - self.image_base
        found = []
        while self.u32(array + 4 * len(found)):
            found.append(self.u32(array + 4 * len(found)))
        return found

    def safe_seh_handlers(self):
        rva, size = self.directories[10] if len(self.directories) > 10 else (0, 0)
        if not rva or self.u32(rva) < 72:
            return 0
        return self.u32(rva + 68)  # SEHandlerCount


def check_header(image):
    flags = image.dll_characteristics
    for bit, name in ((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT")):
        if not flags & bit:
            fail(f"{image.path}: DllCharacteristics {flags:#06x} lacks {name}")
    if not flags & NO_SEH and not image.safe_seh_handlers():
        fail(f"{image.path}: DllCharacteristics {flags:#06x} has neither NO_SEH nor a SafeSEH table")


def plain(symbol):
    """A decorated i386 name as the source wrote it: ___dyn_tls_init@12 -> __dyn_tls_init."""
    return re.sub(r"@\d+$", "", symbol[1:] if symbol.startswith("_") else symbol)


def public_symbols(pdbutil, pdb, image):
    """{virtual address: [decorated names]} of the PDB's public symbols."""
    dump = subprocess.run([pdbutil, "dump", "-publics", pdb], check=True, capture_output=True, text=True,
                          errors="replace").stdout
    symbols = {}
    for name, section, offset in re.findall(r"S_PUB32 \[size = \d+\] `([^`]+)`\n\s+flags = [^,]*, addr = (\d+):(\d+)",
                                            dump):
        if not name.startswith("."):
            symbols.setdefault(image.section_va(int(section)) + int(offset), []).append(name)
    return symbols


def modules_dump(pdbutil, pdb):
    return subprocess.run([pdbutil, "dump", "-modules", "-section-contribs", pdb], check=True, capture_output=True,
                          text=True, errors="replace").stdout


def check_pdb(pdbutil, pdb, source_folder):
    """The add-in's own objects with code (compiled here: NAME.obj) each with source files and lines."""
    dump = modules_dump(pdbutil, pdb)
    with_code = {int(m) for m, size in re.findall(r"SC\[\.text\]\s+\| mod = (\d+), \d+:\d+, size = (\d+)", dump)
                 if int(size)}
    ours = [(name, stream, files) for number, name, stream, files in
            re.findall(r"^\s*Mod (\d+) \| `([^`]+\.obj)`:.*?debug stream: (\d+), # files: (\d+)", dump, re.M | re.S)
            if int(number) in with_code]
    if len(ours) < 20:
        fail(f"{pdb}: only {len(ours)} objects of the add-in's own with code")
    for name, stream, files in ours:
        if stream == "65535" or files == "0":
            fail(f"{pdb}: {name} has no source lines")
    with open(pdb, "rb") as f:
        data = f.read()
    for form in {source_folder, source_folder.replace("/", "\\")}:
        if form.encode() in data:
            fail(f"{pdb} names the build machine's folder {form}")
    return len(ours)


def code_owners(pdbutil, pdb, image):
    """[(first address, end, object file)] of the image's sections, from the PDB's contributions."""
    dump = modules_dump(pdbutil, pdb)
    modules = {int(n): name for n, name in re.findall(r"^\s*Mod (\d+) \| `([^`]*)`", dump, re.M)}
    owners = []
    for module, section, offset, size in re.findall(r"SC\[[^\]]*\]\s+\| mod = (\d+), (\d+):(\d+), size = (\d+)", dump):
        start = image.section_va(int(section)) + int(offset)
        owners.append((start, start + int(size), modules.get(int(module), "")))
    return owners


def check_callers(path, name, allowed_object, why, code, symbols, contributions):
    """Every instruction that names the import slot of NAME, or the stub that jumps through it,
    lies in ALLOWED_OBJECT (the stub itself aside), and one does."""
    addresses = {address: stub for address, names in symbols.items() for n in names
                 for stub in (False, True) if n == ("_" if stub else "__imp__") + name + "@4"}
    stubs = [a for a, stub in addresses.items() if stub]
    callers = []
    for at, line in re.findall(r"^\s*([0-9a-f]+):\s*(.*)$", code, re.M):
        named = {int(a, 16) for a in re.findall(r"0x([0-9a-f]+)", line)} & addresses.keys()
        if not named or any(stub <= int(at, 16) < stub + 8 for stub in stubs):
            continue
        owners = {o for start, end, o in contributions if start <= int(at, 16) < end}
        callers.append((int(at, 16), owners))
    if not callers:
        fail(f"{path} imports {name} but no code calls it")
    for at, owners in callers:
        if not any(o.endswith(allowed_object) for o in owners):
            fail(f"{path}: {name} is called at {at:#x} ({', '.join(sorted(owners)) or 'no object'}), "
                 f"not from {allowed_object} alone: {why}")


def main():
    pdbutil, objdump, built_path = sys.argv[1:4]
    shipped_path = sys.argv[4] if len(sys.argv) > 4 else None
    built = Image(built_path)
    check_header(built)

    pdb = os.path.join(os.path.dirname(built_path), "Hollet.pdb")
    symbols = public_symbols(pdbutil, pdb, built)
    names = {plain(n) for group in symbols.values() for n in group}
    if not names:
        sys.exit(f"{built_path}: its PDB has no public symbols to read")
    with_lines = check_pdb(pdbutil, pdb, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    located = {plain(n): a for a, group in symbols.items() for n in group}

    threads = sorted(n for n in names if "pthread" in n.lower())
    if threads:
        fail(f"{built_path} carries a thread library: {threads[:5]}")
    dump = subprocess.run([objdump, "-p", built_path], check=True, capture_output=True, text=True).stdout
    imported = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", dump, re.M))
    for name in sorted(FORBIDDEN_IMPORTS.keys() & imported):
        fail(f"{built_path} imports {name}: {FORBIDDEN_IMPORTS[name]}")

    callbacks = built.tls_callbacks()
    contributions = code_owners(pdbutil, pdb, built) if callbacks or CALLED_ONLY_FROM.keys() & imported else []
    callback_names = []
    for address in callbacks:
        owners = {plain(n) for n in symbols.get(address, [])}
        objects = {name for start, end, name in contributions if start <= address < end}
        if owners & RUNTIME_TLS_CALLBACKS or any(RUNTIME_TLS_OBJECT.search(o) for o in objects):
            callback_names.append(", ".join(sorted(owners)) or f"{sorted(objects)[0]} at {address:#x}")
        else:
            fail(f"{built_path}: TLS callback at {address:#x} ({', '.join(sorted(owners | objects)) or 'no symbol'}) "
                 "is not the C runtime's")

    code = subprocess.run([objdump, "-d", "--no-show-raw-insn", built_path], check=True, capture_output=True,
                          text=True).stdout
    for name in sorted(CALLED_ONLY_FROM.keys() & imported):
        check_callers(built_path, name, *CALLED_ONLY_FROM[name], code, symbols, contributions)
    chain_writes = re.findall(r"^.*mov\s+[^,]+,%fs:0x0$", code, re.M)
    if chain_writes:
        fail(f"{built_path} registers exception handlers through %fs:0, so NO_SEH would be false: "
             f"{chain_writes[:3]}")
    guarded = 0
    if "__stack_chk_fail" in located:
        guarded = len(re.findall(rf"call\s+(?:0x)?0*{located['__stack_chk_fail']:x}\b", code))
    if not guarded or "__stack_chk_guard" not in names:
        fail(f"{built_path}: no function is guarded by the stack protector")
    checked = sorted(n for n in names if re.fullmatch(r"__\w+_chk", n) and n not in ("__stack_chk", "__chk"))
    if not checked:
        fail(f"{built_path}: none of _FORTIFY_SOURCE's checked functions is in")

    shipped_callbacks = None
    if shipped_path:
        shipped = Image(shipped_path)
        check_header(shipped)
        shipped_callbacks = len(shipped.tls_callbacks())
        if shipped_callbacks != len(callbacks):
            fail(f"{shipped_path} has {shipped_callbacks} TLS callbacks, the built image {len(callbacks)}")

    if failures:
        sys.exit("\n".join(failures))
    print(f"ok - DllCharacteristics {built.dll_characteristics:#06x}; TLS callbacks "
          f"{callback_names}; {guarded} guarded calls of "
          f"__stack_chk_fail; checked functions {checked}; no pthread symbol"
          + f"; {with_lines} objects of the add-in with source lines in its PDB"
          + (f"; shipped image alike ({shipped_path})" if shipped_path else ""))


main()
