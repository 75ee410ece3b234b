// The process-wide client module instance of the host's zq_client.dll.
#pragma once
#include <string>

namespace zq::sim_class {

// Path from which the client module is made; a module-level object of the add-in.
extern std::wstring client_module_path;

}  // namespace zq::sim_class
