// Bookkeeping for windows the module creates (the file dialog's hook window).
//
// A window whose procedure is a member of an object cannot be told its object by the system: the
// object is recorded here for the creating thread just before the system call that creates the
// window, and the window's first message takes it back out (extract_create_data).
#pragma once
#include <windows.h>
#include "critical_section.h"

namespace com {

class window_module {
public:
    struct create_record {
        void* object = nullptr;
        DWORD thread_id = 0;
        create_record* next = nullptr;
    };

    critical_section& guard() { return guard_; }

    // Records object for the calling thread; the newest record of a thread is found first.
    void add_create_data(create_record& record, void* object) {
        record.object = object;
        record.thread_id = GetCurrentThreadId();
        lock_guard hold(guard_);
        record.next = pending_;
        pending_ = &record;
    }

    // Takes the calling thread's newest record out; null when the thread has none.
    void* extract_create_data() {
        const DWORD thread_id = GetCurrentThreadId();
        lock_guard hold(guard_);
        for (create_record** link = &pending_; *link; link = &(*link)->next) {
            if ((*link)->thread_id == thread_id) {
                create_record* found = *link;
                *link = found->next;
                found->next = nullptr;
                return found->object;
            }
        }
        return nullptr;
    }

    // Drops record if no window took it (the system call failed before creating one).
    void remove_create_data(create_record& record) {
        lock_guard hold(guard_);
        for (create_record** link = &pending_; *link; link = &(*link)->next) {
            if (*link == &record) {
                *link = record.next;
                record.next = nullptr;
                return;
            }
        }
    }

private:
    critical_section guard_;
    create_record* pending_ = nullptr;
};

// Defined once per binary, beside its module object, by the code that owns them.
window_module& this_window_module();

// Keeps object recorded for the calling thread for the life of this owner, so a record no window
// took never outlives the object it names.
class window_create_scope {
public:
    window_create_scope(window_module& module, void* object) : module_(module) {
        module_.add_create_data(record_, object);
    }
    window_create_scope(const window_create_scope&) = delete;
    window_create_scope& operator=(const window_create_scope&) = delete;
    ~window_create_scope() { module_.remove_create_data(record_); }

private:
    window_module& module_;
    window_module::create_record record_;
};

}  // namespace com
