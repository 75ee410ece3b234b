#include "lua_event.h"
#include <memory>

namespace {

const wchar_t call_context[] = L"CLuaEvent::Call";

}  // namespace

HRESULT CLuaRef::bind(lua_State* L, int position) {
    if (lua_type(L, position) != LUA_TFUNCTION) return E_FAIL;
    lua_pushvalue(L, position);
    const int32_t function = luaL_ref(L, LUA_REGISTRYINDEX);

    // A coroutine may be collected, or lie suspended, by the time the answer comes: a function
    // stored from one is called on a fresh thread of its own, kept alive through the registry.
    lua_State* on = L;
    int32_t anchor = 0;
    const bool main_thread = lua_pushthread(L) == 1;
    lua_pop(L, 1);
    if (!main_thread) {
        on = lua_newthread(L);
        anchor = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    state = on;
    ref = function;
    thread_ref = anchor;
    return S_OK;
}

void CLuaRef::push() const { lua_rawgeti(state, LUA_REGISTRYINDEX, ref); }

void CLuaRef::release() {
    if (ref == 0) return;
    luaL_unref(state, LUA_REGISTRYINDEX, ref);
    if (thread_ref != 0) luaL_unref(state, LUA_REGISTRYINDEX, thread_ref);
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

CLuaEvent::CLuaEvent() : entries_{&entries_, &entries_, 0, nullptr}, cursor_(&entries_) {}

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
    // Everything that may throw comes before the function is referenced.
    auto ref = std::make_unique<CLuaRef>();
    auto e = std::make_unique<entry>();
    ref->bind(L, position);
    ++counter_;
    if (listener) *listener = counter_;

    e->listener = counter_;
    e->ref = ref.release();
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

HRESULT CLuaEvent::Take(int32_t listener, CLuaRef** out) {
    for (entry* e = entries_.next; e != &entries_; e = e->next) {
        if (e->listener != listener) continue;
        step_off(e);
        e->prev->next = e->next;
        e->next->prev = e->prev;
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

void CLuaEvent::Call(int32_t cookie, int32_t failed, const char* link) {
    parked_cursor interrupted(*this);
    ILuaRefEnum* walk = nullptr;
    GetEnum(&walk);
    walk->Reset();
    CLuaRef* ref = nullptr;
    while (walk->Next(&ref) == 0) {
        if (!ref || ref->ref == 0) continue;
        // The function may remove its own entry, so nothing of ref is read once it runs; a thread
        // of the entry's own is held here until the call returns.
        lua_State* L = ref->state;
        if (!lua_checkstack(L, 4)) continue;
        int32_t hold = 0;
        if (ref->thread_ref != 0) {
            lua_pushthread(L);
            hold = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        const int height = lua_gettop(L);
        ref->push();
        lua_pushinteger(L, cookie);
        lua_pushinteger(L, failed);
        lua_pushstring(L, link ? link : "");
        if (ZQLRT_LuaCall(L, 3, 0, call_context) != 0) {
            // The message is read and dropped: there is nowhere to show it.
            lua_tolstring(L, -1, nullptr);
        }
        lua_settop(L, height);
        if (hold != 0) luaL_unref(L, LUA_REGISTRYINDEX, hold);
    }
}
