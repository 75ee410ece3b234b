// The resources of the real Hollet.dll: their language, the version block, and the type library
// as a client reads it.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>
#include <string>
#include <vector>
#include "Hollet.h"
#include "com/com_ptr.h"
#include "tests/support/test_folder.h"

using com::com_ptr;

namespace {

// Checks the resources and the type library of a built Hollet.dll that lies where beside_test
// points. The Resources tests look entries up by type, name and language in a data file mapping,
// while the version test reads the same file by its path. The TypeLibrary tests load the library
// without registering it, then go from it to a type by GUID and from that type to the ones it
// refers to. Each test gets a fixture of its own, so no handle or interface passes from one test
// to another.
constexpr WORD chinese_prc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);  // 2052

// The list parameter carries the address of the caller's vector through the enumeration. Returning
// TRUE keeps the enumeration going, so a second language is collected too instead of being hidden
// behind the first.
BOOL CALLBACK add_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

// A data file view of the DLL: resources only, no code run.
class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        // Mapped this way the DLL's entry point does not run and its imports are not resolved, so
        // the handle serves resource calls only. A failed ASSERT here keeps the test body from
        // running with a null module.
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << GetLastError();
    }
    void TearDown() override {
        // TearDown also runs after SetUp has failed, when module is still null.
        if (module) FreeLibrary(module);
    }

    std::vector<WORD> languages(LPCWSTR type, LPCWSTR name) {
        std::vector<WORD> out;
        // The enumeration calls back before it returns, so the address of a local vector is good
        // for long enough. A resource that does not exist leaves the list empty.
        EnumResourceLanguagesW(module, type, name, add_language, reinterpret_cast<LONG_PTR>(&out));
        return out;
    }

    const std::wstring path = beside_test(L"Hollet.dll");
    HMODULE module = nullptr;
};

TEST_F(Resources, EveryResourceIsInChineseSimplifiedAndOnlyThat) {
    // Strings are stored in blocks of 16 and the blocks are numbered from 1, so string 100 is in
    // block 100 / 16 + 1 = 7, which holds ids 96 to 111.
    const struct {
        const char* what;
        LPCWSTR type;
        LPCWSTR name;
    } cases[] = {
        {"REGISTRY 101", L"REGISTRY", MAKEINTRESOURCEW(101)},
        {"REGISTRY 102", L"REGISTRY", MAKEINTRESOURCEW(102)},
        {"TYPELIB 1", L"TYPELIB", MAKEINTRESOURCEW(1)},
        {"string 100 (its block)", MAKEINTRESOURCEW(6) /* RT_STRING */, MAKEINTRESOURCEW(100 / 16 + 1)},
        {"version 1", MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing with a list of exactly one language catches a missing resource (empty list), a
        // wrong language and an additional one alike.
        EXPECT_EQ(languages(c.type, c.name), std::vector<WORD>{chinese_prc});
        HRSRC found = FindResourceExW(module, c.type, c.name, chinese_prc);
        ASSERT_NE(found, nullptr);
        EXPECT_GT(SizeofResource(module, found), 0u);
    }
}

TEST_F(Resources, StringHundredIsTheProjectName) {
    wchar_t text[64] = {};
    // LoadStringW returns the length without the terminator, 6 for this text, and 0 when the
    // string is not found.
    ASSERT_EQ(LoadStringW(module, 100, text, 64), 6);
    EXPECT_STREQ(text, L"Hollet");
}

TEST_F(Resources, VersionBlockCarriesItsValues) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // VerQueryValueW returns pointers into this buffer and not copies, so the block has to outlive
    // fixed, translations and each value below.
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u) << "1.0";
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u) << "0.1";
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    // Mirrors one entry of the translation list: two 16-bit values, language first, 4 bytes in
    // all.
    struct translation {
        WORD language, code_page;
    };
    translation* translations = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translations), &length));
    ASSERT_EQ(length, sizeof(translation)) << "one string table";
    // 0x0804 is 2052, the language the resources are stored under, and 936 is 0x03A8. Written as
    // eight hex digits the pair gives 080403a8, the name of the string table queried below.
    EXPECT_EQ(translations[0].language, 0x0804);
    EXPECT_EQ(translations[0].code_page, 936);

    // The wizard's placeholders start with this text; the rest of each is left as the wizard wrote it.
    const std::wstring placeholder = L"TODO: ";
    const struct {
        const wchar_t* name;
        const wchar_t* value;  // null: a placeholder
    } strings[] = {
        {L"FileVersion", L"1.0.0.1"},     {L"ProductVersion", L"1.0.0.1"},
        {L"InternalName", L"Hollet.dll"}, {L"OriginalFilename", L"Hollet.dll"},
        {L"CompanyName", nullptr},        {L"FileDescription", nullptr},
        {L"LegalCopyright", nullptr},     {L"ProductName", nullptr},
    };
    for (const auto& s : strings) {
        // Narrowing character by character loses nothing here, because the names in the table are
        // plain ASCII.
        SCOPED_TRACE(testing::Message() << "StringFileInfo " << std::string(s.name, s.name + wcslen(s.name)));
        const std::wstring key = std::wstring(L"\\StringFileInfo\\080403a8\\") + s.name;
        wchar_t* value = nullptr;
        // A missing entry has to stop the test, since value is read as a terminated string right
        // after this.
        ASSERT_TRUE(VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length));
        // Only the beginning of a placeholder is compared. A value shorter than the prefix gives a
        // shorter substr and so fails the comparison without reading past its end.
        if (s.value)
            EXPECT_STREQ(value, s.value);
        else
            EXPECT_EQ(std::wstring(value).substr(0, placeholder.size()), placeholder);
    }
}

// The type library, read the way a client of the DLL reads it: from resource 1 of the file.
class TypeLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // REGKIND_NONE loads the library without writing to the registry, so the test leaves the
        // machine's registrations alone.
        ASSERT_EQ(LoadTypeLibEx(beside_test(L"Hollet.dll").c_str(), REGKIND_NONE, library.put()), S_OK);
    }

    // An index of -1 asks for the library's own documentation, and 0 upwards for that of a type.
    // The caller owns both strings; SysFreeString accepts null, so a missing one needs no check.
    static std::wstring help_string(ITypeLib* lib, INT index) {
        BSTR name = nullptr, help = nullptr;
        EXPECT_EQ(lib->GetDocumentation(index, &name, &help, nullptr, nullptr), S_OK);
        std::wstring out = help ? help : L"";
        SysFreeString(name);
        SysFreeString(help);
        return out;
    }

    // Type library text is stored as code page 936 bytes; a client reads it back through the
    // system's ANSI code page, so on a Chinese system it reads as the text itself.
    static std::wstring as_read_back(const std::wstring& text) {
        // Code page 936 takes at most two bytes for a UTF-16 unit. The library's help string has
        // 14 units, so the buffer gets 28 bytes and is cut to the 17 used: 11 ASCII characters and
        // three of two bytes each.
        std::string bytes(text.size() * 2, '\0');
        bytes.resize(WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, nullptr));
        // A byte never decodes to more than one UTF-16 unit, so this size is enough. Those 17
        // bytes come back as 14 units under code page 936, but as 17 under a single-byte code
        // page.
        std::wstring out(bytes.size(), L'\0');
        out.resize(MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                                       static_cast<int>(out.size())));
        return out;
    }

    com_ptr<ITypeLib> library;
};

TEST_F(TypeLibrary, HelpStringsAndTypes) {
    TLIBATTR* attributes = nullptr;
    // The attribute block belongs to the library and must go back through ReleaseTLibAttr. The
    // checks before that are EXPECTs, which do not return early, so the release is reached even
    // when one fails.
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, LIBID_HolletLib);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    EXPECT_EQ(attributes->lcid, 0u) << "locale neutral";
    library->ReleaseTLibAttr(attributes);

    EXPECT_EQ(help_string(library.get(), -1), as_read_back(L"Hollet 1.0 \u7c7b\u578b\u5e93"));

    const struct {
        const GUID* guid;
        const wchar_t* help;
        TYPEKIND kind;
        WORD flags;  // all of these must be set
    } types[] = {
        {&IID_IMainObj, L"IMainObj \u63a5\u53e3", TKIND_DISPATCH,
         TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE},
        {&CLSID_MainObj, L"MainObj Class", TKIND_COCLASS, TYPEFLAG_FCANCREATE},
    };
    // With a count of two and two different GUIDs found in the loop, the library can hold no
    // further type.
    ASSERT_EQ(library->GetTypeInfoCount(), 2u);
    for (const auto& t : types) {
        SCOPED_TRACE(t.kind == TKIND_COCLASS ? "MainObj" : "IMainObj");
        com_ptr<ITypeInfo> info;
        ASSERT_EQ(library->GetTypeInfoOfGuid(*t.guid, info.put()), S_OK);
        UINT index = 0;
        com_ptr<ITypeLib> owner;
        // GetDocumentation wants the type's position in the library, which a lookup by GUID does
        // not give; this call supplies it.
        ASSERT_EQ(info->GetContainingTypeLib(owner.put(), &index), S_OK);
        EXPECT_EQ(help_string(library.get(), static_cast<INT>(index)), as_read_back(t.help));

        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, t.kind);
        // Masking first lets a type carry further flags without failing the test.
        EXPECT_EQ(attr->wTypeFlags & t.flags, t.flags);
        if (t.kind == TKIND_DISPATCH) {
            // The seven are the three methods of IUnknown and the four of IDispatch, which the
            // dispatch half lists as its own.
            EXPECT_EQ(attr->cFuncs, 7) << "IDispatch's own seven, nothing more";
        }
        info->ReleaseTypeAttr(attr);
    }
}

// The vtable half of the dual interface carries oleautomation and derives from IDispatch.
TEST_F(TypeLibrary, IMainObjIsADualOleAutomationInterfaceOverIDispatch) {
    com_ptr<ITypeInfo> dispatch_half;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IMainObj, dispatch_half.put()), S_OK);
    HREFTYPE ref = 0;
    // For a dual interface the special index -1 leads from the dispatch half to the vtable half.
    // The reference it yields has meaning only for the type info that gave it, so the next call
    // goes to dispatch_half too.
    ASSERT_EQ(dispatch_half->GetRefTypeOfImplType(-1, &ref), S_OK);
    com_ptr<ITypeInfo> vtable_half;
    ASSERT_EQ(dispatch_half->GetRefTypeInfo(ref, vtable_half.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(vtable_half->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    const WORD wanted = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;
    EXPECT_EQ(attr->wTypeFlags & wanted, wanted);
    // Unlike the dispatch half with its seven, the vtable half counts only the methods it adds to
    // its base.
    EXPECT_EQ(attr->cFuncs, 0) << "no methods of its own";
    EXPECT_EQ(attr->cImplTypes, 1);
    vtable_half->ReleaseTypeAttr(attr);

    // Index 0 is now the base interface, and ref is reused for a reference that belongs to
    // vtable_half.
    ASSERT_EQ(vtable_half->GetRefTypeOfImplType(0, &ref), S_OK);
    com_ptr<ITypeInfo> base;
    ASSERT_EQ(vtable_half->GetRefTypeInfo(ref, base.put()), S_OK);
    ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_IDispatch);
    base->ReleaseTypeAttr(attr);
}

TEST_F(TypeLibrary, IMainObjIsTheDefaultInterfaceOfTheClass) {
    com_ptr<ITypeInfo> coclass;
    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_MainObj, coclass.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    // The count is copied out so that the attributes are released before an ASSERT can leave the
    // test.
    const WORD implemented = attr->cImplTypes;
    coclass->ReleaseTypeAttr(attr);
    ASSERT_EQ(implemented, 1);

    INT flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
    // The default flag marks the interface a client gets when it names only the class; the source
    // flag would mark an outgoing one, which the class calls instead of implementing.
    EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
    EXPECT_FALSE(flags & IMPLTYPEFLAG_FSOURCE);

    HREFTYPE ref = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
    com_ptr<ITypeInfo> implemented_info;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, implemented_info.put()), S_OK);
    ASSERT_EQ(implemented_info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_IMainObj);
    implemented_info->ReleaseTypeAttr(attr);
}

}  // namespace
