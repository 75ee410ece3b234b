/*
 * Connects one queue client to the host's client module and carries posts and cancels to it, while
 * answers come back through a sink to the owner. init has to succeed in making the queue client
 * before post does anything, and uninit undoes it. The owner creates and releases the sink, and
 * this class holds the sink's single counted reference in between.
 */
#include "queue_client.h"
#include "client_module.h"
#include "com/bstr.h"
#include "queue_client_event_sink.h"

namespace zq::sim_class {

CZqQueueClientEventImpl* zq_queue_client_event::create_sink() {
    auto* sink = new CZqQueueClientEventImpl();
    sink->AddRef();
    sink->load_event_type_info();
    sink->owner = this;
    return sink;
}

void zq_queue_client_event::release_sink(CZqQueueClientEventImpl* sink) {
    if (!sink) return;
    // Others may still hold references to the sink, so Release need not destroy it. With owner
    // cleared first, a late OnResult returns without calling an owner that may be gone.
    sink->owner = nullptr;
    sink->Release();
}

zq_queue_client::zq_queue_client(GUID identity, zq_queue_client_event* owner, zq_client* module)
    : module_(module), identity_(identity), owner_(owner) {}

zq_queue_client::~zq_queue_client() = default;

bool zq_queue_client::init(const std::wstring& host, int32_t port) {
    // CToolObject constructs this client before it acquires the module, so the constructor may
    // have been given null; by now the instance can exist.
    if (!module_) module_ = client_module_instance();
    if (queue_client_ || !module_) return false;
    if (owner_) sink_ = com::com_ptr<CZqQueueClientEventImpl>(owner_->create_sink(), false);

    com::com_ptr<IZqClientContext> context;
    module_->query_object(identity_, IID_IZqClientContext, context.put_void());
    if (context) module_->query_object(CLSID_ZqQueueClient, IID_IZqQueueClient, queue_client_.put_void());
    if (!queue_client_) {
        // Not connected: the sink goes again, so a later init does not leave it behind.
        if (sink_) owner_->release_sink(sink_.detach());
        return false;
    }

    // The sink is attached before Init, so it is already listening when the connection starts.
    if (sink_) sink_->advise(queue_client_.get());
    auto setup = queue_client_.query<IZqQueueClientSetup>(IID_IZqQueueClientSetup);
    if (setup) setup->SetContext(context.get());

    com::bstr host_name(host.c_str());
    // When Init fails the queue client stays held: connected() is true and another init returns
    // false until uninit has run.
    return SUCCEEDED(queue_client_->Init(host_name.get(), port));
}

void zq_queue_client::uninit() {
    // A repeated call ends here, as when CToolObject's destructor calls uninit and its connection_
    // member then does so again.
    if (!queue_client_) return;
    queue_client_->Uninit();
    auto setup = queue_client_.query<IZqQueueClientSetup>(IID_IZqQueueClientSetup);
    if (setup) setup->SetContext(nullptr);
    // Detaching needs the queue client pointer, so it comes before the reset, and the sink's own
    // reference is given up last.
    if (sink_) sink_->unadvise(queue_client_.get());
    queue_client_.reset();
    if (sink_) owner_->release_sink(sink_.detach());
}

bool zq_queue_client::forward_texts(const std::wstring& first, const std::wstring& second, int32_t number,
                                    const std::wstring& third, const std::wstring& fourth) {
    if (!queue_client_) return false;
    com::bstr a(first.c_str()), b(second.c_str()), c(third.c_str()), d(fourth.c_str());
    return SUCCEEDED(queue_client_->ForwardTexts(a.get(), b.get(), number, c.get(), d.get()));
}

void zq_queue_client::forward_call() {
    if (queue_client_) queue_client_->ForwardCall();
}

bool zq_queue_client::post(int32_t cookie, const zq_data_object& request, const zq_data_object& answer,
                           int32_t flags) {
    if (!queue_client_) return false;
    // Borrowed pointers: the caller's data objects stay alive through the call.
    return SUCCEEDED(queue_client_->Post(cookie, request.as_variant(), answer.as_variant(), flags));
}

void zq_queue_client::cancel(int32_t cookie) {
    if (queue_client_) queue_client_->Cancel(cookie);
}

}  // namespace zq::sim_class
