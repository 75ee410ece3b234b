#include "lua_event.h"
#include <memory>
#include <new>
#include <utility>

namespace {

const wchar_t call_context[] = L"CLuaEvent::Call";

// Protected: the function at 1, its CLuaRef at 2. Each reference is noted in the CLuaRef as soon as
// it exists, so that bind can drop it again when a later step runs out of memory.
int make_references(lua_State* L) {
    CLuaRef& r = *static_cast<CLuaRef*>(lua_touserdata(L, 2));
    // A coroutine may be collected, or lie suspended, by the time the answer comes: a function
    // stored from one is called on a fresh thread of its own, kept alive through the registry.
    const bool main_thread = lua_pushthread(L) == 1;
    lua_pop(L, 1);
    r.state = L;
    if (!main_thread) {
        r.state = lua_newthread(L);
        r.thread_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_pushvalue(L, 1);
    r.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

// Protected: drops the function's reference of the CLuaRef at 1.
int drop_function(lua_State* L) {
    CLuaRef& r = *static_cast<CLuaRef*>(lua_touserdata(L, 1));
    luaL_unref(L, LUA_REGISTRYINDEX, r.ref);
    r.ref = 0;
    return 0;
}

// Empties a slot of the registry in place: it allocates nothing, so no script code runs. The slot's
// number is not handed out again through the free list.
void empty_slot(lua_State* L, int32_t slot) {
    lua_pushnil(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, slot);
}

}  // namespace

const void* script_environment_of(lua_State* L) { return lua_topointer(L, LUA_REGISTRYINDEX); }

HRESULT CLuaRef::bind(lua_State* L, int position) {
    if (lua_type(L, position) != LUA_TFUNCTION) return E_FAIL;
    // Making the protected call may itself raise a memory error, before anything is stored.
    lua_pushcfunction(L, make_references);
    lua_pushvalue(L, position);
    lua_pushlightuserdata(L, this);
    if (lua_pcall(L, 2, 0, 0) != 0) {
        lua_pop(L, 1);
        state = L;  // the registry is shared by all threads of L
        release();
        state = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CLuaRef::push() const { lua_rawgeti(state, LUA_REGISTRYINDEX, ref); }

void CLuaRef::release() {
    if (ref == 0 && thread_ref == 0) return;
    // Dropping a reference may grow the registry's free list: it runs protected. When even that
    // cannot start, the slot is emptied in place.
    if (ref != 0 && lua_cpcall(state, drop_function, this) != 0) {
        lua_pop(state, 1);
        empty_slot(state, ref);
    }
    if (thread_ref != 0) empty_slot(state, thread_ref);
    state = nullptr;
    ref = 0;
    thread_ref = 0;
}

CLuaEvent::walk::walk(CLuaEvent& owner) : owner(owner), outer(owner.walks_), next(owner.entries_.next) {
    owner.walks_ = this;
}

CLuaEvent::walk::~walk() { owner.walks_ = outer; }

CLuaEvent::CLuaEvent() : entries_{&entries_, &entries_, 0, nullptr, nullptr}, cursor_(&entries_) {}

CLuaEvent::~CLuaEvent() {
    entry* e = entries_.next;
    while (e != &entries_) {
        entry* next = e->next;
        delete e->ref;
        delete e;
        e = next;
    }
}

int CLuaEvent::Reset() {
    cursor_ = entries_.next;
    return 0;
}

int CLuaEvent::Next(CLuaRef** out) {
    if (cursor_ == &entries_) {
        if (out) *out = nullptr;
        return 1;
    }
    if (out) *out = cursor_->ref;
    cursor_ = cursor_->next;
    return 0;
}

int CLuaEvent::GetEnum(ILuaRefEnum** out) {
    if (out) *out = this;
    Reset();
    return 0;
}

int CLuaEvent::Unused(void*, void*) { return 0; }

HRESULT CLuaEvent::Register(lua_State* L, int position, int32_t* listener) {
    // The function is referenced before any C++ object exists: a memory error that bind cannot
    // catch leaves nothing behind. The C++ allocations follow and give the reference back if they
    // fail. Either failure registers nothing and hands out no number.
    CLuaRef bound;
    if (bound.bind(L, position) == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    std::unique_ptr<CLuaRef> ref;
    std::unique_ptr<entry> e;
    try {
        ref = std::make_unique<CLuaRef>(bound);
        e = std::make_unique<entry>();
    } catch (const std::bad_alloc&) {
        bound.release();
        return E_OUTOFMEMORY;
    }
    ++counter_;
    if (listener) *listener = counter_;

    e->listener = counter_;
    e->ref = ref.release();
    e->environment = script_environment_of(L);
    e->prev = entries_.prev;
    e->next = &entries_;
    entries_.prev->next = e.get();
    entries_.prev = e.release();
    return S_OK;
}

CLuaEvent::entry* CLuaEvent::find(int32_t listener) {
    for (entry* e = entries_.next; e != &entries_; e = e->next)
        if (e->listener == listener) return e;
    return nullptr;
}

CLuaEvent::entry* CLuaEvent::next_to_call(walk& w) {
    while (w.next != &entries_ && w.next->ref->ref == 0) w.next = w.next->next;
    return w.next == &entries_ ? nullptr : w.next;
}

void CLuaEvent::step_off(entry* e) {
    if (cursor_ == e) cursor_ = e->next;
    for (walk* w = walks_; w; w = w->outer)
        if (w->next == e) w->next = e->next;
}

void CLuaEvent::unlink(entry* e) {
    step_off(e);
    e->prev->next = e->next;
    e->next->prev = e->prev;
}

void CLuaEvent::discard(CLuaRef* ref) {
    // The function may have removed its own entry, or a finalizer or a hook the entry of the next
    // run: the thread goes with the outermost walk running on it, whose run there ends last.
    if (ref->thread_ref != 0) {
        walk* holder = nullptr;
        for (walk* w = walks_; w; w = w->outer)
            if (w->running_on == ref->state) holder = w;
        if (holder) holder->thread_to_drop = std::exchange(ref->thread_ref, 0);
    }
    ref->release();
    delete ref;
}

HRESULT CLuaEvent::Take(int32_t listener, CLuaRef** out) {
    entry* e = find(listener);
    if (!e) return E_FAIL;
    unlink(e);
    CLuaRef* ref = e->ref;
    delete e;
    if (out)
        *out = ref;
    else
        discard(ref);  // nobody takes the reference, so nobody else could ever release it
    return S_OK;
}

HRESULT CLuaEvent::Remove(int32_t listener) {
    Take(listener);
    return S_OK;
}

void CLuaEvent::DropEnvironment(const void* environment) {
    for (entry* e = entries_.next; e != &entries_;) {
        entry* next = e->next;
        if (e->environment == environment) {
            unlink(e);
            delete e->ref;
            delete e;
        }
        e = next;
    }
}

// Calls the walk's entries one after another for as long as they are stored on this state; one
// protected call serves them all, so that an answer costs one Lua call per waiting function and no
// more. Everything that may run out of memory happens in here: a memory error ends the run where
// it hit, and Call goes on with the next entry. Each entry is read afresh after the step before it:
// the link's push, a call hook as the run starts, the call before, each may run any script code.
int CLuaEvent::deliver_run(lua_State* L) {
    run& r = *static_cast<run*>(lua_touserdata(L, 1));
    walk& w = r.through;
    // The link is made into a string once for the whole run.
    lua_pushstring(L, r.link);
    const int link = lua_gettop(L);
    for (entry* e = w.owner.next_to_call(w); e && e->ref->state == L; e = w.owner.next_to_call(w)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, e->ref->ref);
        w.next = e->next;
        r.took_up = true;
        lua_pushinteger(L, r.cookie);
        lua_pushinteger(L, r.failed);
        lua_pushvalue(L, link);
        if (ZQLRT_LuaCall(L, 3, 0, call_context) != 0) {
            // The message is read and dropped: there is nowhere to show it.
            lua_tolstring(L, -1, nullptr);
        }
        lua_settop(L, link);
    }
    return 0;
}

void CLuaEvent::Call(int32_t cookie, int32_t failed, const char* link) {
    walk w(*this);
    run r{w, cookie, failed, link ? link : "", false};
    while (entry* e = next_to_call(w)) {
        // The run's state stays alive throughout: a main thread lives as long as its environment,
        // and a thread of our own is held by its entry, or by this walk once the entry goes.
        lua_State* L = e->ref->state;
        const int32_t listener = e->listener;
        const int height = lua_gettop(L);
        r.took_up = false;
        w.running_on = L;
        if (lua_cpcall(L, deliver_run, &r) != 0) {
            // The run's error is dropped as it is: turning it into a string (a finalizer may have
            // raised a number) may run out of memory, and nothing here is protected.
            // A run that could not even start passes over the entry it was started for, if that is
            // still the next one: another try would fail the same way.
            entry* now = r.took_up ? nullptr : next_to_call(w);
            if (now && now->listener == listener) w.next = now->next;
        }
        w.running_on = nullptr;
        lua_settop(L, height);
        if (w.thread_to_drop != 0) empty_slot(L, std::exchange(w.thread_to_drop, 0));
    }
}
