// The enumerators of the queue client's connection point and of its connections. Each holds its
// own references to what it lists, taken when it was made.
#pragma once
#include <ocidl.h>
#include <vector>

HRESULT create_connection_enumerator(const std::vector<CONNECTDATA>& connections, IEnumConnections** out);
HRESULT create_connection_point_enumerator(IConnectionPoint* point, IEnumConnectionPoints** out);
