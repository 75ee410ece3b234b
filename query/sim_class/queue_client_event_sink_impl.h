// Template members of CZqClientEventRoot.
#pragma once
#include <oleauto.h>
#include "com/com_ptr.h"

// Finds the type information of the event interface and keeps it in a slot shared by the sinks of
// one template instantiation. create_sink calls load_event_type_info, which reads the type library
// inside the already loaded zq_client.dll and returns quietly on failure. event_type_info then
// falls back to the registered library; if that fails too it returns null, and the next call tries
// again.
template <class T, const IID* event_iid>
void CZqClientEventRoot<T, event_iid>::load_event_type_info() {
    if (loaded_.get()) return;
    HMODULE client = GetModuleHandleW(L"zq_client.dll");
    if (!client) return;
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleFileNameW(client, path, MAX_PATH)) return;
    com::com_ptr<ITypeLib> lib;
    if (FAILED(LoadTypeLib(path, lib.put()))) return;
    com::com_ptr<ITypeInfo> info;
    if (FAILED(lib->GetTypeInfoOfGuid(*event_iid, info.put()))) return;
    com::com_ptr<ITypeInfo2> info2 = info.template query<ITypeInfo2>(IID_ITypeInfo2);
    loaded_.hold(info2 ? static_cast<ITypeInfo*>(info2.detach()) : info.detach());
}

template <class T, const IID* event_iid>
ITypeInfo* CZqClientEventRoot<T, event_iid>::event_type_info() {
    if (!loaded_.get()) {
        com::com_ptr<ITypeLib> lib;
        com::com_ptr<ITypeInfo> info;
        if (SUCCEEDED(LoadRegTypeLib(LIBID_zq_clientLib, major_version, minor_version, 0, lib.put())) &&
            SUCCEEDED(lib->GetTypeInfoOfGuid(*event_iid, info.put())))
            loaded_.hold(info.detach());
    }
    return loaded_.get();
}
