// zq_data.dll's exports: the class object of CLSID_ZqDataObject and the unload check.
#include "com/class_object_cache.h"
#include "com/module.h"
#include "node_object.h"

namespace {

using zq_data::node_object;

com::module data_module(GUID_NULL, GUID_NULL);

// Nodes are never aggregated.
HRESULT create_node(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return node_object::create_root(iid, out);
}

com::class_object_cache<node_object, create_node> node_classes(CLSID_ZqDataObject);

}  // namespace

// Live nodes, class-object references held outside and server locks.
com::module& com::this_module() { return data_module; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return node_classes.get(clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return com::this_module().lock_count() == 0 ? S_OK : S_FALSE; }
