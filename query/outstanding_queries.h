// The queries that have been posted and are neither answered nor cancelled, one record each: what
// a query asked about and who waits for its answer. Any number may be out at once; an answer is
// told from its own record, whatever the current file is by the time it comes.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include "content/script_methods.h"

struct query_record {
    int32_t cookie = 0;
    int32_t listener = 0;                   // the listener number of its callback; 0 for none
    const void* environment = nullptr;      // the script environment that asked; null when none did
    bool heard = true;                      // false once that environment has closed
    std::wstring file_path;                 // the file it asked about, a full path
    unsigned char cid[20] = {};             // the CID it asked for
    bool own_cid = false;                   // cid is that file's own, not one left from a file before
    uint64_t size = content::size_unknown;  // the length of the file cid was computed from
};

class outstanding_queries {
public:
    // A record not yet among the outstanding ones: a list of one, so that noting it and taking
    // it out again move it without allocating.
    using single = std::list<query_record>;

    // A record of the current file and CID for a query that `environment` waits for with
    // `listener`. Throws std::bad_alloc; nothing is noted yet.
    static single describe(const content::current_file& current, int32_t listener, const void* environment);

    // Notes the record under the cookie; never fails, and `record` is left empty.
    void note(single& record, int32_t cookie) noexcept;

    // Takes the record with that cookie out: a list of it, or an empty list when none is out.
    single take(int32_t cookie) noexcept;

    // The environment has closed: its queries are still out, but their answers reach nobody.
    void forget_environment(const void* environment) noexcept;

private:
    single records_;  // oldest first
};
