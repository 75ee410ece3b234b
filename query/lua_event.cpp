#include "lua_event.h"
#include <memory>
#include <new>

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

// Protected: drops the references of the CLuaRef at 1.
int drop_references(lua_State* L) {
    CLuaRef& r = *static_cast<CLuaRef*>(lua_touserdata(L, 1));
    if (r.ref != 0) luaL_unref(L, LUA_REGISTRYINDEX, r.ref);
    r.ref = 0;
    if (r.thread_ref != 0) luaL_unref(L, LUA_REGISTRYINDEX, r.thread_ref);
    r.thread_ref = 0;
    return 0;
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
    // cannot start, the slots are emptied in place, which allocates nothing: the function and the
    // thread are let go, and only their slot numbers are not handed out again.
    if (lua_cpcall(state, drop_references, this) != 0) {
        lua_pop(state, 1);
        const int32_t slots[] = {ref, thread_ref};
        for (int32_t slot : slots) {
            if (slot == 0) continue;
            lua_pushnil(state);
            lua_rawseti(state, LUA_REGISTRYINDEX, slot);
        }
    }
    state = nullptr;
    ref = 0;
    thread_ref = 0;
}

CLuaEvent::parked_cursor::parked_cursor(CLuaEvent& owner)
    : owner_(owner), position_(owner.cursor_), outer_(owner.parked_) {
    owner_.parked_ = this;
}

CLuaEvent::parked_cursor::~parked_cursor() {
    owner_.cursor_ = position_;
    owner_.parked_ = outer_;
}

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

void CLuaEvent::step_off(entry* e) {
    if (cursor_ == e) cursor_ = e->next;
    for (parked_cursor* p = parked_; p; p = p->outer_)
        if (p->position_ == e) p->position_ = e->next;
}

void CLuaEvent::unlink(entry* e) {
    step_off(e);
    e->prev->next = e->next;
    e->next->prev = e->prev;
}

HRESULT CLuaEvent::Take(int32_t listener, CLuaRef** out) {
    for (entry* e = entries_.next; e != &entries_; e = e->next) {
        if (e->listener != listener) continue;
        unlink(e);
        CLuaRef* ref = e->ref;
        delete e;
        if (out) {
            *out = ref;
        } else {
            // Nobody takes the reference, so nobody else could ever release it.
            ref->release();
            delete ref;
        }
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CLuaEvent::Remove(int32_t listener) {
    CLuaRef* ref = nullptr;
    if (Take(listener, &ref) == S_OK) {
        ref->release();
        delete ref;
    }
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

namespace {

// One answer on its way through a walk of the registry.
struct delivery {
    ILuaRefEnum* walk;
    CLuaRef* next;  // the entry to call next; null when the walk has handed out no entry to call
    int32_t cookie;
    int32_t failed;
    const char* link;
};

// Puts the walk's next entry that holds a function into d.next, or null at the end.
void advance(delivery& d) {
    CLuaRef* ref = nullptr;
    while (d.walk->Next(&ref) == 0) {
        if (ref && ref->ref != 0) {
            d.next = ref;
            return;
        }
    }
    d.next = nullptr;
}

// Protected: calls the entries the walk hands out, one after another, for as long as they were
// stored on this state; one protected call serves them all, so that an answer costs one Lua call
// per waiting function and no more. Everything that may run out of memory happens in here: a
// memory error ends the run at the entry it hit, and the caller goes on with the next entry.
int deliver_run(lua_State* L) {
    delivery& d = *static_cast<delivery*>(lua_touserdata(L, 1));
    // The link is made into a string once for the whole run.
    lua_pushstring(L, d.link);
    const int link = lua_gettop(L);
    while (d.next && d.next->state == L) {
        // Nothing of the entry is read once its function runs: it may take out any entry, its own
        // or the next one.
        const int32_t function = d.next->ref;
        const bool own_thread = d.next->thread_ref != 0;
        d.next = nullptr;
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_pushinteger(L, d.cookie);
        lua_pushinteger(L, d.failed);
        lua_pushvalue(L, link);
        // The function may remove its own entry, which drops the thread it runs on: the thread is
        // held here until the call returns.
        int32_t hold = 0;
        if (own_thread) {
            lua_pushthread(L);
            hold = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        if (ZQLRT_LuaCall(L, 3, 0, call_context) != 0) {
            // The message is read and dropped: there is nowhere to show it.
            lua_tolstring(L, -1, nullptr);
        }
        if (hold != 0) luaL_unref(L, LUA_REGISTRYINDEX, hold);
        lua_settop(L, link);
        advance(d);
    }
    return 0;
}

}  // namespace

void CLuaEvent::Call(int32_t cookie, int32_t failed, const char* link) {
    parked_cursor interrupted(*this);
    ILuaRefEnum* walk = nullptr;
    GetEnum(&walk);
    walk->Reset();
    delivery d{walk, nullptr, cookie, failed, link ? link : ""};
    advance(d);
    while (d.next) {
        lua_State* L = d.next->state;
        const int height = lua_gettop(L);
        if (lua_cpcall(L, deliver_run, &d) != 0) {
            lua_tolstring(L, -1, nullptr);
            // The entry the error hit is passed over: the one d.next names when the run could
            // not even start, the one whose call it was preparing or finishing otherwise.
            advance(d);
        }
        lua_settop(L, height);
    }
}
