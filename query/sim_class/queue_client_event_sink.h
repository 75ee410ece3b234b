// The sink that receives the queue client's result event and hands it to the owner.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include "com/event_sink.h"
#include "com/type_info_slot.h"
#include "host_interfaces.h"

namespace zq::sim_class {
class zq_queue_client_event;
}

// The event interface's type information comes from the type library inside zq_client.dll,
// loaded by the first sink and kept for the later ones until the module's teardown.
template <class T, const IID* event_iid>
class CZqClientEventRoot : public com::event_sink<T> {
public:
    CZqClientEventRoot() : com::event_sink<T>(*event_iid) {}

    void load_event_type_info();

    // The loaded information; at the first event without it, the registered library is tried.
    ITypeInfo* event_type_info();

    static constexpr WORD major_version = 0xFFFF;
    static constexpr WORD minor_version = 0xFFFF;

private:
    static inline com::type_info_slot loaded_;
};

class CZqQueueClientEventImpl
    : public CZqClientEventRoot<CZqQueueClientEventImpl, &DIID__IZqQueueClientEvents> {
public:
    static const com::sink_entry<CZqQueueClientEventImpl> sink_map[1];

    // Hands the completed query to the owner; always S_OK.
    virtual HRESULT OnResult(LONG result, LONG cookie, VARIANT request, VARIANT answer);

    zq::sim_class::zq_queue_client_event* owner = nullptr;  // null once released
};

#include "queue_client_event_sink_impl.h"
