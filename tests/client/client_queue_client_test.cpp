// The queue client of the real zq_client.dll against a loopback server, with records of the
// real zq_data.dll.
#include "client_fixture.h"
#include <winhttp.h>
#include "thread_starts.h"

namespace {

// Converts to the interface pointer type that the sink records, so that EXPECT_EQ can compare
// object addresses.
IDispatch* as_dispatch(const com::com_ptr<IZqDataObject>& p) { return p.get(); }

}  // namespace

// Follows one query through the whole trip: the request is encoded and sent, the server returns a
// prepared encoding, and the client decodes it into the caller's own answer object. Records are
// compared by their encodings, which covers nested fields too.
TEST_F(ClientTest, AnswerComesBackOnThePostingThreadDecodedIntoTheAnswer) {
    auto source = answer_record();
    server.plan({reply_mode::answer, 200, encoded(source.get()), 0});
    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    auto answer = data.new_record();

    ASSERT_EQ(S_OK, post(7, request.get(), answer.get()));
    // Nothing has pumped messages since Post, so an event seen here would have been raised from
    // inside Post or on another thread.
    EXPECT_TRUE(sink->calls.empty()) << "the event must wait for the posting thread's message pump";
    ASSERT_TRUE(wait_for_calls(1));
    // Goes on pumping after the first event, so that a second one for the same query would show up
    // in the count below.
    pump_for(300);

    ASSERT_EQ(1u, sink->calls.size());
    const sink_call& call = sink->calls[0];
    EXPECT_EQ(1, call.dispid);
    EXPECT_EQ(GetCurrentThreadId(), call.thread);
    ASSERT_EQ(4u, call.argument_count);
    EXPECT_EQ(VT_I4, call.types[0]);
    EXPECT_EQ(VT_I4, call.types[1]);
    EXPECT_EQ(VT_DISPATCH, call.types[2]);
    EXPECT_EQ(VT_DISPATCH, call.types[3]);
    EXPECT_EQ(0, call.result);
    EXPECT_EQ(7, call.cookie);
    // The event must carry the very objects given to Post, not copies; the addresses prove it.
    EXPECT_EQ(as_dispatch(request), call.request);
    EXPECT_EQ(as_dispatch(answer), call.answer);
    EXPECT_EQ(encoded(source.get()), encoded(answer.get()));

    auto seen = server.requests();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("POST", seen[0].method);
    EXPECT_EQ("/query", seen[0].path);
    EXPECT_EQ("application/json", seen[0].content_type);
    EXPECT_EQ(encoded(request.get()), seen[0].body);
}

// The add-in lets go of both records as soon as Post returns.
TEST_F(ClientTest, RecordsReleasedByTheCallerAfterPostStillArriveFilled) {
    auto source = answer_record();
    const std::string expected = encoded(source.get());
    server.plan({reply_mode::answer, 200, expected, 0});
    ASSERT_EQ(S_OK, connect());
    {
        // Both smart pointers end with this block, before any message is pumped. From there on the
        // records live by the references the client took in Post.
        auto request = request_record();
        auto answer = data.new_record();
        ASSERT_EQ(S_OK, post(1, request.get(), answer.get()));
    }
    std::string seen_answer;
    // The test holds no reference to the answer any more, so it has to be read while the event
    // runs. Setting the handler after Post is early enough, since events wait for the pump.
    sink->on_call = [&](const sink_call& call) {
        com::com_ptr<IZqDataObject> node;
        if (call.answer) call.answer->QueryInterface(IID_IZqDataObject, node.put_void());
        seen_answer = node ? encoded(node.get()) : "<no answer object>";
    };
    ASSERT_TRUE(wait_for_calls(1));
    EXPECT_EQ(0, sink->calls[0].result);
    EXPECT_EQ(expected, seen_answer);
}

// Each failure comes back as exactly one event with a failure code, the answer untouched.
struct failure_case {
    const char* name;
    // A body of "VALID" is a marker that the test replaces with a real encoded answer.
    reply_plan plan;
    // Sends the query to an unused port instead of the server's, which must then see no request at
    // all.
    bool nothing_listens;
    // Null in the cases that do not set a timeout of their own.
    const wchar_t* timeout_ms;
    HRESULT expected;  // S_OK: any failure code
};

// GoogleTest finds this function by argument type and prints the case's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class QueryFailureTest : public ClientTest, public ::testing::WithParamInterface<failure_case> {};

// One body serves every row of the table below: set the timeout, plan the reply, post a single
// query, then check the event, the untouched answer and the number of requests.
TEST_P(QueryFailureTest, GivesOneFailedEventAndLeavesTheAnswerAlone) {
    const failure_case& c = GetParam();
    scoped_environment timeout(L"ZQ_QUERY_TIMEOUT_MS", c.timeout_ms);
    reply_plan plan = c.plan;
    // The table cannot hold the encoded record, since making one needs the data library that the
    // fixture loads for each test.
    if (plan.body == "VALID") plan.body = encoded(answer_record().get());
    server.plan(plan);
    com::bstr host(L"127.0.0.1");
    ASSERT_EQ(S_OK,
              queue->Init(host.get(), c.nothing_listens ? loopback_server::unused_port() : server.port()));

    auto request = request_record();
    auto answer = data.new_record();
    // Gives the answer some content to lose: a client that cleared it or decoded part of a bad
    // reply into it would change its encoding.
    set_string(answer.get(), "keep", "as it was");
    const std::string before = encoded(answer.get());

    ASSERT_EQ(S_OK, post(42, request.get(), answer.get()));
    ASSERT_TRUE(wait_for_calls(1, 5000)) << "no event within the bound";
    // The event has to arrive while the server is still holding back or trickling its reply. The
    // test then waits until that reply is complete, so that a late arrival gets its chance to
    // raise a wrong second event.
    if (c.plan.mode == reply_mode::late_answer || c.plan.mode == reply_mode::trickle) {
        EXPECT_EQ(0u, server.replies_sent()) << "the event came only after the late answer";
        pump_until([&] { return server.replies_sent() > 0; }, 30000);
    }
    pump_for(500);

    ASSERT_EQ(1u, sink->calls.size());
    EXPECT_EQ(42, sink->calls[0].cookie);
    EXPECT_NE(0, sink->calls[0].result);
    // S_OK in the table means that the exact code is left open; the check above has already
    // demanded something other than 0.
    if (c.expected != S_OK) {
        EXPECT_EQ(c.expected, sink->calls[0].result) << std::hex << sink->calls[0].result;
    }
    EXPECT_EQ(as_dispatch(answer), sink->calls[0].answer);
    EXPECT_EQ(before, encoded(answer.get()));
    // Sent once: only a kept connection that the server closed is worth a second send.
    EXPECT_EQ(c.nothing_listens ? 0u : 1u, server.requests().size()) << "requests the server saw";
}

// An HTTP error status is added to 0x80040000: 500 is 0x1F4 and gives 0x800401F4, 404 is 0x194 and
// gives 0x80040194. Bodies that do not decode give E_INVALIDARG although their status is 200. For
// the late answer the server waits 3000 ms against a timeout of 400 ms, so the timeout must come
// first. The names become parts of test names and may hold letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, QueryFailureTest,
    ::testing::Values(
        failure_case{"nothing_listens", {}, true, nullptr, HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT)},
        failure_case{"answer_after_the_timeout",
                     {reply_mode::late_answer, 200, "VALID", 3000},
                     false,
                     L"400",
                     HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT)},
        // Every read is quick, the whole answer is not: the query's deadline still holds.
        failure_case{"answer_trickles_past_the_timeout",
                     {reply_mode::trickle, 200, "{\"mode\":0,\"flags\":0,\"fields\":[]}", 100},
                     false,
                     L"600",
                     HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT)},
        failure_case{"never_answers",
                     {reply_mode::silent, 200, "", 0},
                     false,
                     L"400",
                     HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT)},
        failure_case{"garbage_body",
                     {reply_mode::answer, 200, "<html>surely not JSON</html>", 0},
                     false,
                     nullptr,
                     E_INVALIDARG},
        failure_case{"truncated_json",
                     {reply_mode::answer, 200, "{\"mode\": 0, \"flags\": 1, \"fields\": [", 0},
                     false,
                     nullptr,
                     E_INVALIDARG},
        failure_case{"empty_body", {reply_mode::answer, 200, "", 0}, false, nullptr, E_INVALIDARG},
        failure_case{"status_500",
                     {reply_mode::error_status, 500, "", 0},
                     false,
                     nullptr,
                     static_cast<HRESULT>(0x800401F4)},
        failure_case{"status_404",
                     {reply_mode::error_status, 404, "", 0},
                     false,
                     nullptr,
                     static_cast<HRESULT>(0x80040194)},
        failure_case{"hangs_up", {reply_mode::hang_up, 200, "", 0}, false, nullptr, S_OK},
        failure_case{"answer_over_the_size_limit",
                     {reply_mode::claims_huge, 200, "", 0},
                     false,
                     nullptr,
                     HRESULT_FROM_WIN32(ERROR_MESSAGE_EXCEEDS_MAX_SIZE)},
        failure_case{"not_http",
                     {reply_mode::not_http, 200, "", 0},
                     false,
                     nullptr,
                     HRESULT_FROM_WIN32(ERROR_WINHTTP_INVALID_SERVER_RESPONSE)}),
    [](const ::testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

// Sequential queries, each sent once its predecessor was answered, share a kept connection. A
// server that closes a kept connection between queries, or drops it as the next query arrives,
// costs that query at most one more send and never its answer.
struct kept_connection_case {
    const char* name;
    // The body stays empty in the table; the test fills in an encoded answer.
    reply_plan plan;
    // A range, because in one case timing decides whether the client notices a close before or
    // after it sends. Equal bounds demand an exact count.
    size_t connections_min, connections_max;  // accepted by the server over all the queries
    size_t requests_min, requests_max;        // received, resent ones included
};

void PrintTo(const kept_connection_case& c, std::ostream* os) { *os << c.name; }

class KeptConnectionTest : public ClientTest, public ::testing::WithParamInterface<kept_connection_case> {};

// The bounds in the table are computed from this number, so they follow when it changes.
constexpr size_t kept_queries = 12;

// The client may resend behind the scenes, but the caller must see one successful event per query.
// The server's counters then show how many connections and sends that took.
TEST_P(KeptConnectionTest, EverySequentialQuerySucceeds) {
    const kept_connection_case& c = GetParam();
    reply_plan plan = c.plan;
    plan.body = encoded(answer_record().get());
    server.plan(plan);
    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    for (LONG cookie = 1; cookie <= static_cast<LONG>(kept_queries); ++cookie) {
        auto answer = data.new_record();
        ASSERT_EQ(S_OK, post(cookie, request.get(), answer.get()));
        // Cookies start at 1 and each query is answered before the next is posted, so the cookie
        // is also the number of events due by now.
        ASSERT_TRUE(wait_for_calls(cookie)) << "query " << cookie;
        EXPECT_EQ(cookie, sink->calls.back().cookie);
        EXPECT_EQ(0, sink->calls.back().result)
            << "query " << cookie << std::hex << " failed: " << sink->calls.back().result;
        EXPECT_EQ(plan.body, encoded(answer.get()));
    }
    // Leaves time for a surplus event, which a resent query might cause, before the totals are
    // compared.
    pump_for(200);
    EXPECT_EQ(kept_queries, sink->calls.size());
    const size_t requests = server.requests().size(), connections = server.connections_accepted();
    EXPECT_GE(connections, c.connections_min);
    EXPECT_LE(connections, c.connections_max);
    EXPECT_GE(requests, c.requests_min);
    EXPECT_LE(requests, c.requests_max);
}

// With 12 queries, the first has no kept connection to fail on, so at most the other 11 are sent
// twice: 12 + 11 = 23, which is 2 * 12 - 1. When the server drops each kept connection, requests
// are exactly 1 + 2 * 11 = 23, but connections stay at 12: every resend opens one, and the next
// query tries that one first.
INSTANTIATE_TEST_SUITE_P(
    Sequential, KeptConnectionTest,
    ::testing::Values(
        kept_connection_case{
            "kept_by_the_server", {reply_mode::answer, 200, "", 0, true}, 1, 1, kept_queries, kept_queries},
        kept_connection_case{"closed_by_the_server_after_each_answer",
                             {reply_mode::answer, 200, "", 0, false},
                             kept_queries,
                             kept_queries,
                             kept_queries,
                             kept_queries},
        // The close may reach the client before its next query or just after it has been sent.
        kept_connection_case{"closed_silently_after_each_answer",
                             {reply_mode::answer_then_close, 200, "", 0},
                             kept_queries,
                             2 * kept_queries - 1,
                             kept_queries,
                             2 * kept_queries - 1},
        // Every query after the first goes out twice: once on the kept connection, which the server
        // drops, and once on a new one.
        kept_connection_case{"dropped_as_the_next_query_arrives",
                             {reply_mode::drop_kept, 200, "", 0},
                             kept_queries,
                             kept_queries,
                             2 * kept_queries - 1,
                             2 * kept_queries - 1}),
    [](const ::testing::TestParamInfo<kept_connection_case>& info) { return std::string(info.param.name); });

// The deadline timer outlives the query it was armed for: a later query still fails at its own
// deadline, not before it, and a timer that fires with nothing pending raises nothing.
TEST_F(ClientTest, LaterQueryTimesOutAtItsOwnDeadline) {
    scoped_environment timeout(L"ZQ_QUERY_TIMEOUT_MS", L"600");
    // The first query succeeds quickly, which leaves its 600 ms timer running with nothing to time
    // out.
    server.plan({reply_mode::answer, 200, encoded(answer_record().get()), 0, true});
    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    auto first = data.new_record(), second = data.new_record();
    ASSERT_EQ(S_OK, post(1, request.get(), first.get()));
    ASSERT_TRUE(wait_for_calls(1));
    EXPECT_EQ(0, sink->calls[0].result);

    // Sets the two deadlines apart. The first query's timer is due about 400 ms after the second
    // post, so a client that let it fail the second query would be caught by the lower bound on
    // the wait.
    pump_for(200);
    server.plan({reply_mode::silent, 200, "", 0});
    // Taken before Post, so that the measured wait includes the whole life of the query.
    const ULONGLONG posted = GetTickCount64();
    ASSERT_EQ(S_OK, post(2, request.get(), second.get()));
    ASSERT_TRUE(wait_for_calls(2, 5000));
    const ULONGLONG waited = GetTickCount64() - posted;
    EXPECT_EQ(2, sink->calls[1].cookie);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT), sink->calls[1].result);
    // 20 ms below the timeout, because GetTickCount64 advances in steps of roughly 10 to 16 ms.
    EXPECT_GE(waited, 580u) << "the query failed before its deadline";

    // Long enough for any timer still armed to fire; none may add a third event.
    pump_for(1000);
    EXPECT_EQ(2u, sink->calls.size());
}

// Each form an answer may take arrives whole; those that keep the connection serve the next
// query on it too.
struct answer_form_case {
    const char* name;
    reply_mode mode;
    // 1 when the second query reuses the first one's connection, 2 when the end of the answer is
    // marked by closing it.
    size_t connections;  // for two queries
};

void PrintTo(const answer_form_case& c, std::ostream* os) { *os << c.name; }

class AnswerFormTest : public ClientTest, public ::testing::WithParamInterface<answer_form_case> {};

// Posts two queries in turn. The first shows that the body is read to its end and no further; the
// second shows that the connection was left in a usable state or properly replaced.
TEST_P(AnswerFormTest, ArrivesWholeTwice) {
    const answer_form_case& c = GetParam();
    const std::string expected = encoded(answer_record().get());
    server.plan({c.mode, 200, expected, 0});
    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    for (LONG cookie = 1; cookie <= 2; ++cookie) {
        auto answer = data.new_record();
        ASSERT_EQ(S_OK, post(cookie, request.get(), answer.get()));
        ASSERT_TRUE(wait_for_calls(cookie));
        EXPECT_EQ(0, sink->calls.back().result) << std::hex << sink->calls.back().result;
        EXPECT_EQ(expected, encoded(answer.get()));
    }
    EXPECT_EQ(c.connections, server.connections_accepted());
}

// A chunked body marks its own end, and an interim 100 response is followed by the real one on the
// same connection, so both forms can keep it. A body that runs until the close cannot.
INSTANTIATE_TEST_SUITE_P(Forms, AnswerFormTest,
                         ::testing::Values(answer_form_case{"chunked", reply_mode::chunked, 1},
                                           answer_form_case{"until_close", reply_mode::until_close, 2},
                                           answer_form_case{"after_100_continue", reply_mode::interim, 1}),
                         [](const ::testing::TestParamInfo<answer_form_case>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ClientTest, EveryQueryOfABurstGetsExactlyOneEvent) {
    // The delay of 200 ms per answer keeps many queries outstanding at the same time.
    server.plan({reply_mode::late_answer, 200, encoded(answer_record().get()), 200});
    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    const LONG count = 24;
    for (LONG cookie = 1; cookie <= count; ++cookie) {
        // Released at the end of each round while its query is still under way, so the client's
        // own reference has to keep it alive.
        auto answer = data.new_record();
        ASSERT_EQ(S_OK, post(cookie, request.get(), answer.get()));
    }
    ASSERT_TRUE(wait_for_calls(count, 20000));
    pump_for(300);
    ASSERT_EQ(static_cast<size_t>(count), sink->calls.size());
    // The total alone would also fit one lost event and one doubled event, so each cookie is
    // counted by itself.
    for (LONG cookie = 1; cookie <= count; ++cookie) EXPECT_EQ(1u, sink->count_for(cookie)) << cookie;
    for (const auto& call : sink->calls) EXPECT_EQ(0, call.result) << call.cookie;
}

// A host may call ExitProcess the moment Post returns; a worker killed while it is still starting
// brings the whole process down under Wine, so Post returns only once its new worker runs.
TEST_F(ClientTest, PostReturnsOnceItsNewWorkerRuns) {
    server.plan({reply_mode::silent, 200, "", 0});
    ASSERT_EQ(S_OK, connect());
    // Must come before the first Post, so that the count starts from zero and reads 1, 2 and 3
    // after the three queries.
    count_thread_starts_in(client.module());
    auto request = request_record();
    for (LONG cookie = 1; cookie <= 3; ++cookie) {
        auto answer = data.new_record();
        ASSERT_EQ(S_OK, post(cookie, request.get(), answer.get()));
        // Every earlier worker still waits for the silent server, so each query starts one.
        EXPECT_EQ(cookie, thread_starts()) << "query " << cookie;
    }
}

// Cancel is called before any message is pumped, so no event can have been delivered yet and the
// outcome does not depend on how fast the server answers.
TEST_F(ClientTest, CancelledQueryRaisesNoEvent) {
    server.plan({reply_mode::late_answer, 200, encoded(answer_record().get()), 300});
    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    auto first = data.new_record(), second = data.new_record();
    ASSERT_EQ(S_OK, post(1, request.get(), first.get()));
    ASSERT_EQ(S_OK, post(2, request.get(), second.get()));
    EXPECT_EQ(S_OK, queue->Cancel(1));
    // A cookie that belongs to no pending query gives S_FALSE, which is a success code and not an
    // error.
    EXPECT_EQ(S_FALSE, queue->Cancel(99));

    ASSERT_TRUE(wait_for_calls(1));
    pump_for(800);  // past the server's delay for the cancelled query, if a worker had sent it
    ASSERT_EQ(1u, sink->calls.size());
    EXPECT_EQ(2, sink->calls[0].cookie);
    // A new record is empty, so equal encodings mean that nothing was decoded into the first
    // answer.
    EXPECT_EQ(encoded(data.new_record().get()), encoded(first.get()))
        << "the cancelled query's answer was filled";
}

TEST_F(ClientTest, PostBeforeInitAndAfterUninitFails) {
    auto request = request_record();
    auto answer = data.new_record();
    EXPECT_TRUE(FAILED(post(1, request.get(), answer.get())));
    // On a client that is not connected, Cancel and Uninit have nothing to do and say so with
    // S_FALSE; after Init the same Uninit gives S_OK.
    EXPECT_EQ(S_FALSE, queue->Cancel(1));
    EXPECT_EQ(S_FALSE, queue->Uninit());

    ASSERT_EQ(S_OK, connect());
    EXPECT_EQ(S_OK, queue->Uninit());
    EXPECT_TRUE(FAILED(post(2, request.get(), answer.get())));
    pump_for(300);
    EXPECT_TRUE(sink->calls.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, PostRefusesWhatIsNotARecord) {
    // The server is ready to answer, so a query that slipped through would show up both as a
    // request and as an event.
    server.plan({reply_mode::answer, 200, encoded(answer_record().get()), 0});
    ASSERT_EQ(S_OK, connect());
    auto record = request_record();
    VARIANT empty;
    VariantInit(&empty);
    VARIANT number;
    VariantInit(&number);
    V_VT(&number) = VT_I4;
    V_I4(&number) = 5;
    // The right variant type but no object behind it, which a check of the type alone would let
    // pass.
    VARIANT null_dispatch;
    VariantInit(&null_dispatch);
    V_VT(&null_dispatch) = VT_DISPATCH;
    V_DISPATCH(&null_dispatch) = nullptr;
    VARIANT foreign = lent(sink);  // an IDispatch, but no data object
    const VARIANT good = lent(record.get());

    // Each row spoils one argument and keeps the other good, so a refusal can be put down to that
    // argument.
    const struct {
        const char* what;
        VARIANT request, answer;
    } cases[] = {
        {"empty request", empty, good},        {"number request", number, good},
        {"null request", null_dispatch, good}, {"foreign request", foreign, good},
        {"empty answer", good, empty},         {"null answer", good, null_dispatch},
        {"foreign answer", good, foreign},
    };
    for (const auto& c : cases) EXPECT_EQ(E_INVALIDARG, queue->Post(1, c.request, c.answer, 0)) << c.what;

    // A string that is not UTF-8 cannot be encoded: Post says so, and nothing is sent.
    auto bad = data.new_record();
    // The bytes FF and FE never occur in UTF-8. The record itself is valid, so this Post gets past
    // the argument checks and fails in the encoding.
    set_string(bad.get(), "text", std::string("\xff\xfe", 2));
    EXPECT_EQ(E_INVALIDARG, post(2, bad.get(), record.get()));

    pump_for(300);
    // A refused Post reports through its return value alone; no event follows for its cookie.
    EXPECT_TRUE(sink->calls.empty());
    EXPECT_TRUE(server.requests().empty());
}

// Uninit has to silence queries whose workers are still waiting on the network, and must leave the
// client fit for another Init.
TEST_F(ClientTest, UninitWithQueriesOutstandingSilencesThem) {
    scoped_environment timeout(L"ZQ_QUERY_TIMEOUT_MS", L"2000");
    server.plan({reply_mode::silent, 200, "", 0});
    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    for (LONG cookie = 1; cookie <= 3; ++cookie) {
        auto answer = data.new_record();
        ASSERT_EQ(S_OK, post(cookie, request.get(), answer.get()));
    }
    // Waits until the server holds all three queries, so that Uninit meets them in flight. The
    // bound of 1500 ms stays below their timeout of 2000 ms.
    ASSERT_TRUE(pump_until([&] { return server.requests().size() == 3; }, 1500));
    ASSERT_TRUE(sink->calls.empty());
    EXPECT_EQ(S_OK, queue->Uninit());
    pump_for(2500);  // past the deadlines the queries had, and their workers' timeouts
    EXPECT_TRUE(sink->calls.empty());

    // Connected again, the client works as before.
    server.plan({reply_mode::answer, 200, encoded(answer_record().get()), 0});
    // The sink was not advised again: its connection survives Uninit and serves the next Init as
    // well.
    ASSERT_EQ(S_OK, connect());
    auto answer = data.new_record();
    ASSERT_EQ(S_OK, post(4, request.get(), answer.get()));
    ASSERT_TRUE(wait_for_calls(1));
    EXPECT_EQ(4, sink->calls[0].cookie);
    EXPECT_EQ(0, sink->calls[0].result);
}

// Two sinks are connected and the first is taken off before the query. The second then proves that
// the event was raised, so the silence of the first means something.
TEST_F(ClientTest, UnadvisedSinkHearsNothing) {
    server.plan({reply_mode::answer, 200, encoded(answer_record().get()), 0});
    result_sink* other = result_sink::create();
    DWORD other_cookie = advise(queue.get(), other);
    ASSERT_NE(0u, other_cookie);
    EXPECT_NE(advise_cookie, other_cookie);
    auto point = connection_point(queue.get());
    ASSERT_EQ(S_OK, point->Unadvise(advise_cookie));
    // A cookie is good for one Unadvise; using it again is reported as no connection.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(advise_cookie));
    // Tells TearDown that there is nothing left to unadvise.
    advise_cookie = 0;

    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    auto answer = data.new_record();
    ASSERT_EQ(S_OK, post(5, request.get(), answer.get()));
    // An EXPECT and not an ASSERT, so that a failure still reaches the Unadvise and Release at the
    // end.
    EXPECT_TRUE(pump_until([&] { return !other->calls.empty(); }, 10000));
    pump_for(300);
    EXPECT_EQ(1u, other->calls.size());
    EXPECT_TRUE(sink->calls.empty());
    point->Unadvise(other_cookie);
    other->Release();
}

// A sink may unadvise another sink of the same round; that one is then not called.
TEST_F(ClientTest, SinkUnadvisedDuringTheRoundIsSkipped) {
    // The fixture's sink was advised first, and the test relies on its being called first: the
    // second sink must still be waiting its turn when it is taken off. The client therefore has to
    // check each sink again right before calling it.
    server.plan({reply_mode::answer, 200, encoded(answer_record().get()), 0});
    result_sink* second = result_sink::create();
    DWORD second_cookie = advise(queue.get(), second);
    auto point = connection_point(queue.get());
    sink->on_call = [&](const sink_call&) { point->Unadvise(second_cookie); };
    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    auto answer = data.new_record();
    ASSERT_EQ(S_OK, post(1, request.get(), answer.get()));
    ASSERT_TRUE(wait_for_calls(1));
    pump_for(200);
    EXPECT_TRUE(second->calls.empty());
    second->Release();
}

TEST_F(ClientTest, ConnectionPointFollowsTheRulesOfCom) {
    auto container = queue.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    ASSERT_TRUE(container);
    com::com_ptr<IConnectionPoint> point;
    // IDispatch is what sinks implement, but it does not name the event set; the container knows
    // its connection point by the events' own IID.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IDispatch, point.put()));
    EXPECT_FALSE(point);
    ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IZqQueueClientEvents, point.put()));

    IID iid = GUID_NULL;
    EXPECT_EQ(S_OK, point->GetConnectionInterface(&iid));
    EXPECT_TRUE(IsEqualIID(iid, DIID__IZqQueueClientEvents));
    com::com_ptr<IConnectionPointContainer> back;
    ASSERT_EQ(S_OK, point->GetConnectionPointContainer(back.put()));
    EXPECT_EQ(container.query<IUnknown>(IID_IUnknown).get(), back.query<IUnknown>(IID_IUnknown).get());

    // A sink that does not answer for the event interface cannot connect.
    result_sink* plain = result_sink::create(false);
    // Starts with a value other than 0, so that the check below can tell that a failed Advise
    // cleared it.
    DWORD cookie = 123;
    EXPECT_EQ(CONNECT_E_CANNOTCONNECT, point->Advise(plain, &cookie));
    EXPECT_EQ(0u, cookie);
    plain->Release();
    EXPECT_EQ(E_POINTER, point->Advise(nullptr, &cookie));

    com::com_ptr<IEnumConnections> connections;
    ASSERT_EQ(S_OK, point->EnumConnections(connections.put()));
    CONNECTDATA listed[2] = {};
    ULONG fetched = 0;
    // Asks for two and gets one, hence S_FALSE with a count of 1. The refused sink above has left
    // no entry behind.
    EXPECT_EQ(S_FALSE, connections->Next(2, listed, &fetched));
    ASSERT_EQ(1u, fetched);
    EXPECT_EQ(advise_cookie, listed[0].dwCookie);
    EXPECT_EQ(static_cast<IUnknown*>(sink), listed[0].pUnk);
    // Next adds a reference to each sink it returns, and the caller must release it.
    listed[0].pUnk->Release();

    com::com_ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(S_OK, container->EnumConnectionPoints(points.put()));
    com::com_ptr<IConnectionPoint> only;
    // COM allows a null count pointer when a single element is asked for.
    EXPECT_EQ(S_OK, points->Next(1, only.put(), nullptr));
    // The enumerator must return the same object that FindConnectionPoint gave, and the next call
    // shows that there is no second one.
    EXPECT_EQ(point.get(), only.get());
    com::com_ptr<IConnectionPoint> none;
    EXPECT_EQ(S_FALSE, points->Next(1, none.put(), nullptr));
}

TEST_F(ClientTest, QueryServerVariableRedirects) {
    server.plan({reply_mode::answer, 200, encoded(answer_record().get()), 0});
    const std::wstring address = L"127.0.0.1:" + std::to_wstring(server.port());
    // Set before Init, and it must win over both the host and the port passed there: the query can
    // reach the loopback server by no other route.
    scoped_environment redirect(L"ZQ_QUERY_SERVER", address.c_str());
    com::bstr host(L"hub.query.velquin.local");
    ASSERT_EQ(S_OK, queue->Init(host.get(), 80));
    auto request = request_record();
    auto answer = data.new_record();
    ASSERT_EQ(S_OK, post(3, request.get(), answer.get()));
    ASSERT_TRUE(wait_for_calls(1));
    EXPECT_EQ(0, sink->calls[0].result);
    EXPECT_EQ(1u, server.requests().size());
}

TEST_F(ClientTest, InitRefusesUnusableAddresses) {
    // A port must lie between 1 and 65535, so 0, 65536 and -1 fail, whether passed directly or in
    // the redirection. The rows with a redirection pass a good host and port, so the refusal has
    // to come from the variable: no port, a letter in the port, no host, a space in the host, or a
    // bracket left open.
    const struct {
        const wchar_t* host;
        LONG port;
        const wchar_t* redirect;
    } cases[] = {
        {L"", 80, nullptr},
        {L"127.0.0.1", 0, nullptr},
        {L"127.0.0.1", 65536, nullptr},
        {L"127.0.0.1", -1, nullptr},
        {L"127.0.0.1", 80, L"127.0.0.1:"},
        {L"127.0.0.1", 80, L"127.0.0.1:0"},
        {L"127.0.0.1", 80, L"127.0.0.1:65536"},
        {L"127.0.0.1", 80, L"127.0.0.1:8o"},
        {L"127.0.0.1", 80, L":8080"},
        {L"127.0.0.1", 80, L"a host:8080"},
        {L"127.0.0.1", 80, L"[::1"},
    };
    for (const auto& c : cases) {
        // Lives for one round, so a redirection does not carry over to the next row.
        scoped_environment redirect(L"ZQ_QUERY_SERVER", c.redirect);
        com::bstr host(c.host);
        EXPECT_EQ(E_INVALIDARG, queue->Init(host.get(), c.port))
            << "host '" << utf8(c.host) << "' port " << c.port << " redirect " << utf8(c.redirect);
    }
    EXPECT_EQ(E_INVALIDARG, queue->Init(nullptr, 80));

    // None of the refused calls may have left the client half connected, or this Init would fail.
    ASSERT_EQ(S_OK, connect());
    EXPECT_TRUE(FAILED(connect())) << "a second Init while connected";
}

// Whatever a sink does from inside OnResult, the client survives it.
TEST_F(ClientTest, SinkMayUninitOrReleaseTheClientFromInsideTheEvent) {
    server.plan({reply_mode::answer, 200, encoded(answer_record().get()), 0});
    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    auto first = data.new_record(), second = data.new_record();
    // Runs inside the client's own event call, so Uninit drops the pending queries while the
    // client is still delivering one.
    sink->on_call = [&](const sink_call&) { queue->Uninit(); };
    ASSERT_EQ(S_OK, post(1, request.get(), first.get()));
    // Both queries are posted before the pump runs, so one is still pending when the first event
    // calls Uninit. Which of them comes first does not matter.
    ASSERT_EQ(S_OK, post(2, request.get(), second.get()));
    ASSERT_TRUE(wait_for_calls(1));
    pump_for(500);
    EXPECT_EQ(1u, sink->calls.size()) << "an event came after Uninit";

    // Now the sink drops the only reference to a client whose event it is handling.
    com::com_ptr<IZqQueueClient> other = new_queue_client();
    result_sink* other_sink = result_sink::create();
    ASSERT_NE(0u, advise(other.get(), other_sink));
    ASSERT_EQ(S_OK, connect(other.get()));
    ASSERT_EQ(S_OK, post(3, request.get(), first.get(), other.get()));
    // The reset releases the client in the middle of its own call, so the client has to hold
    // itself alive until the sink returns. Setting the handler after Post is in time, as nothing
    // has been pumped yet.
    other_sink->on_call = [&](const sink_call&) { other.reset(); };
    EXPECT_TRUE(pump_until([&] { return !other_sink->calls.empty(); }, 10000));
    // Gives messages still queued for the released client time to arrive, so that a stale one
    // would do its harm within this test.
    pump_for(200);
    EXPECT_FALSE(other);
    other_sink->Release();
}

// Events come through the message pump of the thread that uses the client, so a Post from
// elsewhere is turned down at once with RPC_E_WRONG_THREAD.
TEST_F(ClientTest, PostFromAnotherThreadIsRefused) {
    ASSERT_EQ(S_OK, connect());
    auto request = request_record();
    auto answer = data.new_record();
    HRESULT seen = S_OK;
    // join() returns after the thread has ended, so reading the result below cannot race with
    // writing it.
    std::thread([&] { seen = post(1, request.get(), answer.get()); }).join();
    EXPECT_EQ(RPC_E_WRONG_THREAD, seen);
}
