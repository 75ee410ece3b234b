#include "queue_client_event_sink.h"
#include "com/hresult_guard.h"
#include "data_object.h"
#include "queue_client.h"

namespace {

HRESULT call_on_result(CZqQueueClientEventImpl& sink, VARIANT* args, UINT count) {
    if (count != 4) return S_OK;
    return sink.OnResult(V_I4(&args[0]), V_I4(&args[1]), args[2], args[3]);
}

// A data object for an event parameter: the node it carries, or a new empty one.
zq::sim_class::zq_data_object parameter_object(const VARIANT& value) {
    zq::sim_class::zq_data_object object;
    if (V_VT(&value) == VT_DISPATCH && V_DISPATCH(&value))
        object.attach(V_DISPATCH(&value));
    else
        object.create();
    return object;
}

}  // namespace

const com::sink_entry<CZqQueueClientEventImpl> CZqQueueClientEventImpl::sink_map[1] = {
    {1, &DIID__IZqQueueClientEvents, 1, call_on_result},
};

HRESULT CZqQueueClientEventImpl::OnResult(LONG result, LONG cookie, VARIANT request, VARIANT answer) {
    zq::sim_class::zq_data_object request_object = parameter_object(request);
    zq::sim_class::zq_data_object answer_object = parameter_object(answer);
    if (!owner) return S_OK;
    // Nothing may escape into the client module's call.
    return com::exception_guard(S_OK, [&] {
        owner->on_query_complete(result, cookie, request_object, answer_object);
        return S_OK;
    });
}
