// Every module-level object of the add-in, in one place: C++ builds them in this order when the
// module loads and tears them down in the reverse order when it is freed by FreeLibrary (at process
// exit nothing is torn down: see dllmain.cpp). The script object's CToolObject is none of them: it
// goes when the module's last lock does, before the module can unload, and so does whatever of
// another module these objects keep (module_teardown.h).
#include "module_objects.h"
#include "identity.h"
#include "module_teardown.h"
#include "query/peer_identity.h"
#include "query/sim_class/client_module.h"
#include "script/script_object.h"

namespace {
com::module hollet_module(LIBID_HolletLib, APPID_Hollet, release_module_references);
}

com::module& com::this_module() { return hollet_module; }

com::window_module hollet_window_module;

com::window_module& com::this_window_module() { return hollet_window_module; }

std::wstring zq::sim_class::client_module_path = L"zq_client.dll";

zq::win32::multithread::mutex zq::sim_class::client_module_mutex;

std::map<int32_t, std::wstring> peer_id_cache;

com::class_object_cache<CMainObj> hollet_classes(CLSID_MainObj);
