#include "peer_identity.h"
#include <windows.h>
#include <cstring>
#include "com/com_ptr.h"
#include "host_interfaces.h"
#include "query/sim_class/library_slot.h"

namespace {

// At most this many bytes of the library's answer are used.
constexpr uint32_t identity_limit = 31;

std::wstring ask_library(int32_t selector) {
    com::com_ptr<IZqNodeIdent> ident;
    if (!zq::sim_class::zq_nodeident_library.create_object(CLSID_ZqNodeIdent, IID_IZqNodeIdent,
                                                           ident.put_void()))
        return std::wstring();

    BYTE buffer[32] = {};
    LONG reported = sizeof buffer;
    if (FAILED(ident->GetPeerId(selector, buffer, &reported))) return std::wstring();
    // The length is unsigned: a "negative" one is a large one, and is cut like any other.
    uint32_t length = static_cast<uint32_t>(reported);
    if (length > identity_limit) length = identity_limit;
    buffer[length] = 0;
    const char* text = reinterpret_cast<const char*>(buffer);
    const int bytes = static_cast<int>(strlen(text));
    if (bytes == 0) return std::wstring();
    int units = MultiByteToWideChar(CP_THREAD_ACP, 0, text, bytes, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring wide(units, L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, text, bytes, wide.data(), units);
    return wide;
}

}  // namespace

std::wstring get_peer_id(int32_t selector) {
    auto found = peer_id_cache.find(selector);
    if (found != peer_id_cache.end()) return found->second;
    return peer_id_cache.emplace(selector, ask_library(selector)).first->second;
}
