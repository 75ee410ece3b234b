// Every module-level object of the add-in, in one place: C++ builds them in this order when the
// module loads and tears them down in the reverse order when it unloads. Objects first built on
// use (the script object's CToolObject) register their destruction later, so they go first.
#include "module_objects.h"
#include "identity.h"
#include "query/peer_identity.h"
#include "query/sim_class/client_module.h"

namespace {
com::module hollet_module(LIBID_HolletLib, APPID_Hollet);
}

com::module& com::this_module() { return hollet_module; }

com::window_module hollet_window_module;

com::window_module& com::this_window_module() { return hollet_window_module; }

std::wstring zq::sim_class::client_module_path = L"zq_client.dll";

std::map<int32_t, std::wstring> peer_id_cache;

com::class_object_cache<CMainObj> hollet_classes(CLSID_MainObj);
