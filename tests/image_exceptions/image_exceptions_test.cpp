// C++ exceptions in the shipped image: a failed allocation deep inside a COM method of the
// Hollet.dll that ships (its calls of the C runtime's malloc pointed at one that refuses the next
// request) throws std::bad_alloc from libstdc++ through the add-in's frames to the method's
// boundary guard, which answers E_OUTOFMEMORY; the same call works at once afterwards. Without the
// unwind tables registered with the image's own unwinder, the throw would end the process instead.
// Only the one request is refused: the unwinder allocates too, for its first throw in a load.
//
// So it is in a host built with mingw-w64 gcc, which has gcc's shared libgcc loaded
// (HOLLET_SHARED_LIBGCC): loaded before the add-in's first load, or between an unload and a reload.
// Once loaded, that library stays: the script runtime, built with gcc as well, takes a reference.
#include <gtest/gtest.h>

#include <atomic>

#include "Hollet.h"
#include "com/com_ptr.h"
#include "com/unique_handle.h"
#include "import_slot.h"
#include "tests/addin/addin_module.h"

namespace {

using malloc_fn = void*(__cdecl*)(size_t);
malloc_fn runtime_malloc = nullptr;
std::atomic<int> to_refuse{0};
std::atomic<int> refused{0};

void* __cdecl refusing_malloc(size_t size) {
    if (to_refuse > 0) {
        --to_refuse;
        ++refused;
        return nullptr;
    }
    return runtime_malloc(size);
}

std::wstring setting(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    GetEnvironmentVariableW(name, value, MAX_PATH);
    return value;
}

constexpr wchar_t shared_libgcc_name[] = L"libgcc_s_dw2-1.dll";

// One load of the shipped image: the refused allocation inside GetTypeInfo is answered, and the call
// works at once afterwards; then the image unloads.
void expect_refusal_answered() {
    {
        addin_module addin(setting(L"HOLLET_SHIPPED_DLL"));
        ASSERT_TRUE(addin.handle) << "cannot load " << GetLastError();
        redirected_import slot(import_slot(addin.handle, "msvcrt.dll", "malloc"),
                               reinterpret_cast<void*>(&refusing_malloc));
        ASSERT_TRUE(slot.original()) << "the image imports no malloc";
        runtime_malloc = reinterpret_cast<malloc_fn>(slot.original());

        com::com_ptr<IClassFactory> factory;
        ASSERT_EQ(addin.get_class_object(CLSID_MainObj, IID_IClassFactory, factory.put_void()), S_OK);
        com::com_ptr<IDispatch> main_obj;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, main_obj.put_void()), S_OK);

        // The type information's first load builds the module's path in a std::wstring.
        com::com_ptr<ITypeInfo> info;
        refused = 0;
        to_refuse = 1;
        const HRESULT refused_result = main_obj->GetTypeInfo(0, 0, info.put());
        EXPECT_EQ(refused.load(), 1) << "no allocation was refused: nothing was thrown";
        EXPECT_EQ(refused_result, E_OUTOFMEMORY);
        EXPECT_EQ(info.get(), nullptr);

        EXPECT_EQ(main_obj->GetTypeInfo(0, 0, info.put()), S_OK);
        EXPECT_NE(info.get(), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW(setting(L"HOLLET_SHIPPED_DLL").c_str()), nullptr) << "the image stayed loaded";
}

com::unique_module load_shared_libgcc() {
    return com::unique_module(LoadLibraryW(setting(L"HOLLET_SHARED_LIBGCC").c_str()));
}

// A host without a shared libgcc, which loads one between an unload of the add-in and a reload.
TEST(ShippedImage, AnExceptionInsideAComMethodIsCaughtAtItsBoundary) {
    ASSERT_EQ(GetModuleHandleW(shared_libgcc_name), nullptr) << "the shared libgcc is loaded already";
    expect_refusal_answered();
    const com::unique_module libgcc = load_shared_libgcc();
    ASSERT_TRUE(libgcc) << "cannot load the shared libgcc: " << GetLastError();
    expect_refusal_answered();
}

// A host that has its shared libgcc loaded before the add-in's first load: run in a process of its
// own as well (image_exceptions_libgcc_first).
TEST(ShippedImageInAGccHost, AnExceptionInsideAComMethodIsCaughtAtItsBoundary) {
    const com::unique_module libgcc = load_shared_libgcc();
    ASSERT_TRUE(libgcc) << "cannot load the shared libgcc: " << GetLastError();
    expect_refusal_answered();
}

}  // namespace
