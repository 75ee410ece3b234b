// An import slot of a loaded module, pointed elsewhere for as long as its owner lives: how a suite
// makes the shipped Hollet.dll's own calls into the C runtime fail without building it otherwise.
#pragma once
#include <windows.h>

// The slot through which module calls library!function, or null.
inline void** import_slot(HMODULE module, const char* library, const char* function) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return nullptr;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
         ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(named->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

class redirected_import {
public:
    redirected_import(void** slot, void* target) : slot_(slot) {
        if (slot_) original_ = write(target);
    }
    ~redirected_import() {
        if (slot_) write(original_);
    }
    redirected_import(const redirected_import&) = delete;
    redirected_import& operator=(const redirected_import&) = delete;

    void* original() const { return original_; }

private:
    void* write(void* value) {
        DWORD was = 0;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &was);
        void* before = *slot_;
        *slot_ = value;
        VirtualProtect(slot_, sizeof *slot_, was, &was);
        return before;
    }

    void** slot_;
    void* original_ = nullptr;
};
