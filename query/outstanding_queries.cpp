#include "outstanding_queries.h"
#include <algorithm>
#include <iterator>

outstanding_queries::single outstanding_queries::describe(const content::current_file& current,
                                                          int32_t listener, const void* environment) {
    single record(1);
    query_record& r = record.front();
    r.listener = listener;
    r.environment = environment;
    r.file_path = current.file_path;
    std::copy(std::begin(current.cid), std::end(current.cid), r.cid);
    r.own_cid = current.cid_is_current;
    r.size = current.measured_size;
    return record;
}

// Splicing relinks the existing node, so nothing is allocated here and record is left empty.
void outstanding_queries::note(single& record, int32_t cookie) noexcept {
    for (query_record& r : record) r.cookie = cookie;
    records_.splice(records_.end(), record);
}

// A cookie that matches no record gives an empty list.
outstanding_queries::single outstanding_queries::take(int32_t cookie) noexcept {
    single taken;
    // Answers mostly come in the order of asking: the oldest records are looked at first.
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (it->cookie != cookie) continue;
        taken.splice(taken.end(), records_, it);
        break;
    }
    return taken;
}

// The records stay in the list with heard cleared, so take still finds them by cookie.
void outstanding_queries::forget_environment(const void* environment) noexcept {
    for (query_record& r : records_)
        if (r.environment == environment) r.heard = false;
}
