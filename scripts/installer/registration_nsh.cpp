// registration_nsh DLL OUT: writes OUT, the NSIS header that lists the registry steps of DLL's
// DllRegisterServer and DllUnregisterServer (registration_steps.h), for a setup program that
// registers and unregisters DLL without loading it. It reads them from DLL's resources, the
// registrar scripts and the type library the module registers itself from, with the module's own
// replacements (addin/registration_replacements.h) and the registrar's own parser; no code of DLL
// runs. Runs at build time, under Wine, in code page 936: the type library's help strings are text
// of that code page, read as oleaut32 reads them on a system of it. Exit status 0 when OUT is
// written, 1 with a message on stderr otherwise.
#include <windows.h>
#include <oleauto.h>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include "addin/registration_replacements.h"
#include "addin/resource.h"
#include "com/bstr.h"
#include "com/com_ptr.h"
#include "com/unique_handle.h"
#include "registration_nsis.h"
#include "registration_steps.h"

namespace {

constexpr UINT type_library_code_page = 936;

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

[[noreturn]] void fail(const std::wstring& why) {
    const std::string text = "registration_nsh: " + utf8(why) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::exit(1);
}

std::wstring hresult_text(HRESULT hr) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// A registrar script of the module, parsed as the module parses it before it runs it. Its text
// must be ASCII: the module reads it in the code page of the system it runs on.
com::parsed_script registrar_script(HMODULE dll, UINT id) {
    const std::wstring name = L"the registrar script " + std::to_wstring(id);
    HRSRC found = FindResourceW(dll, MAKEINTRESOURCEW(id), L"REGISTRY");
    HGLOBAL loaded = found ? LoadResource(dll, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes) fail(name + L" is not in the module");
    const DWORD size = SizeofResource(dll, found);
    std::wstring text;
    for (DWORD i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0 || c > 0x7f)
            fail(name + L" holds a byte that is not ASCII text (offset " + std::to_wstring(i) +
                 L"): the module would read it by the code page of each system");
        text += static_cast<wchar_t>(c);
    }
    std::wstring module(1, registration::module_marker);
    std::wstring expanded;
    if (!com::expand_script_replacements(text, registration_replacements(module), expanded))
        fail(name + L" names a replacement the module does not have");
    com::parsed_script parsed;
    if (!com::parse_registrar_script(expanded, parsed)) fail(name + L" does not parse");
    return parsed;
}

std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// What RegisterTypeLib reads of the module's type library.
registration::type_library type_library_of(const std::wstring& dll) {
    com::com_ptr<ITypeLib> lib;
    HRESULT hr = LoadTypeLibEx(dll.c_str(), REGKIND_NONE, lib.put());
    if (FAILED(hr)) fail(L"the module's type library does not load (" + hresult_text(hr) + L")");

    registration::type_library out;
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) fail(L"the type library's attributes cannot be read (" + hresult_text(hr) + L")");
    out.libid = com::guid_text(attr->guid);
    out.major = attr->wMajorVerNum;
    out.minor = attr->wMinorVerNum;
    out.lcid = attr->lcid;
    out.syskind = attr->syskind;
    out.flags = attr->wLibFlags;
    lib->ReleaseTLibAttr(attr);

    com::bstr name, doc;
    hr = lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr);
    if (FAILED(hr)) fail(L"the type library's documentation cannot be read (" + hresult_text(hr) + L")");
    out.shown_name = text_of(doc.get() ? doc.get() : name.get());

    const UINT count = lib->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        TYPEKIND kind;
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH))
            continue;
        registration::type_library::type t;
        t.is = kind == TKIND_DISPATCH ? registration::type_library::type::kind::dispatch
                                      : registration::type_library::type::kind::vtable_interface;
        com::bstr type_name;
        lib->GetDocumentation(static_cast<INT>(i), type_name.put(), nullptr, nullptr, nullptr);
        t.name = text_of(type_name.get());
        com::com_ptr<ITypeInfo> info;
        TYPEATTR* type_attr = nullptr;
        if (FAILED(lib->GetTypeInfo(i, info.put())) || FAILED(info->GetTypeAttr(&type_attr)))
            fail(L"the type library's type " + t.name + L" cannot be read");
        t.guid = com::guid_text(type_attr->guid);
        t.oleautomation = (type_attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION) != 0;
        t.dual = (type_attr->wTypeFlags & TYPEFLAG_FDUAL) != 0;
        info->ReleaseTypeAttr(type_attr);
        out.types.push_back(std::move(t));
    }
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) fail(L"usage: registration_nsh DLL OUT");
    const std::wstring dll = argv[1], out = argv[2];
    if (GetACP() != type_library_code_page)
        fail(L"runs in code page " + std::to_wstring(type_library_code_page) + L" only (this process has " +
             std::to_wstring(GetACP()) + L"; under Wine: LANG=zh_CN.UTF-8)");

    // As data: nothing of it runs, not even its entry point.
    com::unique_module module(
        LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) fail(L"cannot read " + dll + L" (error " + std::to_wstring(GetLastError()) + L")");
    const com::parsed_script module_script = registrar_script(module.get(), IDR_HOLLET);
    const com::parsed_script class_script = registrar_script(module.get(), IDR_MAINOBJ);
    const registration::type_library library = type_library_of(dll);

    // DllRegisterServer: the module's script, the class's, the type library; DllUnregisterServer:
    // the class's script, the type library, the module's script.
    registration::steps steps;
    std::wstring error;
    if (!registration::write_script(module_script, steps, error) ||
        !registration::write_script(class_script, steps, error) ||
        !registration::write_type_library(library, steps, error))
        fail(error);
    registration::remove_script(class_script, steps);
    registration::remove_type_library(library, steps);
    registration::remove_script(module_script, steps);

    std::string text;
    if (!registration::nsis_header(steps, text, error)) fail(error);
    FILE* file = _wfopen(out.c_str(), L"wb");
    if (!file) fail(L"cannot write " + out);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        _wremove(out.c_str());
        fail(L"cannot write " + out);
    }
    return 0;
}
