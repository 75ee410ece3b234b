// MainObj's COM contract, on the real Hollet.dll.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>
#include "Hollet.h"
#include "addin_module.h"
#include "com/com_ptr.h"
#include "host_interfaces.h"

using com::com_ptr;

namespace {

// Each test gets a fixture of its own, which loads the DLL when it is built and frees it when it
// is destroyed. Smart pointers local to a test body are gone by then, so they release their
// objects while the DLL's code is still loaded.
class ComContract : public ::testing::Test {
protected:
    // Runs once, before the first fixture is built, and puts the thread that runs the tests into a
    // single-threaded apartment. The matching CoUninitialize comes after the last fixture is gone.
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can call both
        // entry points without checking them again.
        ASSERT_NE(addin.handle, nullptr);
        ASSERT_TRUE(addin.get_class_object && addin.can_unload_now);
    }

    com_ptr<IClassFactory> factory() {
        com_ptr<IClassFactory> f;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one. Each call asks the DLL for the class object again, and a temporary result
        // gives up its reference at the end of the statement.
        EXPECT_EQ(addin.get_class_object(CLSID_MainObj, IID_IClassFactory, f.put_void()), S_OK);
        return f;
    }

    template <class I>
    com_ptr<I> query(IUnknown* object, REFIID iid) {
        com_ptr<I> out;
        EXPECT_EQ(object->QueryInterface(iid, out.put_void()), S_OK);
        return out;
    }

    addin_module addin;
};

TEST_F(ComContract, InterfaceMapPutsIUnknownIMainObjAndIDispatchOnTheFirstTable) {
    com_ptr<IUnknown> object;
    ASSERT_EQ(factory()->CreateInstance(nullptr, IID_IUnknown, object.put_void()), S_OK);
    auto main = query<IMainObj>(object.get(), IID_IMainObj);
    auto dispatch = query<IDispatch>(object.get(), IID_IDispatch);
    auto host = query<IHostAddin>(object.get(), IID_IHostAddin);
    // The casts to void* compare plain addresses: the first three interfaces share one pointer,
    // and IHostAddin has another.
    EXPECT_EQ(static_cast<void*>(object.get()), static_cast<void*>(main.get()));
    EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(main.get()));
    EXPECT_NE(static_cast<void*>(host.get()), static_cast<void*>(main.get()));
    // IUnknown through the second table comes back to the first: one identity.
    auto identity = query<IUnknown>(host.get(), IID_IUnknown);
    EXPECT_EQ(identity.get(), object.get());

    const IID* refused[] = {&IID_IClassFactory, &IID_IPersist, &IID_ITypeInfo, &IID_NULL};
    for (const IID* iid : refused) {
        // Starts as a non-null dummy, so finding nullptr afterwards proves that the refused call
        // cleared it.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(object->QueryInterface(IID_IMainObj, nullptr), E_POINTER);
}

TEST_F(ComContract, HostAddinOperationsSucceed) {
    com_ptr<IHostAddin> host;
    // The class object hands out IHostAddin directly; a caller need not ask for IUnknown first.
    ASSERT_EQ(factory()->CreateInstance(nullptr, IID_IHostAddin, host.put_void()), S_OK);
    // No script environment exists in this process: Initialize still succeeds.
    EXPECT_EQ(host->Initialize(0), S_OK);
    EXPECT_EQ(host->HostCallA(42), S_OK);
    EXPECT_EQ(host->HostCallB(), S_OK);
    EXPECT_EQ(host->HostCallC(1, 2), S_OK);
}

TEST_F(ComContract, ClassObjectErrors) {
    void* out = reinterpret_cast<void*>(1);
    // An interface id stands in for the class id here: a well-formed GUID that names no class.
    // Below, the class is known and the interface is not, which must give E_NOINTERFACE instead.
    EXPECT_EQ(addin.get_class_object(IID_IMainObj, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(addin.get_class_object(CLSID_MainObj, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(addin.get_class_object(CLSID_MainObj, IID_IMainObj, &out), E_NOINTERFACE);

    auto f = factory();
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IMainObj, nullptr), E_POINTER);
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ComContract, LockCountFollowsObjectsClassObjectReferencesAndLockServer) {
    // Nothing is held yet, so the count must start at zero; otherwise the later answers would
    // prove nothing.
    EXPECT_EQ(addin.can_unload_now(), S_OK);
    {
        auto f = factory();
        EXPECT_EQ(addin.can_unload_now(), S_FALSE) << "a class object reference held outside";
        com_ptr<IUnknown> object;
        ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, object.put_void()), S_OK);
        // With the class object reference dropped, the live object is the one thing left that can
        // keep the module in use.
        f.reset();
        EXPECT_EQ(addin.can_unload_now(), S_FALSE) << "a live MainObj";

        // The object registers the script object's functions through Initialize; releasing the
        // last MainObj still lets the module answer S_OK.
        query<IHostAddin>(object.get(), IID_IHostAddin)->Initialize(0);
    }
    // The block above has released the object, so the answer returns to S_OK.
    EXPECT_EQ(addin.can_unload_now(), S_OK);

    auto f = factory();
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    // Dropping the reference must not undo the lock, so S_FALSE now comes from LockServer alone.
    f.reset();
    EXPECT_EQ(addin.can_unload_now(), S_FALSE);
    // The lock belongs to the module and not to the reference that took it, so a newly fetched
    // class object can release it. That temporary is gone before the next line asks.
    factory()->LockServer(FALSE);
    EXPECT_EQ(addin.can_unload_now(), S_OK);
}

// A minimal outer object for aggregation: it owns the inner unknown and counts its references.
class outer_object : public IUnknown {
public:
    // Starts at 1 for the test's own reference. The object lives on the stack, so Release merely
    // counts and never deletes.
    ULONG refs = 1;
    // A raw pointer, since the test itself decides when the inner object is released.
    IUnknown* inner = nullptr;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        // The outer object must answer for IUnknown itself, as passing the request on would give
        // the aggregate a second identity. Other interfaces are left to the inner object, which
        // counts their references on the outer one.
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

TEST_F(ComContract, AggregatedObjectDelegatesToItsOuterObject) {
    outer_object outer;
    auto f = factory();
    void* out = reinterpret_cast<void*>(1);
    // COM lets an aggregated object be created through IUnknown alone, because the outer object
    // needs the inner one's own IUnknown to control its lifetime. Asking for IMainObj must
    // therefore fail and clear out.
    EXPECT_EQ(f->CreateInstance(&outer, IID_IMainObj, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    // Read after creation, so references taken while the aggregate was being built do not disturb
    // the comparison.
    ULONG before = outer.refs;
    IHostAddin* host = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IHostAddin, reinterpret_cast<void**>(&host)), S_OK);
    EXPECT_EQ(outer.refs, before + 1) << "the inner object's interfaces count on the outer object";
    IUnknown* identity = nullptr;
    // The request goes from host to the outer object, which returns itself and counts one more
    // reference. The two Release calls below take back this one and the one from host, which
    // brings the count to before again.
    ASSERT_EQ(host->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer)) << "IUnknown of an inner interface is the outer";
    identity->Release();
    host->Release();
    EXPECT_EQ(outer.refs, before);
    EXPECT_EQ(addin.can_unload_now(), S_FALSE) << "the aggregate is alive";
    f.reset();
    // inner is the inner object's own IUnknown, so this Release ends the inner object and leaves
    // outer.refs alone. The class object reference had to go first, as it would keep the module in
    // use by itself.
    outer.inner->Release();
    EXPECT_EQ(addin.can_unload_now(), S_OK);
}

TEST_F(ComContract, DispatchAnswersFromTheTypeLibrary) {
    com_ptr<IDispatch> dispatch;
    ASSERT_EQ(factory()->CreateInstance(nullptr, IID_IDispatch, dispatch.put_void()), S_OK);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(dispatch->GetTypeInfoCount(nullptr), E_POINTER);

    com_ptr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IMainObj));
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FNONEXTENSIBLE);
    // A TYPEATTR must go back to the type info that gave it, so this happens before attr is used
    // again for the interface side.
    info->ReleaseTypeAttr(attr);
    // The interface side of the dual interface carries the oleautomation flag.
    HREFTYPE interface_side = 0;
    // For a dual interface, index -1 asks for the other half of the pair: from the dispatch side
    // it leads to the vtable side.
    ASSERT_EQ(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &interface_side), S_OK);
    com_ptr<ITypeInfo> vtable_info;
    ASSERT_EQ(info->GetRefTypeInfo(interface_side, vtable_info.put()), S_OK);
    ASSERT_EQ(vtable_info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
    // cFuncs counts what the interface itself declares; the methods inherited from IDispatch are
    // not in it.
    EXPECT_EQ(attr->cFuncs, 0) << "no members of its own";
    vtable_info->ReleaseTypeAttr(attr);
    BSTR name = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"IMainObj");
    // The caller owns a BSTR returned by GetDocumentation and has to free it.
    SysFreeString(name);

    ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
    // One type info was reported above, so 0 is the one valid index and 1 is already out of range.
    EXPECT_EQ(dispatch->GetTypeInfo(1, 0, &none), DISP_E_BADINDEX);

    // IMainObj lists no members of its own: names are unknown, calls find no member.
    OLECHAR member[] = L"calc_file_cid";
    LPOLESTR names[] = {member};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    DISPPARAMS none_params = {};
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none_params, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

TEST_F(ComContract, TypeLibraryDescribesHolletLib) {
    com_ptr<ITypeLib> lib;
    // REGKIND_NONE loads the library from the DLL without registering it, so the test leaves the
    // registry as it was.
    ASSERT_EQ(LoadTypeLibEx(beside_test(L"Hollet.dll").c_str(), REGKIND_NONE, lib.put()), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_HolletLib));
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0u);
    lib->ReleaseTLibAttr(attr);
    EXPECT_EQ(lib->GetTypeInfoCount(), 2u);

    com_ptr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_MainObj, coclass.put()), S_OK);
    TYPEATTR* cattr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&cattr), S_OK);
    EXPECT_EQ(cattr->typekind, TKIND_COCLASS);
    // This flag marks the class as one that clients can create themselves, as through
    // CoCreateInstance.
    EXPECT_TRUE(cattr->wTypeFlags & TYPEFLAG_FCANCREATE);
    coclass->ReleaseTypeAttr(cattr);
    BSTR doc = nullptr;
    // The null arguments skip the parts not wanted: here the description is read, not the name.
    ASSERT_EQ(coclass->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_STREQ(doc, L"MainObj Class");
    SysFreeString(doc);
}

}  // namespace
