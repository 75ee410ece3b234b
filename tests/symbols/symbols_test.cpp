// The shipped Hollet.dll read as a Windows debugger reads it: dbghelp, with only the unpacked symbols
// archive on its path, names the exported functions and a function reached inside one, with their
// source files and lines, from the PDB that the image's CodeView record names; without the PDB it
// finds no source line. run_symbols_test.sh sets the folders up (environment below).
#include <windows.h>
#include <dbghelp.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Hollet.h"
#include "com/com_ptr.h"
#include "tests/addin/addin_module.h"
#include "tests/support/file_contents.h"
#include "tests/support/utf8.h"

namespace {

std::wstring setting(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return n && n < MAX_PATH * 2 ? value : L"";
}

// The CodeView record of a loaded image: what a debugger matches a PDB by.
struct codeview_record {
    GUID guid = {};
    DWORD age = 0;
    std::string pdb_name;
};

codeview_record codeview_of(HMODULE module) {
    codeview_record found;
    ULONG size = 0;
    auto* entry = static_cast<IMAGE_DEBUG_DIRECTORY*>(
        ImageDirectoryEntryToData(module, TRUE, IMAGE_DIRECTORY_ENTRY_DEBUG, &size));
    for (ULONG i = 0; entry && i < size / sizeof *entry; ++i, ++entry) {
        if (entry->Type != IMAGE_DEBUG_TYPE_CODEVIEW || entry->SizeOfData < 24) continue;
        const BYTE* data = reinterpret_cast<const BYTE*>(module) + entry->AddressOfRawData;
        if (memcmp(data, "RSDS", 4) != 0) continue;
        memcpy(&found.guid, data + 4, sizeof found.guid);
        memcpy(&found.age, data + 20, sizeof found.age);
        found.pdb_name.assign(reinterpret_cast<const char*>(data + 24),
                              strnlen(reinterpret_cast<const char*>(data + 24), entry->SizeOfData - 24));
    }
    return found;
}

// The lines of a source file (relative to the source folder), counted from 1.
std::vector<std::string> source_lines(const std::wstring& path) {
    std::vector<std::string> lines(1);
    const std::optional<std::string> bytes = bytes_of(setting(L"HOLLET_SOURCE_DIR") + L"\\" + path);
    if (!bytes) return lines;
    std::istringstream file(*bytes);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The lines of the function whose definition starts with head: from that line to the first "}"
// that closes a definition at the start of a line.
std::pair<unsigned, unsigned> function_lines(const std::wstring& path, const std::string& head) {
    const std::vector<std::string> lines = source_lines(path);
    for (unsigned first = 1; first < lines.size(); ++first) {
        if (lines[first].rfind(head, 0) != 0) continue;
        for (unsigned last = first; last < lines.size(); ++last)
            if (lines[last].rfind("}", 0) == 0) return {first, last};
    }
    return {0, 0};
}

struct symbol_found {
    std::string name;
    DWORD64 displacement = 0;
    bool has_line = false;
    std::wstring file;
    unsigned line = 0;
};

// A dbghelp session over this process with only FOLDER on the symbol path, and the add-in loaded
// from the scratch copy of the shipped image (HOLLET_SHIPPED_DLL).
class debugger_view {
public:
    explicit debugger_view(const std::wstring& folder) : addin_(setting(L"HOLLET_SHIPPED_DLL")) {
        SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS | SYMOPT_UNDNAME);
        process_ = GetCurrentProcess();
        if (!addin_.handle || !SymInitializeW(process_, folder.c_str(), FALSE)) return;
        initialised_ = true;
        const std::wstring path = setting(L"HOLLET_SHIPPED_DLL");
        base_ = SymLoadModuleExW(process_, nullptr, path.c_str(), nullptr,
                                 reinterpret_cast<DWORD64>(addin_.handle), 0, nullptr, 0);
    }
    ~debugger_view() {
        if (initialised_) SymCleanup(process_);
    }
    debugger_view(const debugger_view&) = delete;
    debugger_view& operator=(const debugger_view&) = delete;

    bool ready() const { return initialised_ && base_; }
    HMODULE module() const { return addin_.handle; }
    addin_module& addin() { return addin_; }

    IMAGEHLP_MODULEW64 module_info() const {
        IMAGEHLP_MODULEW64 info = {};
        info.SizeOfStruct = sizeof info;
        SymGetModuleInfoW64(process_, base_, &info);
        return info;
    }

    symbol_found at(const void* address) const {
        symbol_found found;
        std::vector<BYTE> buffer(sizeof(SYMBOL_INFOW) + MAX_SYM_NAME * sizeof(wchar_t));
        auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(buffer.data());
        symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
        symbol->MaxNameLen = MAX_SYM_NAME;
        const DWORD64 where = reinterpret_cast<DWORD64>(address);
        if (SymFromAddrW(process_, where, &found.displacement, symbol)) found.name = utf8(symbol->Name);
        IMAGEHLP_LINEW64 line = {};
        line.SizeOfStruct = sizeof line;
        DWORD column = 0;
        if (SymGetLineFromAddrW64(process_, where, &column, &line)) {
            found.has_line = true;
            found.file = line.FileName;
            found.line = line.LineNumber;
        }
        return found;
    }

private:
    addin_module addin_;
    HANDLE process_ = nullptr;
    bool initialised_ = false;
    DWORD64 base_ = 0;
};

bool ends_with(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char* const exports[] = {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                               "DllUnregisterServer"};

TEST(Symbols, TheCodeViewRecordNamesThePdbTheDebuggerLoads) {
    debugger_view view(setting(L"HOLLET_SYMBOLS"));
    ASSERT_TRUE(view.ready()) << "dbghelp could not load the add-in: " << GetLastError();
    const codeview_record record = codeview_of(view.module());
    EXPECT_EQ(record.pdb_name, "Hollet.pdb");
    const IMAGEHLP_MODULEW64 info = view.module_info();
    EXPECT_EQ(info.SymType, SymPdb);
    EXPECT_TRUE(ends_with(info.LoadedPdbName, L"Hollet.pdb")) << utf8(info.LoadedPdbName);
    EXPECT_TRUE(IsEqualGUID(info.PdbSig70, record.guid));
    EXPECT_EQ(info.PdbAge, record.age);
    EXPECT_TRUE(info.LineNumbers);
}

TEST(Symbols, EveryExportHasItsNameFileAndLine) {
    debugger_view view(setting(L"HOLLET_SYMBOLS"));
    ASSERT_TRUE(view.ready());
    for (const char* name : exports) {
        const symbol_found found =
            view.at(reinterpret_cast<const void*>(GetProcAddress(view.module(), name)));
        EXPECT_EQ(found.name, name);
        EXPECT_EQ(found.displacement, 0u) << name;
        ASSERT_TRUE(found.has_line) << name;
        EXPECT_TRUE(ends_with(found.file, L"addin\\exports.cpp")) << name << " in " << utf8(found.file);
        const auto [first, last] = function_lines(L"addin\\exports.cpp", std::string("STDAPI ") + name + "(");
        EXPECT_GE(found.line, first) << name;
        EXPECT_LE(found.line, last) << name;
        EXPECT_GT(first, 0u) << name;
    }
}

// An outer object whose AddRef notes where in the add-in it was called from: the aggregated
// MainObj hands every reference to it, from inside its own QueryInterface.
class recording_outer final : public IUnknown {
public:
    const void* caller = nullptr;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    __attribute__((noinline)) STDMETHODIMP_(ULONG) AddRef() override {
        if (!caller) caller = __builtin_return_address(0);
        return 2;
    }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST(Symbols, AFunctionReachedInsideAnExportHasItsNameFileAndLine) {
    debugger_view view(setting(L"HOLLET_SYMBOLS"));
    ASSERT_TRUE(view.ready());
    com::com_ptr<IClassFactory> factory;
    ASSERT_EQ(view.addin().get_class_object(CLSID_MainObj, IID_IClassFactory, factory.put_void()), S_OK);
    recording_outer outer;
    com::com_ptr<IUnknown> inner;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    void* main_obj = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IMainObj, &main_obj), S_OK);
    ASSERT_NE(outer.caller, nullptr);

    // The call, one byte before where it returns to, as a debugger reads a frame.
    // Whichever of the aggregate's functions the compiler kept apart, the line is the call.
    const symbol_found found = view.at(static_cast<const BYTE*>(outer.caller) - 1);
    EXPECT_EQ(found.name.rfind("com::", 0), 0u) << found.name;
    EXPECT_NE(found.name.find("<CMainObj>::"), std::string::npos) << found.name;
    EXPECT_GT(found.displacement, 0u);
    ASSERT_TRUE(found.has_line) << found.name;
    ASSERT_TRUE(ends_with(found.file, L"com\\object.h")) << utf8(found.file);
    const std::vector<std::string> lines = source_lines(L"com\\object.h");
    ASSERT_LT(found.line, lines.size());
    EXPECT_NE(lines[found.line].find("AddRef()"), std::string::npos)
        << found.name << ": " << lines[found.line];
}

// The symbol store's keys, as a debugger forms them from the image: the PDB's folder from the
// CodeView record, the image's from its header.
std::wstring pdb_key(const codeview_record& record) {
    wchar_t key[48];
    const GUID& g = record.guid;
    swprintf(key, 48, L"%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X%lX", g.Data1, g.Data2, g.Data3,
             g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7],
             record.age);
    return key;
}

std::wstring image_key(HMODULE module) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(module) + dos->e_lfanew);
    wchar_t key[32];
    swprintf(key, 32, L"%08lX%lx", nt->FileHeader.TimeDateStamp, nt->OptionalHeader.SizeOfImage);
    return key;
}

TEST(Symbols, TheStoreHoldsThePdbAndTheImageUnderTheImagesKeys) {
    std::wstring pdb_folder, image_file;
    {
        addin_module addin(setting(L"HOLLET_SHIPPED_DLL"));
        ASSERT_TRUE(addin.handle);
        const std::wstring store = setting(L"HOLLET_SYMBOLS") + L"\\store\\";
        pdb_folder = store + L"Hollet.pdb\\" + pdb_key(codeview_of(addin.handle));
        image_file = store + L"Hollet.dll\\" + image_key(addin.handle) + L"\\Hollet.dll";
    }
    const std::optional<std::string> stored = bytes_of(image_file);
    ASSERT_TRUE(stored) << utf8(image_file);
    EXPECT_TRUE(stored == bytes_of(setting(L"HOLLET_SHIPPED_DLL")))
        << "the store's image is not the shipped one";

    // Wine's dbghelp reads no store (srv*): its PDB folder, named on the path, stands for it.
    debugger_view view(pdb_folder);
    ASSERT_TRUE(view.ready());
    EXPECT_EQ(view.module_info().SymType, SymPdb) << utf8(pdb_folder);
    EXPECT_TRUE(
        view.at(reinterpret_cast<const void*>(GetProcAddress(view.module(), "DllGetClassObject"))).has_line);
}

TEST(Symbols, WithoutThePdbNoSourceLine) {
    debugger_view view(setting(L"HOLLET_NO_SYMBOLS"));
    ASSERT_TRUE(view.ready());
    EXPECT_NE(view.module_info().SymType, SymPdb);
    for (const char* name : exports) {
        const symbol_found found =
            view.at(reinterpret_cast<const void*>(GetProcAddress(view.module(), name)));
        EXPECT_FALSE(found.has_line) << name << " at " << utf8(found.file) << ":" << found.line;
    }
}

}  // namespace
