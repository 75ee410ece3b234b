#include "query_channel.h"
#include <algorithm>
#include <memory>
#include "com/unique_handle.h"
#include "http_exchange.h"

namespace {

// Workers start when every running one is busy, up to this many; an idle one leaves after a while.
constexpr unsigned max_workers = 16;
constexpr DWORD idle_worker_ms = 10000;
// How long a new worker may take to start before Post returns regardless: a caller that holds the
// loader lock (which a new thread needs for its attach notifications) must not wait for ever.
constexpr DWORD worker_start_ms = 5000;

class section_lock {
public:
    explicit section_lock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    section_lock(const section_lock&) = delete;
    section_lock& operator=(const section_lock&) = delete;
    ~section_lock() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION& cs_;
};

HRESULT last_error() {
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

query_channel::query_channel(const server_endpoint& endpoint, HWND window, UINT message, DWORD timeout_ms)
    : endpoint_(endpoint), window_(window), message_(message), timeout_ms_(timeout_ms) {
    InitializeCriticalSection(&lock_);
    InitializeConditionVariable(&work_ready_);
}

query_channel::~query_channel() { DeleteCriticalSection(&lock_); }

HRESULT query_channel::open(const server_endpoint& endpoint, DWORD timeout_ms, HWND window, UINT message,
                            query_channel** out) {
    *out = nullptr;
    query_channel* channel = nullptr;
    try {
        channel = new query_channel(endpoint, window, message, timeout_ms);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    channel->worker_started_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!channel->worker_started_) {
        const HRESULT hr = last_error();
        channel->release();
        return hr;
    }
    *out = channel;
    return S_OK;
}

void query_channel::add_ref() { InterlockedIncrement(&refs_); }

void query_channel::release() {
    if (InterlockedDecrement(&refs_) == 0) delete this;
}

HRESULT query_channel::submit(uint64_t id, std::string body) {
    section_lock hold(lock_);
    if (closed_) return E_UNEXPECTED;
    waiting_.push_back({id, std::move(body)});
    if (idle_ >= waiting_.size()) {
        WakeConditionVariable(&work_ready_);
        return S_OK;
    }
    if (workers_ < max_workers) {
        HRESULT hr = start_worker();
        if (FAILED(hr) && workers_ == 0) {
            waiting_.pop_back();
            return hr;
        }
    }
    // With every worker busy the query waits its turn; its owner's deadline still holds.
    WakeConditionVariable(&work_ready_);
    return S_OK;
}

void query_channel::withdraw(uint64_t id) {
    section_lock hold(lock_);
    waiting_.erase(
        std::remove_if(waiting_.begin(), waiting_.end(), [id](const queued_query& q) { return q.id == id; }),
        waiting_.end());
    finished_.erase(std::remove_if(finished_.begin(), finished_.end(),
                                   [id](const finished_query& q) { return q.id == id; }),
                    finished_.end());
}

bool query_channel::take_finished(finished_query& out) {
    section_lock hold(lock_);
    if (finished_.empty()) return false;
    out = std::move(finished_.front());
    finished_.erase(finished_.begin());
    return true;
}

void query_channel::close() {
    std::deque<queued_query> dropped;
    std::vector<finished_query> unheard;
    {
        section_lock hold(lock_);
        closed_ = true;
        window_ = nullptr;
        dropped.swap(waiting_);
        unheard.swap(finished_);
        WakeAllConditionVariable(&work_ready_);
    }
}

// Called with the lock held. The new thread holds the module and the channel until it leaves.
HRESULT query_channel::start_worker() {
    com::unique_module self;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&query_channel::worker_main), self.put()))
        return last_error();
    add_ref();
    com::unique_handle thread(CreateThread(nullptr, 0, &query_channel::worker_main, this, 0, nullptr));
    if (!thread) {
        HRESULT hr = last_error();
        InterlockedDecrement(&refs_);  // the caller still holds its own reference
        return hr;
    }
    self.release();  // the thread frees it as it leaves
    ++workers_;
    // The new thread takes no lock of ours before it signals.
    WaitForSingleObject(worker_started_.get(), worker_start_ms);
    return S_OK;
}

DWORD WINAPI query_channel::worker_main(void* param) {
    auto* channel = static_cast<query_channel*>(param);
    SetEvent(channel->worker_started_.get());
    channel->work();
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&query_channel::worker_main), &self);
    channel->release();
    // Drops the reference start_worker took; the module may unload once this thread is gone.
    FreeLibraryAndExitThread(self, 0);
}

void query_channel::work() {
    std::unique_ptr<query_connection> connection;
    EnterCriticalSection(&lock_);
    for (;;) {
        while (waiting_.empty() && !closed_) {
            ++idle_;
            BOOL woken = SleepConditionVariableCS(&work_ready_, &lock_, idle_worker_ms);
            --idle_;
            if (!woken && waiting_.empty()) break;
        }
        if (closed_ || waiting_.empty()) break;
        queued_query query = std::move(waiting_.front());
        waiting_.pop_front();
        LeaveCriticalSection(&lock_);

        http_outcome outcome;
        try {
            if (!connection) connection = std::make_unique<query_connection>(endpoint_, timeout_ms_);
            outcome = connection->exchange(query.body);
        } catch (...) {
            outcome = http_outcome{E_OUTOFMEMORY, {}};
        }

        EnterCriticalSection(&lock_);
        if (closed_) break;
        try {
            finished_.push_back({query.id, outcome.result, std::move(outcome.body)});
        } catch (...) {
            continue;  // the owner's deadline reports this query
        }
        PostMessageW(window_, message_, 0, 0);
    }
    --workers_;
    LeaveCriticalSection(&lock_);
}
