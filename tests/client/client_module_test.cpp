// The client module object and the type library of the real zq_client.dll.
#include <gtest/gtest.h>
#include "host_libraries.h"

namespace {

// Not the CLSID of a class: QueryObject takes such a GUID as the identity of a context to make.
const GUID some_identity = {0x1a2b3c4d, 0x0001, 0x4002, {0x80, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06}};

class ClientModuleTest : public ::testing::Test {
protected:
    // The module is created but not started, so that a test can see how it behaves before Start.
    void SetUp() override {
        ASSERT_TRUE(client.loaded());
        ASSERT_EQ(S_OK, client.create(CLSID_ZqClientModule, IID_IZqClientModule, module.put_void()));
    }

    host_library client{L"zq_client.dll"};
    com::com_ptr<IZqClientModule> module;
};

}  // namespace

TEST_F(ClientModuleTest, QueryObjectMakesContextsAndQueueClientsOnceStarted) {
    com::com_ptr<IUnknown> object;
    // Before Start the call fails and leaves the out pointer null; the same call succeeds once
    // Start has run.
    EXPECT_EQ(E_UNEXPECTED, module->QueryObject(some_identity, IID_IZqClientContext, object.put_void()));
    EXPECT_FALSE(object);

    ASSERT_EQ(S_OK, module->Start(0, 1));
    com::com_ptr<IZqClientContext> context;
    EXPECT_EQ(S_OK, module->QueryObject(some_identity, IID_IZqClientContext, context.put_void()));
    EXPECT_TRUE(context);

    com::com_ptr<IZqQueueClient> queue;
    ASSERT_EQ(S_OK, module->QueryObject(CLSID_ZqQueueClient, IID_IZqQueueClient, queue.put_void()));
    ASSERT_TRUE(queue);
    auto setup = queue.query<IZqQueueClientSetup>(IID_IZqQueueClientSetup);
    ASSERT_TRUE(setup);
    EXPECT_EQ(S_OK, setup->SetContext(context.get()));
    // A null context is accepted as well, so a caller can pass one to a client that already has a
    // context.
    EXPECT_EQ(S_OK, setup->SetContext(nullptr));
    EXPECT_TRUE(queue.query<IConnectionPointContainer>(IID_IConnectionPointContainer));
    // COM identity: two interface pointers belong to one object exactly when their IUnknown
    // pointers are equal, so the setup interface must be part of the queue client itself.
    EXPECT_EQ(queue.query<IUnknown>(IID_IUnknown).get(), setup.query<IUnknown>(IID_IUnknown).get());

    // Each GUID makes only its own kind of object.
    const struct {
        const GUID* object;
        const IID* iid;
    } mismatched[] = {
        {&CLSID_ZqQueueClient, &IID_IZqClientContext},
        {&some_identity, &IID_IZqQueueClient},
        {&some_identity, &IID_IZqClientModule},
    };
    // Each pair joins a GUID with an interface that its object does not offer. The answer must be
    // E_NOINTERFACE, with nothing left in the out pointer.
    for (const auto& m : mismatched) {
        com::com_ptr<IUnknown> wrong;
        EXPECT_EQ(E_NOINTERFACE, module->QueryObject(*m.object, *m.iid, wrong.put_void()));
        EXPECT_FALSE(wrong);
    }
    EXPECT_EQ(E_POINTER, module->QueryObject(some_identity, IID_IZqClientContext, nullptr));

    EXPECT_EQ(S_OK, module->Stop());
    com::com_ptr<IZqQueueClient> after_stop;
    EXPECT_EQ(E_UNEXPECTED,
              module->QueryObject(CLSID_ZqQueueClient, IID_IZqQueueClient, after_stop.put_void()));
}

// The queue client outlives the module object here, so it alone must hold the DLL in memory:
// S_FALSE while it lives, S_OK after its release.
TEST_F(ClientModuleTest, ModuleCanUnloadOnlyWhenNoObjectIsLeft) {
    ASSERT_EQ(S_OK, module->Start(0, 1));
    com::com_ptr<IZqQueueClient> queue;
    ASSERT_EQ(S_OK, module->QueryObject(CLSID_ZqQueueClient, IID_IZqQueueClient, queue.put_void()));
    module.reset();
    EXPECT_EQ(S_FALSE, client.can_unload_now());
    queue.reset();
    EXPECT_EQ(S_OK, client.can_unload_now());

    com::com_ptr<IUnknown> nothing;
    // The DLL's class factory does not offer the queue client; QueryObject on a started module is
    // the way to get one.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              client.create(CLSID_ZqQueueClient, IID_IUnknown, nothing.put_void()));
}

// The add-in converts the event's parameters by the type library it loads from the DLL's file.
TEST_F(ClientModuleTest, EmbeddedTypeLibraryDescribesTheResultEvent) {
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameW(GetModuleHandleW(L"zq_client.dll"), path, MAX_PATH));
    com::com_ptr<ITypeLib> library;
    ASSERT_EQ(S_OK, LoadTypeLib(path, library.put()));

    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, library->GetLibAttr(&attributes));
    EXPECT_TRUE(IsEqualGUID(LIBID_zq_clientLib, attributes->guid));
    library->ReleaseTLibAttr(attributes);

    com::com_ptr<ITypeInfo> events;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(DIID__IZqQueueClientEvents, events.put()));
    TYPEATTR* type = nullptr;
    ASSERT_EQ(S_OK, events->GetTypeAttr(&type));
    EXPECT_EQ(TKIND_DISPATCH, type->typekind);
    // Copied out because the TYPEATTR must not be read after ReleaseTypeAttr.
    const WORD functions = type->cFuncs;
    events->ReleaseTypeAttr(type);

    const FUNCDESC* on_result = nullptr;
    // Stops at the first function with DISPID 1 and keeps its descriptor, which is released at the
    // end of the test; those that do not match are released at once.
    for (WORD i = 0; i < functions && !on_result; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(S_OK, events->GetFuncDesc(i, &f));
        if (f->memid == 1)
            on_result = f;
        else
            events->ReleaseFuncDesc(f);
    }
    ASSERT_NE(nullptr, on_result) << "no function with DISPID 1";
    EXPECT_EQ(FUNC_DISPATCH, on_result->funckind);
    EXPECT_EQ(INVOKE_FUNC, on_result->invkind);
    ASSERT_EQ(4, on_result->cParams);
    // Descriptors list parameters in declaration order, whereas the arguments of an Invoke call
    // arrive in reverse.
    const VARTYPE expected[4] = {VT_I4, VT_I4, VT_VARIANT, VT_VARIANT};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], on_result->lprgelemdescParam[i].tdesc.vt) << "parameter " << i;

    // GetDocumentation hands over a BSTR that the caller must free.
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, events->GetDocumentation(1, &name, nullptr, nullptr, nullptr));
    EXPECT_STREQ(L"OnResult", name);
    SysFreeString(name);
    events->ReleaseFuncDesc(const_cast<FUNCDESC*>(on_result));
}
