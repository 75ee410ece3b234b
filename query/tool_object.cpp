#include "tool_object.h"
#include <cstring>
#include "content/file_size.h"
#include "content/hex_decode.h"
#include "content/path_helpers.h"
#include "content/share_link.h"
#include "content/text_conversions.h"
#include "hollet_settings.h"
#include "message_schema.h"
#include "sim_class/client_module.h"
#include "sim_class/library_slot.h"

namespace {

// {1DC56EB6-2F3A-49A7-8D8F-054125463FA9}: who this queue client is to the client module.
constexpr GUID queue_client_identity = {
    0x1dc56eb6, 0x2f3a, 0x49a7, {0x8d, 0x8f, 0x05, 0x41, 0x25, 0x46, 0x3f, 0xa9}};
constexpr int32_t query_port = 80;

}  // namespace

using namespace zq::sim_class;

CToolObject::CToolObject()
    : queue_client(queue_client_identity, this, client_module_instance()),
      data_user_(zq_data_library),
      nodeident_user_(zq_nodeident_library),
      connection_(queue_client) {
    // Without the host's folder nothing is loaded: a bare name would be looked for along the
    // search order, the current directory among its places.
    const std::wstring folder = content::host_exe_folder();
    if (!folder.empty()) {
        nodeident_user_.acquire(folder + L"zq_nodeident.dll");
        data_user_.acquire(folder + L"zq_data.dll");
        client_module_path = folder + L"zq_client.dll";
        module_user_.acquire_and_start();
        queue_client.init(HOLLET_QUERY_HOST_W, query_port);
    }
}

CToolObject::~CToolObject() {
    queue_client.uninit();
    module_user_.release();
    nodeident_user_.release();
    data_user_.release();
}

void CToolObject::library_user::release() {
    if (held_) slot_.release();
    held_ = false;
}

void CToolObject::module_user::acquire_and_start() {
    acquire_client_module();
    held_ = true;
    if (zq_client* module = client_module_instance()) {
        started_ = true;
        module->start(0, 1);
    }
}

void CToolObject::module_user::release() {
    if (!held_) return;
    if (zq_client* module = client_module_instance()) {
        if (started_) module->stop();
        release_client_module();
    }
    held_ = false;
    started_ = false;
}

int32_t CToolObject::start_query_url(lua_State* L, int position) {
    // Registered first, while no C++ object of ours is alive: registering may raise the runtime's
    // memory error. A callback that could not be stored gets no query: nobody would hear its answer.
    int32_t listener = 0;
    if (callbacks.Register(L, position, &listener) != S_OK) return 0;
    int32_t cookie = 0;
    try {
        outstanding_queries::single record =
            outstanding_queries::describe(*this, listener, script_environment_of(L));
        cookie = post_query(false, content::bytes_to_hex(cid, sizeof cid), record);
    } catch (...) {
        cookie = 0;
    }
    // No answer will come for a query that was not posted: its listener goes at once.
    if (cookie == 0) callbacks.Remove(listener);
    return cookie;
}

void CToolObject::cancel(int32_t cookie) {
    queue_client.cancel(cookie);
    for (const query_record& query : outstanding_.take(cookie)) callbacks.Remove(query.listener);
}

void CToolObject::forget_environment(const void* environment) {
    callbacks.DropEnvironment(environment);
    outstanding_.forget_environment(environment);
}

int32_t CToolObject::PostQuery(bool by_url, const std::string& text) {
    outstanding_queries::single record = outstanding_queries::describe(*this, 0, nullptr);
    return post_query(by_url, text, record);
}

int32_t CToolObject::post_query(bool by_url, const std::string& text, outstanding_queries::single& record) {
    zq_data_object request = query_schema::build_request(by_url, text);
    zq_data_object answer = query_schema::build_answer_template();
    // The number is used up even when nothing can be posted, so that cookies keep step with the
    // listener numbers.
    const int32_t cookie = query_schema::next_request_cookie();
    if (request.empty() || answer.empty()) return 0;
    query_schema::set_root_settings(request);
    query_schema::set_root_settings(answer);
    // Noted before the post, since a client module may answer within it.
    outstanding_.note(record, cookie);
    if (queue_client.post(cookie, request, answer, 0)) return cookie;
    outstanding_.take(cookie);
    return 0;
}

namespace {

// Whether the answer is about the CID the query asked for. One that names no CID (an empty text or
// none at all) is taken as the answer it came as; one about another CID (a server or a proxy that
// mixed answers up) is not. The text is read in place, without a copy that could fail.
bool answers_cid(zq_data_object& answer, const unsigned char* cid) {
    const zq_data_object named = answer.child("body").child("cid");
    if (named.empty()) return false;
    const BYTE* text = nullptr;
    ULONG length = 0;
    if (FAILED(named.get()->GetString(&text, &length)) || !text || length == 0) return true;
    unsigned char bytes[20];
    const int decoded = content::hex_decode(reinterpret_cast<const char*>(text), length, bytes, sizeof bytes);
    return decoded == sizeof bytes && std::memcmp(bytes, cid, sizeof bytes) == 0;
}

// The link for the answer to that query; empty when there is none to give.
std::string link_for(const query_record& query, zq_data_object& answer) {
    // The CID left from a file before is no CID of the file asked about: a link would pair the one
    // file's name and size with the other's identity.
    if (!query.own_cid) return {};
    if (answer.child("body").child("gcid").equals("")) return {};
    if (!answers_cid(answer, query.cid)) return {};
    // The file is gone, cannot be measured, or is no longer the length the CID was computed from
    // (a download still being written): a link would describe no file, or pair one content's CID
    // with another's size.
    const uint64_t size = content::file_size64(query.file_path.c_str());
    if (size == content::size_unknown || size != query.size) return {};
    // A GCID that is not 40 hexadecimal digits gives no link either.
    return content::build_share_link(query.file_path.c_str(), size, query.cid,
                                     answer.child("body").child("gcid").get_string());
}

}  // namespace

void CToolObject::on_query_complete(int32_t result, int32_t cookie, zq_data_object&, zq_data_object& answer) {
    const outstanding_queries::single query = outstanding_.take(cookie);
    // The environment that asked has closed, and its callbacks with it: nobody is told.
    if (!query.empty() && !query.front().heard) return;
    std::string link;
    try {
        if (result == 0 && !query.empty()) link = link_for(query.front(), answer);
    } catch (...) {
        link.clear();
    }
    callbacks.Call(cookie, link.empty() ? 1 : 0, link.c_str());
    for (const query_record& q : query) callbacks.Remove(q.listener);
}
