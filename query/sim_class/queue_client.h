// One queue client of the host's client module: connect, post under a cookie, cancel, disconnect;
// and the owner interface that receives completed queries.
#pragma once
#include <cstdint>
#include <string>
#include <guiddef.h>
#include "com/com_ptr.h"
#include "data_object.h"
#include "host_interfaces.h"

class CZqQueueClientEventImpl;

namespace zq::sim_class {

class zq_client;

class zq_client_root {
public:
    virtual ~zq_client_root() = default;
    virtual bool init(const std::wstring& host, int32_t port) = 0;
    virtual void uninit() = 0;
    virtual bool forward_texts(const std::wstring& first, const std::wstring& second, int32_t number,
                               const std::wstring& third, const std::wstring& fourth) = 0;
    virtual void forward_call() = 0;
};

// The owner of queue clients: it is told of every completed query.
class zq_queue_client_event {
public:
    virtual ~zq_queue_client_event() = default;
    virtual void on_query_complete(int32_t result, int32_t cookie, zq_data_object& request,
                                   zq_data_object& answer) = 0;

    // A new sink attached to this owner, holding one reference.
    CZqQueueClientEventImpl* create_sink();
    // Detaches the sink from this owner and drops that reference.
    void release_sink(CZqQueueClientEventImpl* sink);
};

class zq_queue_client : public zq_client_root {
public:
    zq_queue_client(GUID identity, zq_queue_client_event* owner, zq_client* module);
    zq_queue_client(const zq_queue_client&) = delete;
    zq_queue_client& operator=(const zq_queue_client&) = delete;
    // Disconnects nothing: an owner calls uninit first.
    ~zq_queue_client() override;

    bool init(const std::wstring& host, int32_t port) override;
    void uninit() override;
    bool forward_texts(const std::wstring& first, const std::wstring& second, int32_t number,
                       const std::wstring& third, const std::wstring& fourth) override;
    void forward_call() override;

    bool post(int32_t cookie, const zq_data_object& request, const zq_data_object& answer, int32_t flags);
    void cancel(int32_t cookie);

    bool connected() const { return static_cast<bool>(queue_client_); }
    CZqQueueClientEventImpl* sink() const { return sink_.get(); }

private:
    zq_client* module_;
    GUID identity_;
    com::com_ptr<IZqQueueClient> queue_client_;
    zq_queue_client_event* owner_;
    com::com_ptr<CZqQueueClientEventImpl> sink_;
};

}  // namespace zq::sim_class
