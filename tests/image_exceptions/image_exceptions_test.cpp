// C++ exceptions in the shipped image: a failed allocation deep inside a COM method of the
// Hollet.dll that ships (its calls of the C runtime's malloc pointed at one that refuses the next
// request) throws std::bad_alloc from libstdc++ through the add-in's frames to the method's
// boundary guard, which answers E_OUTOFMEMORY; the same call works at once afterwards. Without the
// unwind tables registered, the throw would end the process instead. Only the one request is
// refused: the unwinder allocates too, for its first throw in a process.
#include <gtest/gtest.h>

#include <atomic>

#include "Hollet.h"
#include "com/com_ptr.h"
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

std::wstring shipped_image() {
    wchar_t path[MAX_PATH] = {};
    GetEnvironmentVariableW(L"HOLLET_SHIPPED_DLL", path, MAX_PATH);
    return path;
}

TEST(ShippedImage, AnExceptionInsideAComMethodIsCaughtAtItsBoundary) {
    addin_module addin(shipped_image());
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
    to_refuse = 1;
    const HRESULT refused_result = main_obj->GetTypeInfo(0, 0, info.put());
    EXPECT_EQ(refused.load(), 1) << "no allocation was refused: nothing was thrown";
    EXPECT_EQ(refused_result, E_OUTOFMEMORY);
    EXPECT_EQ(info.get(), nullptr);

    EXPECT_EQ(main_obj->GetTypeInfo(0, 0, info.put()), S_OK);
    EXPECT_NE(info.get(), nullptr);
}

}  // namespace
