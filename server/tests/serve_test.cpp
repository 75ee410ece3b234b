/*
 * Starts queryd's serve command as a separate process on a loopback port and checks its answers
 * over HTTP, then how it starts and stops. The QuerydServe tests share one server and one indexed
 * file, set up once for the suite; they only send queries, so their order does not matter.
 * Requests come from request_for and are sent as they are or with one thing spoiled, and answers
 * are compared with the layout tables and with hashes computed outside queryd. The
 * QuerydServeStart tests each index their own database and run their own servers.
 */
#include "test_support.h"
#include "common/sample_request.h"
#include "common/unique_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <thread>

using json = nlohmann::ordered_json;

namespace {

using wire_sample::field;
using wire_sample::request_for;

// Element 2 of the top-level fields is the body record. The index is the field's position there,
// as the cases below use it: 0 client_version, 3 by_what, 5 cid, 10 peer_id, 15 refer_url.
// Inserting a field in the request record shifts them all.
json& body_field(json& request, std::size_t index) { return request["fields"][2]["fields"][index]; }

// The answer record's layout: name, type and flags of every field, in order.
struct layout {
    const char* name;
    const char* type;
    unsigned flags;
};
// Order counts: row i is compared with field i of the answer, so a field added to or moved in the
// answer needs the same change here.
const layout answer_layout[] = {
    {"client_version", "u32", 0},
    {"need_compress", "u16", 0},
    {"cmd_name", "u16", 0},
    {"result", "u8", 0},
    {"file_size", "u64", 0},
    {"cid", "string", 2},
    {"origin_url_id", "u64", 0},
    {"servers", "array", 0},
    {"bonus_res_num", "u8", 0},
    {"gcid", "string", 2},
    {"gcid_part_size", "u32", 0},
    {"gcid_level", "u32", 0},
    {"use_policy", "u8", 0},
    {"bcid", "string", 2},
    {"tracker_ip", "u32", 0x2000000},
    {"tracker_port", "u32", 0},
    {"control_flag", "u32", 0},
    {"query_seed_svr_threshold", "u32", 0},
    {"pub_filesize_threshold", "u32", 0},
    {"origin_speed", "u32", 0},
    {"origin_fetch_hint", "u8", 0},
    {"origin_connect_time", "u32", 0},
    {"max_connection", "u8", 0},
    {"min_retry_interval", "u8", 0},
    {"link_rank", "u8", 0},
    {"dspider_ctrl_flag", "u8", 0},
    {"origin_quality", "u8", 0},
    {"file_suffix", "string", 0},
};
// The layout of one entry in "servers". The answer spells it out under "element" even when the
// list has no items.
const layout server_layout[] = {
    {"url", "string", 0x1000000}, {"refer_url", "string", 0x1000000}, {"url_speed", "u32", 0},
    {"fetch_hint", "u8", 0},      {"connect_time", "u32", 0},         {"gcid_type", "u8", 0},
    {"max_connection", "u8", 0},  {"min_retry_interval", "u8", 0},    {"control_flag", "u32", 0},
    {"url_quality", "u8", 0},
};

// N comes from the table itself, so a field too many or too few fails before any row is compared.
template <std::size_t N>
void expect_layout(const json& fields, const layout (&expected)[N]) {
    // A failed ASSERT leaves only this helper, and the calling test goes on; here it keeps the
    // loop from indexing past the end of a short answer.
    ASSERT_EQ(fields.size(), N);
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(fields[i]["name"], expected[i].name);
        EXPECT_EQ(fields[i]["type"], expected[i].type);
        EXPECT_EQ(fields[i]["flags"], expected[i].flags);
    }
}

// The result points into the given array, so the parsed answer must outlive it. It is null when no
// field has the name.
const json* find_field(const json& fields, const char* name) {
    for (const json& f : fields)
        if (f["name"] == name) return &f;
    return nullptr;
}

class QuerydServe : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The index run has to finish before the server
    // starts, because serve refuses a database that does not exist.
    static void SetUpTestSuite() {
        folder = new temp_folder;
        write_file(*folder / "known.bin", patterned_bytes(70000, 3));
        run_result run = run_program({QUERYD_PATH, "index", "--db", *folder / "c.db", *folder / "known.bin"});
        ASSERT_EQ(run.status, 0) << run.err;
        // 70,000 bytes: sampled at 0, 23,333 and 49,520.
        known_cid = sha1_of_ranges(*folder / "known.bin", {{0, 20480}, {23333, 20480}, {49520, 20480}});
        // The GCID expected for this file is the SHA-1 of all its bytes. The file is longer than
        // the 61440 bytes of three samples, so its CID is a different digest and a mix-up of the
        // two would show.
        known_gcid = sha1sum_of(*folder / "known.bin");
        server = new running_server(*folder / "c.db");
    }
    static void TearDownTestSuite() {
        // The server goes first, as its database lies in the folder.
        delete server;
        delete folder;
    }

    // Every call opens its own connection, so threads can call it side by side. The result is
    // empty when no answer arrived at all, which is why tests check it before looking at the
    // status.
    static httplib::Result post(const std::string& body) {
        httplib::Client client("127.0.0.1", server->port());
        // A server that hangs fails the test after 5 seconds instead of blocking the run.
        client.set_read_timeout(5, 0);
        return client.Post("/query", body, "application/json");
    }

    // Written only while the suite is set up and read-only afterwards, which lets the client
    // threads use them without a lock.
    static temp_folder* folder;
    static running_server* server;
    static std::string known_cid, known_gcid;
};
temp_folder* QuerydServe::folder;
running_server* QuerydServe::server;
std::string QuerydServe::known_cid, QuerydServe::known_gcid;

}  // namespace

TEST_F(QuerydServe, FirstLineNamesTheLoopbackPort) {
    // The whole line is compared, so the printed port must be the one the clients really connect
    // to.
    EXPECT_EQ(server->first_line(), "listening on 127.0.0.1:" + std::to_string(server->port()));
    EXPECT_GT(server->port(), 0);
}

TEST_F(QuerydServe, KnownCidGetsItsGcidInTheFullAnswerRecord) {
    // Catches a reference hash that could not be computed, which would otherwise look like a fault
    // in the answer.
    ASSERT_EQ(known_cid.size(), 40u);
    auto res = post(request_for(known_cid, 77).dump());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");

    json answer = json::parse(res->body);
    EXPECT_EQ(answer["mode"], 0);
    EXPECT_EQ(answer["flags"], 1);
    const json& root = answer["fields"];
    ASSERT_EQ(root.size(), 3u);
    // Objects of ordered_json compare as sequences, so this also fixes the order of the keys:
    // name, type, flags, value.
    EXPECT_EQ(root[0], json({{"name", "protocol_version"}, {"type", "u32"}, {"flags", 0}, {"value", 53}}));
    EXPECT_EQ(root[1]["name"], "sequence_num");
    // The sequence number is the caller's own and has to come back unchanged; 77 is not a value
    // the server could fill in by default.
    EXPECT_EQ(root[1]["value"], 77);
    EXPECT_EQ(root[2]["name"], "body");
    EXPECT_EQ(root[2]["type"], "record");
    const json& body = root[2]["fields"];
    expect_layout(body, answer_layout);

    const json& servers = *find_field(body, "servers");
    expect_layout(servers["element"]["fields"], server_layout);
    // No servers are known, yet the list must be present as an empty array.
    EXPECT_EQ(servers["items"], json::array());

    EXPECT_EQ((*find_field(body, "client_version"))["value"], 328386);
    // Result 0 means the CID was found; the unknown CID in the next test gets 1.
    EXPECT_EQ((*find_field(body, "result"))["value"], 0);
    EXPECT_EQ((*find_field(body, "file_size"))["value"], 70000);
    EXPECT_EQ((*find_field(body, "cid"))["value"], known_cid);
    EXPECT_EQ((*find_field(body, "gcid"))["value"], known_gcid);
    EXPECT_EQ((*find_field(body, "bcid"))["value"], "");
    EXPECT_EQ((*find_field(body, "tracker_ip"))["value"], 0);
}

TEST_F(QuerydServe, UnknownCidGetsResultOneAndAnEmptyGcid) {
    // Forty zeros have the form of a CID but match no indexed file. That is a normal answer with
    // status 200, not a refusal.
    auto res = post(request_for(std::string(40, '0'), 5).dump());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    json answer = json::parse(res->body);
    const json& body = answer["fields"][2]["fields"];
    expect_layout(body, answer_layout);
    EXPECT_EQ(answer["fields"][1]["value"], 5);
    EXPECT_EQ((*find_field(body, "result"))["value"], 1);
    EXPECT_EQ((*find_field(body, "gcid"))["value"], "");
    EXPECT_EQ((*find_field(body, "file_size"))["value"], 0);
    // The CID is echoed even when nothing was found, so the client can still match the answer to
    // its question.
    EXPECT_EQ((*find_field(body, "cid"))["value"], std::string(40, '0'));
}

TEST_F(QuerydServe, LowerCaseCidFindsTheSameFile) {
    std::string lower = known_cid;
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto res = post(request_for(lower).dump());
    ASSERT_TRUE(res);
    // Copied, not bound to a reference: the parsed document is a temporary that ends with this
    // statement.
    json body = json::parse(res->body)["fields"][2]["fields"];
    EXPECT_EQ((*find_field(body, "gcid"))["value"], known_gcid);
    // The lookup ignores case, but the answer repeats the CID in the spelling of the request.
    EXPECT_EQ((*find_field(body, "cid"))["value"], lower);
}

TEST_F(QuerydServe, MalformedRequestsGet400WithOneLineReason) {
    // The body is a function, so edited requests and texts that are not JSON at all fit in one
    // table, and each is built only when its turn comes.
    struct bad_case {
        const char* what;
        std::function<std::string()> body;
        const char* reason;
    };
    // Starts from a valid request and applies one edit, so the edit is the only possible reason
    // for a refusal. The edit is captured by value because the returned function outlives this
    // call.
    auto edited = [](std::function<void(json&)> edit) {
        return [edit] {
            json r = request_for(std::string(40, 'A'));
            edit(r);
            return r.dump();
        };
    };
    // 40000 bytes in all, below the 65536 limit, and valid JSON. The expected reason is "not a
    // JSON object", so the server must get through the nesting without failing.
    std::string deep(20000, '[');
    deep += std::string(20000, ']');
    // The float 53.0 is written with its decimal point and so differs from the integer 53 on the
    // wire. Erasing field 10 or 15 covers a gap in the middle and one at the end, which must both
    // name the absent field. In the second half the types are right and only the value differs
    // from the fixed one; the address 0x7F000001 is reported in decimal as 2130706433.
    const bad_case cases[] = {
        {"wrong protocol_version", edited([](json& r) { r["fields"][0]["value"] = 54; }),
         "protocol_version is 54"},
        {"protocol_version as a float", edited([](json& r) { r["fields"][0]["value"] = 53.0; }),
         "not an unsigned integer"},
        {"negative sequence_num", edited([](json& r) { r["fields"][1]["value"] = -1; }),
         "not an unsigned integer"},
        {"wrong cmd_name", edited([](json& r) { body_field(r, 2)["value"] = 2002; }), "cmd_name is 2002"},
        {"field missing", edited([](json& r) { r["fields"][2]["fields"].erase(10); }),
         "\"peer_id\" is missing"},
        {"last field missing", edited([](json& r) { r["fields"][2]["fields"].erase(15); }),
         "\"refer_url\" is missing"},
        {"fields out of order", edited([](json& r) { std::swap(body_field(r, 4), body_field(r, 5)); }),
         "\"url\" is out of order"},
        {"extra field", edited([](json& r) { r["fields"][2]["fields"].push_back(field("x", "u8", 0)); }),
         "unexpected field \"x\""},
        {"wrong type", edited([](json& r) { body_field(r, 1)["type"] = "u32"; }),
         "need_compress: type is \"u32\""},
        {"value too wide for its type", edited([](json& r) { body_field(r, 3)["value"] = 256; }),
         "does not fit in u8"},
        {"string given a number", edited([](json& r) { body_field(r, 5)["value"] = 1; }), "not a string"},
        {"body not a record", edited([](json& r) { r["fields"][2]["type"] = "array"; }),
         "body: type is \"array\""},
        {"missing cid flag", edited([](json& r) { body_field(r, 5)["flags"] = 0; }), "flag 2 is not set"},
        {"flags key missing", edited([](json& r) { body_field(r, 0).erase("flags"); }),
         "\"flags\" is missing"},
        {"lookup by URL", edited([](json& r) { body_field(r, 3)["value"] = 0; }), "by_what is 0"},
        {"cid too short", edited([](json& r) { body_field(r, 5)["value"] = std::string(39, 'A'); }),
         "not 40 hexadecimal"},
        {"cid not hexadecimal",
         edited([](json& r) { body_field(r, 5)["value"] = std::string(39, 'A') + "G"; }),
         "not 40 hexadecimal"},
        {"no fields array", [] { return std::string(R"({"mode":0,"flags":1})"); }, "no \"fields\""},
        {"not an object", [] { return std::string("[1,2,3]"); }, "not a JSON object"},
        {"not JSON", [] { return std::string("protocol_version=53"); }, "not JSON"},
        {"empty body", [] { return std::string(); }, "not JSON"},
        {"invalid UTF-8", [] { return std::string("{\"fields\":\"\xff\"}"); }, "not JSON"},
        {"deeply nested", [deep] { return deep; }, "not a JSON object"},
        {"too large", edited([](json& r) { body_field(r, 10)["value"] = std::string(70000, 'x'); }),
         "larger than 65536"},
        // Every value the request record fixes.
        {"other client_version", edited([](json& r) { body_field(r, 0)["value"] = 328387; }),
         "body.client_version is 328387, expected 328386"},
        {"need_compress on", edited([](json& r) { body_field(r, 1)["value"] = 1; }),
         "body.need_compress is 1, expected 0"},
        {"url beside the CID", edited([](json& r) { body_field(r, 4)["value"] = "http://a/"; }),
         "body.url is \"http://a/\", expected \"\""},
        {"a file size", edited([](json& r) { body_field(r, 6)["value"] = 100000; }),
         "body.file_size is 100000, expected 0"},
        {"an origin_url", edited([](json& r) { body_field(r, 7)["value"] = "x"; }),
         "body.origin_url is \"x\", expected \"\""},
        {"other max_server_res", edited([](json& r) { body_field(r, 8)["value"] = 99; }),
         "body.max_server_res is 99, expected 100"},
        {"bonus_res_num", edited([](json& r) { body_field(r, 9)["value"] = 2; }),
         "body.bonus_res_num is 2, expected 0"},
        {"a peer_report_ip", edited([](json& r) { body_field(r, 11)["value"] = 0x7F000001; }),
         "body.peer_report_ip is 2130706433, expected 0"},
        {"other peer_capability_flag", edited([](json& r) { body_field(r, 12)["value"] = 106; }),
         "body.peer_capability_flag is 106, expected 107"},
        {"query_times_sn 0", edited([](json& r) { body_field(r, 13)["value"] = 0; }),
         "body.query_times_sn is 0, expected 1"},
        {"other cid_query_type", edited([](json& r) { body_field(r, 14)["value"] = 1; }),
         "body.cid_query_type is 1, expected 0"},
        {"a refer_url", edited([](json& r) { body_field(r, 15)["value"] = "\n"; }),
         "body.refer_url is \"\\n\", expected \"\""},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = post(c.body());
        // A dropped connection is not accepted as a refusal: even the body that is too large must
        // get a proper answer.
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 400);
        EXPECT_NE(res->body.find(c.reason), std::string::npos) << res->body;
        // The reason is one line ending in a line break. The refer_url case depends on it: its
        // value is a line break, which has to be quoted as \n within the message.
        EXPECT_EQ(res->body.find('\n'), res->body.size() - 1) << res->body;
    }
    // The server is still there after all of them.
    auto res = post(request_for(known_cid).dump());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(QuerydServe, LargestNumbersOfEachTypeAreReadWhole) {
    // 0xFFFFFFFF would come back as -1 if the number passed through a signed 32-bit integer.
    json r = request_for(known_cid, 0xFFFFFFFFu);
    auto res = post(r.dump());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(json::parse(res->body)["fields"][1]["value"], 0xFFFFFFFFu);

    // The other types' largest numbers fit their fields; the request record fixes these fields
    // at 0, so the refusal names the whole number read.
    const struct {
        std::size_t index;
        std::uint64_t value;
        const char* reason;
    } cases[] = {
        {6, std::numeric_limits<std::uint64_t>::max(), "body.file_size is 18446744073709551615, expected 0"},
        {1, 0xFFFF, "body.need_compress is 65535, expected 0"},
        {9, 0xFF, "body.bonus_res_num is 255, expected 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        json edited = request_for(known_cid);
        body_field(edited, c.index)["value"] = c.value;
        auto refused = post(edited.dump());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        EXPECT_NE(refused->body.find(c.reason), std::string::npos) << refused->body;
    }
}

TEST_F(QuerydServe, OtherMethodsAndPathsAreRefused) {
    httplib::Client client("127.0.0.1", server->port());
    auto get = client.Get("/query");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    // A 405 answer has to name the methods that are allowed.
    EXPECT_EQ(get->get_header_value("Allow"), "POST");
    // The body is a valid request, so only the path can be the reason for the 404.
    auto other = client.Post("/other", request_for(known_cid).dump(), "application/json");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
}

TEST_F(QuerydServe, ConcurrentClientsAllGetTheirOwnAnswers) {
    std::vector<std::thread> clients;
    // The threads only count good answers, and the one assertion is made after they have ended. A
    // lost, refused or mixed-up answer shows as a total below 200.
    std::atomic<int> right{0};
    for (unsigned t = 0; t < 8; ++t)
        clients.emplace_back([t, &right] {
            for (unsigned i = 0; i < 25; ++i) {
                // Unique across all threads, since i stays below 100: thread 3 sends 300 to 324.
                // An answer delivered to the wrong client is therefore noticed.
                unsigned sequence = t * 100 + i;
                // Even turns ask for the known file and odd ones for a CID that is not there, so
                // neighbouring queries need different answers.
                bool known = i % 2 == 0;
                auto res = post(request_for(known ? known_cid : std::string(40, 'F'), sequence).dump());
                if (!res || res->status != 200) continue;
                json answer = json::parse(res->body);
                const json& body = answer["fields"][2]["fields"];
                if (answer["fields"][1]["value"] == sequence &&
                    (*find_field(body, "gcid"))["value"] == (known ? known_gcid : ""))
                    ++right;
            }
        });
    // Joining first makes the total final, and keeps the counter alive for as long as a thread
    // refers to it.
    for (std::thread& c : clients) c.join();
    EXPECT_EQ(right.load(), 200);
}

// One TCP connection, many queries one after another: each is answered on the same connection
// with its own sequence number, and the server never closes it in between.
TEST_F(QuerydServe, KeptConnectionCarriesManyQueries) {
    // A plain socket instead of an HTTP client, because a client could quietly reconnect and hide
    // that the server had closed the connection.
    unique_fd sock(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(sock);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // recv gives up after 5 seconds, so a missing answer ends the test instead of blocking it.
    timeval wait{5, 0};
    ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    std::string pending;  // bytes read past the previous answer
    for (unsigned sequence = 1; sequence <= 100; ++sequence) {
        SCOPED_TRACE(sequence);
        const std::string body = request_for(known_cid, sequence).dump();
        // HTTP/1.1 keeps a connection open unless one side says otherwise, so no Connection header
        // is sent. Content-Length tells the server where this request ends and the next one
        // begins.
        const std::string request =
            "POST /query HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        // MSG_NOSIGNAL makes a closed connection an error that can be asserted on; without it
        // SIGPIPE would kill the whole test program.
        ASSERT_EQ(::send(sock.get(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));

        // Reads until pending holds at least the wanted number of bytes, and may take in more.
        // Returns false when the server closes the connection, on an error or after the timeout.
        auto fill = [&](std::size_t want) {
            char chunk[4096];
            while (pending.size() < want) {
                ssize_t got = ::recv(sock.get(), chunk, sizeof chunk, 0);
                if (got <= 0) return false;
                pending.append(chunk, static_cast<std::size_t>(got));
            }
            return true;
        };
        std::size_t head_end;
        // The length of the head is not known in advance, so this asks for at least one more byte
        // until the blank line turns up.
        while ((head_end = pending.find("\r\n\r\n")) == std::string::npos)
            ASSERT_TRUE(fill(pending.size() + 1)) << "the connection closed before answer " << sequence;
        const std::string head = pending.substr(0, head_end);
        EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
        EXPECT_EQ(head.find("Connection: close"), std::string::npos) << head;
        const std::size_t length_at = head.find("Content-Length: ");
        ASSERT_NE(length_at, std::string::npos) << head;
        // 16 is the length of "Content-Length: "; stoul stops by itself at the end of the digits.
        const std::size_t length = std::stoul(head.substr(length_at + 16));
        // The 4 bytes are the blank line after the head. Part of the body may already have arrived
        // with the head, so the wanted total is counted from the start of pending.
        ASSERT_TRUE(fill(head_end + 4 + length));
        json answer = json::parse(pending.substr(head_end + 4, length));
        // Removes exactly this answer, so the next round starts at the first byte of the next one.
        pending.erase(0, head_end + 4 + length);
        EXPECT_EQ(answer["fields"][1]["value"], sequence);
        EXPECT_EQ((*find_field(answer["fields"][2]["fields"], "gcid"))["value"], known_gcid);
    }
}

TEST(QuerydServeStart, RefusesBadListenAddressesAndDatabases) {
    temp_folder t;
    write_file(t / "known.bin", "abc");
    // A good database for the address cases, so that only the address can be at fault.
    ASSERT_EQ(run_program({QUERYD_PATH, "index", "--db", t / "c.db", t / "known.bin"}).status, 0);
    write_file(t / "not-a-db", "this is not an SQLite file, just some text that is long enough....");
    struct start_case {
        std::string db;
        std::string listen;
        int status;
        const char* message;
    } cases[] = {
        {t / "c.db", "localhost:8080", 2, "not an IP:PORT"},
        {t / "c.db", "127.0.0.1", 2, "not an IP:PORT"},
        {t / "c.db", "127.0.0.1:", 2, "not an IP:PORT"},
        {t / "c.db", "127.0.0.1:http", 2, "not an IP:PORT"},
        {t / "c.db", "127.0.0.1:-1", 2, "not an IP:PORT"},
        {t / "c.db", "127.1:80", 2, "not an IP:PORT"},
        {t / "c.db", "127.0.0.1:65536", 2, "out of range"},
        {t / "c.db", "[::1]", 2, "not an IP:PORT"},
        {t / "c.db", "0.0.0.0:0", 2, "not a loopback address"},
        {t / "c.db", "192.168.1.20:8080", 2, "not a loopback address"},
        {t / "missing.db", "127.0.0.1:0", 1, "cannot open database"},
        {t / "not-a-db", "127.0.0.1:0", 1, "cannot open database"},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.listen + " " + c.db);
        run_result run = run_program({QUERYD_PATH, "serve", "--db", c.db, "--listen", c.listen});
        EXPECT_EQ(run.status, c.status);
        // Nothing on standard output means that no "listening on" line was printed before the
        // refusal.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(QuerydServeStart, FixedPortIsUsedAndABusyPortIsReported) {
    temp_folder t;
    write_file(t / "f.bin", "abc");
    ASSERT_EQ(run_program({QUERYD_PATH, "index", "--db", t / "c.db", t / "f.bin"}).status, 0);
    running_server first(t / "c.db");
    ASSERT_GT(first.port(), 0);
    // The first server's actual port, so the clash is certain and no fixed port number has to be
    // free on the machine.
    const std::string busy = "127.0.0.1:" + std::to_string(first.port());
    run_result second = run_program({QUERYD_PATH, "serve", "--db", t / "c.db", "--listen", busy});
    // The address is valid and the port merely taken, so this is status 1 and not a usage error.
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("cannot listen on " + busy), std::string::npos) << second.err;

    // Once the first has stopped, the same port can be named outright.
    ASSERT_EQ(first.stop(), 0);
    // Starts straight after the stop, so the port must be usable again without a pause.
    running_server again(t / "c.db", busy);
    EXPECT_EQ(again.first_line(), "listening on " + busy);
}

TEST(QuerydServeStart, StopsCleanlyOnSigtermAndSigintWithAClientConnected) {
    temp_folder t;
    write_file(t / "f.bin", "abc");
    ASSERT_EQ(run_program({QUERYD_PATH, "index", "--db", t / "c.db", t / "f.bin"}).status, 0);
    // A new server for each signal, since the first one has ended by the time the second signal is
    // tried.
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        running_server server(t / "c.db");
        ASSERT_GT(server.port(), 0);
        // A kept-alive connection must not hold the server up.
        httplib::Client client("127.0.0.1", server.port());
        client.set_keep_alive(true);
        // Sending a query first makes sure that the connection really exists; the client stays in
        // scope, and so connected, while the server is stopped.
        ASSERT_TRUE(client.Post("/query", request_for(std::string(40, 'B')).dump(), "application/json"));
        // Status 0 shows that the server handled the signal and ended by itself; the signal's
        // default action would have killed it.
        EXPECT_EQ(server.stop(signal_number), 0);
    }
}

TEST(QuerydServeStart, FilesIndexedWhileServingAreFound) {
    temp_folder t;
    write_file(t / "first.bin", "first");
    ASSERT_EQ(run_program({QUERYD_PATH, "index", "--db", t / "c.db", t / "first.bin"}).status, 0);
    running_server server(t / "c.db");
    ASSERT_GT(server.port(), 0);

    write_file(t / "later.bin", "later");
    // A second process writes to the database while the server has it in use, and must succeed.
    // The server is not restarted, so it has to see the new entry in a later query.
    ASSERT_EQ(run_program({QUERYD_PATH, "index", "--db", t / "c.db", t / "later.bin"}).status, 0);
    httplib::Client client("127.0.0.1", server.port());
    // Five bytes are far below the sampling size, so the CID is the SHA-1 of the whole file, which
    // is also the GCID expected below.
    auto res = client.Post("/query", request_for(sha1sum_of(t / "later.bin")).dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json body = json::parse(res->body)["fields"][2]["fields"];
    EXPECT_EQ((*find_field(body, "result"))["value"], 0);
    EXPECT_EQ((*find_field(body, "gcid"))["value"], sha1sum_of(t / "later.bin"));
}
