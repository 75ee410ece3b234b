// Allocation failures in the module's registration and in MainObj's COM methods. The exports and
// the resources are linked into this executable, and HKEY_CLASSES_ROOT is redirected for this
// process to a scratch key of the current user, so the sweep writes nothing the registration
// suite looks at.
#include <windows.h>
#include <oleauto.h>
#include <cwchar>
#include <string>
#include "Hollet.h"
#include "com/com_ptr.h"
#include "com/module.h"
#include "sweep.h"
#include "tests/support/registry_probe.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

namespace alloc_sweep {
namespace {

// A key of this process's own, so that runs side by side do not clear each other's.
const std::wstring scratch_parent = L"Software\\HolletAllocSweep";
const std::wstring scratch_run = scratch_parent + L"\\" + std::to_wstring(GetCurrentProcessId());
const std::wstring& clsid = registry_probe::hollet_clsid;
const std::wstring& libid = registry_probe::hollet_libid;
const std::wstring& appid = registry_probe::hollet_appid;

bool key_exists(const std::wstring& path) { return registry_probe::key_exists(HKEY_CLASSES_ROOT, path); }

std::wstring value_of(const std::wstring& path, const wchar_t* name = nullptr) {
    return registry_probe::text_value(HKEY_CLASSES_ROOT, path, name);
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (scratch_run + L"\\Classes").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &scratch_, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, scratch_), ERROR_SUCCESS);
        // A key made through the redirected root must land in the scratch key and nowhere else.
        HKEY probe;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"HolletAllocSweepProbe", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &probe, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(probe);
        HKEY seen;
        ASSERT_EQ(RegOpenKeyExW(scratch_, L"HolletAllocSweepProbe", 0, KEY_READ, &seen), ERROR_SUCCESS)
            << "HKEY_CLASSES_ROOT is not redirected";
        RegCloseKey(seen);
        clear();
    }
    void TearDown() override {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (scratch_) RegCloseKey(scratch_);
        RegDeleteTreeW(HKEY_CURRENT_USER, scratch_run.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, scratch_parent.c_str());  // once no other run holds a key there
    }

    void clear() { RegDeleteTreeW(scratch_, nullptr); }

    HKEY scratch_ = nullptr;
};

TEST_F(Registration, RegisteringWritesEverythingOrReportsOutOfMemory) {
    const std::wstring module = com::module_file_name();
    sweep([&] { clear(); }, [] { return DllRegisterServer(); },
          [&](HRESULT hr) {
              if (hr == E_OUTOFMEMORY) return failure();
              if (hr != S_OK) return wrong("HRESULT " + std::to_string(hr));
              const bool whole =
                  value_of(L"Hollet.MainObj\\CLSID") == clsid &&
                  value_of(L"Hollet.MainObj.1\\CLSID") == clsid &&
                  value_of(L"CLSID\\" + clsid + L"\\InprocServer32") == module &&
                  value_of(L"CLSID\\" + clsid + L"\\InprocServer32", L"ThreadingModel") == L"Apartment" &&
                  value_of(L"CLSID\\" + clsid, L"AppID") == appid &&
                  value_of(L"AppID\\" + appid) == L"Hollet" &&
                  value_of(L"AppID\\Hollet.DLL", L"AppID") == appid &&
                  key_exists(L"TypeLib\\" + libid + L"\\1.0");
              return whole ? right() : wrong("S_OK with keys missing");
          });
}

TEST_F(Registration, UnregisteringRemovesEverythingOrReportsOutOfMemory) {
    sweep(
        [&] {
            clear();
            ASSERT_EQ(DllRegisterServer(), S_OK);
        },
        [] { return DllUnregisterServer(); },
        [&](HRESULT hr) {
            if (hr == E_OUTOFMEMORY) return failure();
            if (hr != S_OK) return wrong("HRESULT " + std::to_string(hr));
            const bool gone = !key_exists(L"CLSID\\" + clsid) && !key_exists(L"Hollet.MainObj") &&
                              !key_exists(L"Hollet.MainObj.1") && !key_exists(L"AppID\\" + appid) &&
                              !key_exists(L"AppID\\Hollet.DLL") &&
                              !key_exists(L"TypeLib\\" + libid + L"\\1.0");
            return gone && key_exists(L"CLSID") && key_exists(L"AppID") ? right()
                                                                        : wrong("S_OK with keys left");
        });
}

// Making MainObj through its class object and asking its IDispatch for type information.
TEST(AllocationSweep, MainObjAnswersOrReportsOutOfMemory) {
    struct answer {
        HRESULT hr = E_FAIL;
        bool named = false;  // the type information is IMainObj's
    };
    sweep(
        [] {},
        [] {
            answer a;
            com::com_ptr<IClassFactory> factory;
            a.hr = DllGetClassObject(CLSID_MainObj, IID_IClassFactory, factory.put_void());
            if (FAILED(a.hr)) return a;
            com::com_ptr<IDispatch> object;
            a.hr = factory->CreateInstance(nullptr, IID_IDispatch, object.put_void());
            if (FAILED(a.hr)) return a;
            com::com_ptr<ITypeInfo> info;
            a.hr = object->GetTypeInfo(0, 0, info.put());
            if (FAILED(a.hr)) return a;
            BSTR name = nullptr;
            a.hr = info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
            a.named = name && std::wcscmp(name, L"IMainObj") == 0;  // compared here: a copy would allocate
            SysFreeString(name);
            DISPID id = 0;
            LPOLESTR member = const_cast<LPOLESTR>(L"NoSuchMember");
            if (SUCCEEDED(a.hr) && object->GetIDsOfNames(IID_NULL, &member, 1, 0, &id) != DISP_E_UNKNOWNNAME)
                a.hr = E_UNEXPECTED;
            return a;
        },
        [](const answer& a) {
            if (a.hr == E_OUTOFMEMORY) return failure();
            return a.hr == S_OK && a.named ? right() : wrong("HRESULT " + std::to_string(a.hr));
        });
    EXPECT_EQ(com::this_module().lock_count(), 0) << "an object or the class object was left behind";
}

}  // namespace
}  // namespace alloc_sweep
