#include "tool_object.h"
#include "content/file_size.h"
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
    last_listener = 0;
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
    // Room to note the query is made first: one posted but not noted could not be told from the
    // queries of an environment that has closed. Throws before anything is registered.
    if (outstanding_.size() == outstanding_.capacity()) outstanding_.reserve(2 * outstanding_.size() + 4);
    // A callback that could not be stored gets no query: nothing would ever be told its answer.
    if (callbacks.Register(L, position, &last_listener) != S_OK) return 0;
    return post_query(false, content::bytes_to_hex(cid, sizeof cid), script_environment_of(L));
}

void CToolObject::cancel(int32_t cookie) {
    queue_client.cancel(cookie);
    take_outstanding(cookie);
    callbacks.Remove(last_listener);
}

void CToolObject::forget_environment(const void* environment) {
    callbacks.DropEnvironment(environment);
    for (outstanding_query& query : outstanding_)
        if (query.environment == environment) query.environment = nullptr;
}

bool CToolObject::take_outstanding(int32_t cookie) {
    for (auto it = outstanding_.begin(); it != outstanding_.end(); ++it) {
        if (it->cookie != cookie) continue;
        const bool heard = it->environment != nullptr;
        outstanding_.erase(it);
        return heard;
    }
    return true;  // not one of ours to judge: delivered as every answer is
}

int32_t CToolObject::PostQuery(bool by_url, const std::string& text) {
    return post_query(by_url, text, nullptr);
}

int32_t CToolObject::post_query(bool by_url, const std::string& text, const void* environment) {
    zq_data_object request = query_schema::build_request(by_url, text);
    zq_data_object answer = query_schema::build_answer_template();
    // The number is used up even when nothing can be posted, so that cookies keep step with the
    // listener numbers.
    const int32_t cookie = query_schema::next_request_cookie();
    if (request.empty() || answer.empty()) return 0;
    query_schema::set_root_settings(request);
    query_schema::set_root_settings(answer);
    // Noted before the post, since a client module may answer within it.
    if (environment) outstanding_.push_back({cookie, environment});
    if (queue_client.post(cookie, request, answer, 0)) return cookie;
    if (environment) take_outstanding(cookie);
    return 0;
}

void CToolObject::on_query_complete(int32_t result, int32_t cookie, zq_data_object&, zq_data_object& answer) {
    // The environment that asked has closed, and its callbacks with it: nobody is told, and the
    // latest listener, which belongs to whoever asked since, stays.
    if (!take_outstanding(cookie)) return;
    std::string link;
    int32_t failed = 0;
    if (result != 0) {
        failed = 1;
    } else if (answer.child("body").child("gcid").equals("")) {
        failed = 1;
    } else if (const uint64_t size = content::file_size64(file_path.c_str()); size == content::size_unknown) {
        // The current file is gone or cannot be measured: a link would describe no file.
        failed = 1;
    } else {
        link = content::build_share_link(file_path.c_str(), size, cid,
                                         answer.child("body").child("gcid").get_string());
        // A GCID that is not 40 hexadecimal digits gives no link: the query counts as failed.
        if (link.empty()) failed = 1;
    }
    callbacks.Call(cookie, failed, link.c_str());
    callbacks.Remove(last_listener);
}
