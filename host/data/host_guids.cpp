// The host's fixed GUIDs that host_interfaces.h declares by DEFINE_GUID (class ids among them),
// defined for this module. The system headers come first, so that only the host's are defined here.
#include <ocidl.h>
#include <oaidl.h>
#include <initguid.h>
#include "host_interfaces.h"
