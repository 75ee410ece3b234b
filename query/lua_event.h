// The registry of script functions waiting for query answers, keyed by listener numbers 1, 2, 3...
//
// Functions are held through references in the script registry. Call walks the entries oldest
// first. Any call into the script runtime may run script code: the called function, a finalizer
// run by a collection at any allocation, a hook. That code may re-enter the registry (Register,
// Remove, even another Call), so a walk keeps nothing of an entry across such a call: its next
// position lives in the registry, where Take and a closing environment step it off an entry before
// they unlink it, and it is read again after each call.
#pragma once
#include <windows.h>
#include <cstdint>
#include "host/runtime/runtime_api.h"

// The script environment L belongs to: the same for every thread of one state, and unlike that of
// any other state open at the same time.
const void* script_environment_of(lua_State* L);

// One stored script function.
struct CLuaRef {
    lua_State* state = nullptr;  // the state the function is called on; null when nothing is stored
    int32_t ref = 0;             // the function's reference in LUA_REGISTRYINDEX; 0 when none
    int32_t thread_ref = 0;      // keeps `state` alive when it is a thread of our own; 0 otherwise

    // Stores the function at `position` of L's stack; E_FAIL (nothing stored) for any other value,
    // E_OUTOFMEMORY (nothing stored) when the references cannot be made. Only starting the work
    // can raise the runtime's memory error, before anything is stored.
    // A function stored from a coroutine is called later on a fresh thread of the same globals,
    // since the coroutine itself may be suspended or collected by then.
    HRESULT bind(lua_State* L, int position);
    // Pushes the stored function on the stored state.
    void push() const;
    // Drops the registry references; nothing happens when nothing is stored. Never raises. The
    // thread's reference goes last, without a call into the runtime: the function's is dropped on
    // that thread, which must live until then. Release a reference whose thread a Call is running
    // on only through Remove, which leaves the thread to that Call until its run there ends.
    void release();
};

class ILuaRefEnum {
public:
    virtual ~ILuaRefEnum() = default;
    // Puts the cursor on the first entry; returns 0.
    virtual int Reset() = 0;
    // Hands out the cursor entry's reference and moves on: 0, or 1 with null at the end.
    virtual int Next(CLuaRef** out) = 0;
};

class CLuaEvent : public ILuaRefEnum {
public:
    CLuaEvent();
    CLuaEvent(const CLuaEvent&) = delete;
    CLuaEvent& operator=(const CLuaEvent&) = delete;
    // Frees the list without calling into the script runtime: remaining references stay behind.
    ~CLuaEvent() override;

    int Reset() override;
    int Next(CLuaRef** out) override;
    // Hands out the registry itself, reset; returns 0.
    virtual int GetEnum(ILuaRefEnum** out);
    // Nothing calls it; it does nothing.
    virtual int Unused(void* first, void* second);

    // Stores the value at `position` under a new listener number, written to *listener. A value
    // that is not a function gets its number and an empty entry all the same. S_OK; E_OUTOFMEMORY
    // when the function cannot be stored, and then no entry is added and no number handed out.
    // Like bind, it raises the runtime's memory error only before anything is stored.
    HRESULT Register(lua_State* L, int position, int32_t* listener);
    // Unlinks the entry and hands its reference to the caller (if out is given), who owns it then;
    // E_FAIL when there is no such entry.
    HRESULT Take(int32_t listener, CLuaRef** out = nullptr);
    // Drops the entry and releases its function; S_OK whether or not it was there.
    HRESULT Remove(int32_t listener);
    // Drops every entry registered from the environment without calling into it: the environment
    // is closing, and its references go with it. Walks in progress step over the dropped entries.
    void DropEnvironment(const void* environment);
    // Calls every stored function as f(cookie, failed, link), oldest first, each in a protected
    // call; an error, or running out of memory while preparing the call, stops only that function.
    // Never raises. Removes nothing.
    void Call(int32_t cookie, int32_t failed, const char* link);

private:
    struct entry {
        entry* prev;
        entry* next;
        int32_t listener;
        CLuaRef* ref;
        const void* environment;  // where the entry was registered from
    };

    // One Call under way. Calls nest (a callback may pump messages, and another answer comes), so
    // the walks in progress form a list, innermost first.
    struct walk {
        explicit walk(CLuaEvent& owner);
        ~walk();
        walk(const walk&) = delete;
        walk& operator=(const walk&) = delete;

        CLuaEvent& owner;
        walk* outer;
        entry* next;                      // the next entry to look at; the sentinel at the end
        lua_State* running_on = nullptr;  // the state of the run of calls under way, if any
        int32_t thread_to_drop = 0;       // the reference of a thread let go while the run was on it
    };

    // What a run of calls on one state needs; it runs in a protected call (deliver_run).
    struct run {
        walk& through;
        int32_t cookie;
        int32_t failed;
        const char* link;
        bool took_up;  // whether the run has taken up an entry to call
    };
    static int deliver_run(lua_State* L);

    entry* find(int32_t listener);
    // The walk's next entry that holds a function, or null at the end. It moves the walk over the
    // entries that hold none, and runs no script code.
    entry* next_to_call(walk& w);
    // Moves the cursor and every walk that rests on e to the entry after it; a walk whose run takes
    // up e has moved past it already.
    void step_off(entry* e);
    // Steps every walk off e and takes it out of the list; e itself stays the caller's to free.
    void unlink(entry* e);
    // Releases and frees a reference taken out of the list. When a walk is running on the
    // reference's own thread, that walk holds the thread until its run there ends.
    void discard(CLuaRef* ref);

    entry entries_;          // sentinel of the list, oldest entry first
    entry* cursor_;          // the entry Next hands out next; &entries_ at the end
    int32_t counter_ = 0;    // the last listener number handed out
    walk* walks_ = nullptr;  // the Calls under way, innermost first
};
