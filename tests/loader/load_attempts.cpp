/*
 * Records a module's LoadLibraryW calls by pointing its import slot at recorder for the lifetime
 * of a load_attempts object. The constructor finds the slot, keeps the real address and installs
 * recorder; the destructor undoes this. Recorder is a plain function and finds its object through
 * the file's globals, so one object may be alive at a time.
 */
#include "load_attempts.h"
#include <windows.h>
#include <cstring>
#include <stdexcept>
#include "query/win32/current_directory.h"

namespace {

using load_library_w = HMODULE(WINAPI*)(LPCWSTR);

load_attempts* active = nullptr;
load_library_w real_load = nullptr;

// The module's import slot for kernel32's LoadLibraryW.
void** import_slot(HMODULE module) {
    // A null module stands for the running executable.
    auto* base = reinterpret_cast<BYTE*>(module ? module : GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; d->Name; ++d) {
        if (_stricmp(reinterpret_cast<char*>(base + d->Name), "kernel32.dll") != 0) continue;
        // Names and slots advance together, so the slot reached belongs to the name that matched.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(by_name->Name), "LoadLibraryW") == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    // Thrown while slot_ is being set, before any global or slot has changed.
    throw std::runtime_error("the module imports no LoadLibraryW");
}

void set_slot(void** slot, void* value) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

HMODULE WINAPI recorder(LPCWSTR path) {
    active->list.push_back({path ? path : L"", zq::win32::current_directory()});
    // Comes after the entry is listed and before the real load, so a hook that throws leaves the
    // attempt recorded and nothing loaded.
    if (active->on_attempt) active->on_attempt(active->list.size());
    return real_load(path);
}

}  // namespace

load_attempts::load_attempts(HMODULE module) : slot_(import_slot(module)) {
    // Read before the slot is overwritten. Both globals are set before recorder goes in, because
    // it uses them on its first call.
    real_load = reinterpret_cast<load_library_w>(*slot_);
    active = this;
    set_slot(slot_, reinterpret_cast<void*>(&recorder));
}

load_attempts::~load_attempts() {
    // The slot goes back first; with active cleared earlier, a call arriving in between would use
    // a null pointer.
    set_slot(slot_, reinterpret_cast<void*>(real_load));
    active = nullptr;
}
