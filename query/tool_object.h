// CToolObject, the single object behind the script object: the current file and CID, the
// waiting script callbacks, and the queue client through which queries go to the query server.
#pragma once
#include <cstdint>
#include <string>
#include "content/script_methods.h"
#include "host/runtime/runtime_api.h"
#include "lua_event.h"
#include "outstanding_queries.h"
#include "sim_class/library_slot.h"
#include "sim_class/queue_client.h"

class CToolObject : public zq::sim_class::zq_queue_client_event, public content::current_file {
public:
    // Loads the host's libraries from the host executable's folder, starts the client module and
    // connects the queue client; without that folder nothing is loaded. Nothing here fails the
    // construction.
    CToolObject();
    CToolObject(const CToolObject&) = delete;
    CToolObject& operator=(const CToolObject&) = delete;
    // Disconnects, stops and releases the module, then the libraries, in that order.
    ~CToolObject() override;

    // Registers the callback at stack position `position` and posts a query for the current file
    // and CID, noted with the query: the request cookie, or 0 when posting failed or the callback
    // could not be stored, and then nothing stays registered for it.
    int32_t start_query_url(lua_State* L, int position);

    // Cancels the query with that cookie and removes its own listener; a cookie that names no
    // outstanding query removes nothing.
    void cancel(int32_t cookie);

    // The script environment is closing: its callbacks are dropped without calling into it, and
    // the answers to the queries it started will reach nobody.
    void forget_environment(const void* environment);

    // Builds the request (by URL or by CID text) and the answer template and posts them, noted
    // with the current file and CID: the request cookie, or 0 when the queue client did not take
    // them. Its answer goes to every registered callback and removes no listener.
    int32_t PostQuery(bool by_url, const std::string& text);

    // Every registered callback hears the answer, oldest first; then the answered query's own
    // listener goes.
    void on_query_complete(int32_t result, int32_t cookie, zq::sim_class::zq_data_object& request,
                           zq::sim_class::zq_data_object& answer) override;

    zq::sim_class::zq_queue_client queue_client;
    CLuaEvent callbacks;  // the script functions waiting for answers

private:
    // Posts the query the record describes, noted as outstanding under its cookie before the
    // post: the cookie, or 0 with nothing noted.
    int32_t post_query(bool by_url, const std::string& text, outstanding_queries::single& record);

    outstanding_queries outstanding_;

    // What construction acquires outside the object, each held by a member that gives it back:
    // a constructor that throws half-way leaves nothing acquired, and a later one starts afresh.
    // Declared so that they let go in the destructor's order (the connection, the module, then
    // the zq_nodeident.dll and zq_data.dll slots), before the members above.
    class library_user {
    public:
        explicit library_user(zq::sim_class::library_slot& slot) : slot_(slot) {}
        ~library_user() { release(); }
        library_user(const library_user&) = delete;
        library_user& operator=(const library_user&) = delete;
        void acquire(const std::wstring& path) { held_ = slot_.acquire(path); }
        void release();

    private:
        zq::sim_class::library_slot& slot_;
        bool held_ = false;
    };

    class module_user {
    public:
        module_user() = default;
        ~module_user() { release(); }
        module_user(const module_user&) = delete;
        module_user& operator=(const module_user&) = delete;
        void acquire_and_start();
        // Stops the module if this user started it, then gives the instance back.
        void release();

    private:
        bool held_ = false;
        bool started_ = false;
    };

    // Disconnects the queue client.
    class connection {
    public:
        explicit connection(zq::sim_class::zq_queue_client& queue) : queue_(queue) {}
        ~connection() { queue_.uninit(); }
        connection(const connection&) = delete;
        connection& operator=(const connection&) = delete;

    private:
        zq::sim_class::zq_queue_client& queue_;
    };

    library_user data_user_;
    library_user nodeident_user_;
    module_user module_user_;
    connection connection_;
};
