#include "loader_lock_watch.h"
#include <oleauto.h>
#include <cstdio>
#include <cstring>
#include <iterator>
#include "com/com_ptr.h"
#include "load_notification.h"
#include "tests/support/utf8.h"

extern "C" {
#include "call_log.h"
}

namespace loader_lock_watch {
namespace {

// One watched slot: where the call goes on to, and what it is called in messages.
struct watched_call {
    // Also the key by which thunk_for finds a thunk made earlier.
    void* target;
    char name[96];
};

// Shared by the import slots and both method tables. When it is used up thunk_for answers null and
// the watch functions return false, with the slots replaced so far left replaced.
constexpr size_t max_watched = 1024;
watched_call calls[max_watched];
size_t watched = 0;

// Each thunk is "mov eax, &calls[i]; jmp watch_common_stub" (10 bytes).
constexpr size_t thunk_size = 10;
unsigned char* thunks = nullptr;

// While both are null no address is below image_end, so watch_arrival counts calls but reports
// none. watch_module sets them.
const unsigned char* image_begin = nullptr;
const unsigned char* image_end = nullptr;
char image_name[64] = "the module";

// Changed with interlocked operations, since watched functions may be called on several threads at
// once.
volatile LONG seen = 0;
volatile LONG under_lock = 0;
char first_under_lock[160] = "";

}  // namespace
}  // namespace loader_lock_watch

// Called by the stub with the slot and the caller's return address; answers where to go on to.
extern "C" void* __cdecl watch_arrival(const loader_lock_watch::watched_call* call,
                                       const unsigned char* from) {
    using namespace loader_lock_watch;
    InterlockedIncrement(&seen);
    // A return address inside the image means the module made the call itself. Calls that other
    // code makes through a shared method table are passed on after being counted in seen.
    if (from >= image_begin && from < image_end && call_log_under_loader_lock()) {
        char line[200];
        // At most 63 + 8 + 95 + 23 = 189 characters, which fits in the 199 allowed, so n is the
        // whole length and the text is terminated.
        const int n =
            _snprintf(line, sizeof line - 1, "%s called %s under the loader lock\n", image_name, call->name);
        // The increment returns the new value, so a single thread gets 1 and fills the text, cut
        // to 159 characters.
        if (InterlockedIncrement(&under_lock) == 1)
            lstrcpynA(first_under_lock, line, sizeof first_under_lock);
        DWORD written;
        if (n > 0) WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
    }
    return call->target;
}

// eax holds the slot. Every register the call was made with is as it was when the target starts,
// and the stack too, so the thunk is invisible to stdcall, cdecl and COM methods alike.
asm(R"(
    .text
    .globl _watch_common_stub
_watch_common_stub:
    pushal
    pushl 32(%esp)
    pushl %eax
    call _watch_arrival
    addl $8, %esp
    movl %eax, 28(%esp)
    popal
    jmp *%eax
)");
// Declared for its address. In the stub, pushal stores 32 bytes, so 32(%esp) is the caller's
// return address and becomes from, while eax, pushed last, becomes call. The answer overwrites the
// saved eax at 28(%esp), so popal brings the target back in eax and the other registers unchanged.
extern "C" void watch_common_stub();

namespace loader_lock_watch {
namespace {

bool is_thunk(const void* p) {
    const auto* code = static_cast<const unsigned char*>(p);
    return thunks && code >= thunks && code < thunks + max_watched * thunk_size;
}

// A thunk that notes the call under name and goes on to target (the one made before for that
// target, when there is one); null when all are taken.
void* thunk_for(void* target, const char* name) {
    // Wrapping a thunk in another would count one call twice.
    if (is_thunk(target)) return target;
    // Slots with the same target share a thunk, and the name given first is the one reported.
    for (size_t i = 0; i < watched; ++i)
        if (calls[i].target == target) return thunks + i * thunk_size;
    if (!thunks) {
        // Allocated whole, 10240 bytes, so thunks keep their addresses. It stays writable and
        // executable because new thunks are added while earlier ones may be running.
        thunks = static_cast<unsigned char*>(VirtualAlloc(nullptr, max_watched * thunk_size,
                                                          MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        if (!thunks) return nullptr;
    }
    if (watched == max_watched) return nullptr;
    watched_call& call = calls[watched];
    call.target = target;
    lstrcpynA(call.name, name, sizeof call.name);
    unsigned char* code = thunks + watched * thunk_size;
    ++watched;
    const auto slot = reinterpret_cast<uintptr_t>(&call);
    // A jmp displacement counts from the end of the instruction, here the end of the thunk. With
    // the stub at 0x401000 and the thunk at 0x500000 it is 0x401000 - 0x50000A, which wraps to
    // 0xFFF00FF6, a jump backwards.
    const auto next =
        reinterpret_cast<uintptr_t>(&watch_common_stub) - reinterpret_cast<uintptr_t>(code + thunk_size);
    code[0] = 0xB8;
    memcpy(code + 1, &slot, 4);
    code[5] = 0xE9;
    memcpy(code + 6, &next, 4);
    return code;
}

// Opens the slot's page for writing just for the store, then restores its protection. On false the
// slot is unchanged.
bool replace(void** slot, void* with) {
    DWORD old;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
    *slot = with;
    VirtualProtect(slot, sizeof *slot, old, &old);
    return true;
}

bool allowed_under_lock(const char* library) {
    return !lstrcmpiA(library, "kernel32.dll") || !lstrcmpiA(library, "ntdll.dll") ||
           !lstrcmpiA(library, "msvcrt.dll");
}

// What loads or frees a library, in the libraries above: never under the loader lock either.
bool loads_or_frees(const char* function) {
    for (const char* name : {"LoadLibraryA", "LoadLibraryW", "LoadLibraryExA", "LoadLibraryExW",
                             "FreeLibrary", "FreeLibraryAndExitThread", "LdrLoadDll", "LdrUnloadDll"})
        if (!lstrcmpA(function, name)) return true;
    return false;
}

// Replaces the first count methods of the table object's interface uses.
bool watch_methods(IUnknown* object, const char* interface_name, const char* const* names, size_t count) {
    // A COM object begins with a pointer to its method table, so a change made through this object
    // reaches every object that uses the same table.
    void** table = *reinterpret_cast<void***>(object);
    if (is_thunk(table[0])) return true;  // this table is watched already
    for (size_t i = 0; i < count; ++i) {
        char name[96];
        _snprintf(name, sizeof name - 1, "%s::%s", interface_name, names[i]);
        // _snprintf writes no terminator when the text is cut.
        name[sizeof name - 1] = '\0';
        void* thunk = thunk_for(table[i], name);
        if (!thunk || !replace(&table[i], thunk)) return false;
    }
    return true;
}

// Must stay in method table order, IUnknown's three first, because watch_methods pairs names[i]
// with table[i].
const char* const type_lib_methods[] = {
    "QueryInterface",    "AddRef",     "Release",     "GetTypeInfoCount", "GetTypeInfo", "GetTypeInfoType",
    "GetTypeInfoOfGuid", "GetLibAttr", "GetTypeComp", "GetDocumentation", "IsName",      "FindName",
    "ReleaseTLibAttr"};
const char* const type_info_methods[] = {
    "QueryInterface",  "AddRef",         "Release",          "GetTypeAttr",          "GetTypeComp",
    "GetFuncDesc",     "GetVarDesc",     "GetNames",         "GetRefTypeOfImplType", "GetImplTypeFlags",
    "GetIDsOfNames",   "Invoke",         "GetDocumentation", "GetDllEntry",          "GetRefTypeInfo",
    "AddressOfMember", "CreateInstance", "GetMops",          "GetContainingTypeLib", "ReleaseTypeAttr",
    "ReleaseFuncDesc", "ReleaseVarDesc"};

// The module may hand the address of a function it imports (its slot's value) to GetModuleHandleExW
// to find that function's library: once the slot holds a thunk of the watch's, the question is put
// about the function the thunk goes on to, as it would be without the watch.
using get_module_handle_ex_fn = BOOL(WINAPI*)(DWORD, LPCWSTR, HMODULE*);
get_module_handle_ex_fn system_get_module_handle_ex = nullptr;

BOOL WINAPI get_module_handle_ex_past_thunks(DWORD flags, LPCWSTR name, HMODULE* module) {
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) && is_thunk(name)) {
        const size_t index = (reinterpret_cast<const unsigned char*>(name) - thunks) / thunk_size;
        name = static_cast<LPCWSTR>(calls[index].target);
    }
    return system_get_module_handle_ex(flags, name, module);
}

}  // namespace

bool watch_module(HMODULE module, const wchar_t* name) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return false;
    image_begin = base;
    image_end = base + nt->OptionalHeader.SizeOfImage;
    lstrcpynA(image_name, utf8(name).c_str(), sizeof image_name);
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name;
         ++d) {
        const char* library = reinterpret_cast<const char*>(base + d->Name);
        const bool allowed = allowed_under_lock(library);
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(
            base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        auto** slots = reinterpret_cast<void**>(base + d->FirstThunk);
        for (size_t i = 0; names[i].u1.AddressOfData; ++i) {
            char text[96];
            if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) {
                if (allowed) continue;
                _snprintf(text, sizeof text - 1, "%s!#%lu", library, IMAGE_ORDINAL32(names[i].u1.Ordinal));
            } else {
                const char* function = reinterpret_cast<const char*>(
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData)->Name);
                if (allowed && !lstrcmpA(function, "GetModuleHandleExW")) {
                    if (slots[i] == reinterpret_cast<void*>(&get_module_handle_ex_past_thunks)) continue;
                    system_get_module_handle_ex = reinterpret_cast<get_module_handle_ex_fn>(slots[i]);
                    if (!replace(&slots[i], reinterpret_cast<void*>(&get_module_handle_ex_past_thunks)))
                        return false;
                    continue;
                }
                if (allowed && !loads_or_frees(function)) continue;
                _snprintf(text, sizeof text - 1, "%s!%s", library, function);
            }
            text[sizeof text - 1] = '\0';
            void* thunk = thunk_for(slots[i], text);
            if (!thunk || !replace(&slots[i], thunk)) return false;
        }
    }
    return true;
}

namespace {

wchar_t watched_name[64] = L"";
HMODULE watched_load = nullptr;  // the latest load of that module, watched before its attach

void CALLBACK on_module_event(ULONG reason, const load_notification::loaded_module* module, void*) {
    if (!load_notification::is_load_of(reason, module, watched_name)) return;
    const auto image = static_cast<HMODULE>(module->base);
    watched_load = watch_module(image, watched_name) ? image : nullptr;
}

}  // namespace

bool watch_loads_of(const wchar_t* name) {
    lstrcpynW(watched_name, name, std::size(watched_name));
    return load_notification::notify_loads(&on_module_event);
}

bool watched_from_attach(HMODULE module) { return module && module == watched_load; }

bool watch_type_library_methods(const wchar_t* path) {
    com::com_ptr<ITypeLib> library;
    // REGKIND_NONE loads the library without registering it.
    if (FAILED(LoadTypeLibEx(path, REGKIND_NONE, library.put()))) return false;
    com::com_ptr<ITypeInfo> info;
    // The first type information is enough to reach the method table; a library that describes no
    // types fails here.
    if (FAILED(library->GetTypeInfo(0, info.put()))) return false;
    return watch_methods(library.get(), "ITypeLib", type_lib_methods, std::size(type_lib_methods)) &&
           watch_methods(info.get(), "ITypeInfo", type_info_methods, std::size(type_info_methods));
}

long calls_under_lock() { return under_lock; }

std::string first_call_under_lock() { return first_under_lock; }

long calls_seen() { return seen; }

}  // namespace loader_lock_watch
