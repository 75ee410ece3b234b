// The queue client's channel without a network: every submitted query is finished at once with
// a well-formed answer that names a file, and the owning window hears of it as it would from a
// worker. Built only into bench/query's instant_client.dll.
#include "query_channel.h"
#include <new>

namespace {

// An answer as queryd gives one for a file it knows.
const char answer_text[] =
    R"({"mode":0,"flags":1,"fields":[)"
    R"({"name":"protocol_version","type":"u32","flags":0,"value":53},)"
    R"({"name":"sequence_num","type":"u32","flags":0,"value":0},)"
    R"({"name":"body","type":"record","flags":0,"fields":[)"
    R"({"name":"result","type":"u8","flags":0,"value":0},)"
    R"({"name":"file_size","type":"u64","flags":0,"value":1000000},)"
    R"({"name":"gcid","type":"string","flags":2,"value":"0123456789ABCDEF0123456789ABCDEF01234567"}]}]})";

}  // namespace

query_channel::query_channel(const server_endpoint& endpoint, HWND window, UINT message, DWORD timeout_ms)
    : endpoint_(endpoint), window_(window), message_(message), timeout_ms_(timeout_ms) {}

query_channel::~query_channel() = default;

HRESULT query_channel::open(const server_endpoint& endpoint, DWORD timeout_ms, HWND window, UINT message,
                            query_channel** out) {
    *out = new (std::nothrow) query_channel(endpoint, window, message, timeout_ms);
    return *out ? S_OK : E_OUTOFMEMORY;
}

void query_channel::add_ref() { ++refs_; }

void query_channel::release() {
    if (--refs_ == 0) delete this;
}

HRESULT query_channel::submit(uint64_t id, std::string) {
    if (closed_) return E_UNEXPECTED;
    finished_.push_back({id, S_OK, answer_text});
    PostMessageW(window_, message_, 0, 0);
    return S_OK;
}

void query_channel::withdraw(uint64_t id) {
    for (auto it = finished_.begin(); it != finished_.end();)
        it = it->id == id ? finished_.erase(it) : it + 1;
}

bool query_channel::take_finished(finished_query& out) {
    if (finished_.empty()) return false;
    out = std::move(finished_.front());
    finished_.erase(finished_.begin());
    return true;
}

void query_channel::close() {
    closed_ = true;
    window_ = nullptr;
    finished_.clear();
}
