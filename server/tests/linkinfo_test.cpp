#include "test_support.h"

#include "hollet_settings.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Encodes without line breaks: 48 bytes give 64 characters, and 47 bytes give 64 as well, the last
// one being "=".
std::string base64(const std::string& bytes) {
    // Four characters for every started group of three bytes, plus one because EVP_EncodeBlock
    // also writes a terminating NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The returned count leaves out the NUL, so this cuts it off; otherwise it would end up inside
    // the link.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string hex_upper(const unsigned char* bytes, std::size_t count) {
    std::string text;
    // Two digits and the NUL that snprintf adds.
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// The tid the built-in tag and key give for a size.
std::string tid_for(std::uint64_t size) {
    unsigned char input[16];
    const std::uint32_t tag = HOLLET_LINK_TAG;
    const unsigned char key[8] = HOLLET_LINK_KEY_BYTES;
    // Both numbers go in low byte first whatever the machine's byte order; size 1000 becomes E8 03
    // 00 00 in bytes 4 to 7.
    for (int i = 0; i < 4; ++i) {
        input[i] = static_cast<unsigned char>(tag >> (8 * i));
        input[4 + i] = static_cast<unsigned char>(size >> (8 * i));
    }
    std::memcpy(input + 8, key, 8);
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_Digest(input, sizeof input, digest, &length, EVP_md5(), nullptr);
    return hex_upper(digest, length);
}

const std::string base_url = std::string("http://") + HOLLET_SHARE_HOST + "/";
// A sample record: CID 00 01 ... 13, size 1000, GCID A0 A1 ... B3.
const std::string example_fid = "AAECAwQFBgcICQoLDA0ODxAREhPoAwAAAAAAAKChoqOkpaanqKmqq6ytrq+wsbKz";

// The name goes in as it is, with no percent-encoding, so it may itself hold "?", "&" or a line
// break. RefusesMalformedLinks relies on the tail "&srcid=6" being exactly 8 characters long.
std::string address_of(const std::string& name, const std::string& fid, const std::string& tid) {
    return base_url + name + "?fid=" + fid + "&mid=666&threshold=150&tid=" + tid + "&srcid=6";
}

// The AA and ZZ frame is added before encoding, so it can't be seen in the link text; a link that
// encodes the bare address is refused as not framed.
std::string wrap(const std::string& address) { return "brask://" + base64("AA" + address + "ZZ"); }

std::string example_link(const std::string& name = "a b.txt") {
    return wrap(address_of(name, example_fid, tid_for(1000)));
}

run_result linkinfo(const std::string& link) { return run_program({LINKINFO_PATH, link}); }

// linkinfo ARGS... with input as its standard input.
run_result linkinfo_reading(const std::string& input, std::vector<std::string> args = {}) {
    temp_folder folder;
    write_file(folder / "input", input);
    // The word after the script becomes $0 and the input path $1; shift drops the path, leaving
    // the program and its arguments in "$@". Because exec replaces the shell, the status that
    // comes back is linkinfo's own. Passing the path as an argument spares it from any shell
    // quoting.
    std::vector<std::string> argv = {"/bin/sh",        "-c",         "f=$1; shift; exec \"$@\" <\"$f\"", "sh",
                                     folder / "input", LINKINFO_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

// Eight bytes, low byte first: 1000 gives E8 03 and six zero bytes. The shift binds tighter than
// the mask, so each turn picks out one byte.
std::string le64(std::uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

// Expects an even number of hex digits: a last odd digit is dropped, and std::stoi throws on a
// pair that does not start with a hex digit.
std::string unhex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The link the add-in would build for a file of that name, CID (hex) and size.
std::string link_for(const std::string& name, const std::string& cid, std::uint64_t size,
                     const std::string& tid = "") {
    // A fixed value that has nothing to do with the file. VerifiesAFileAgainstItsLink can use it
    // because its reports have no gcid line.
    const std::string gcid = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3";
    // 20 + 8 + 20 = 48 bytes, provided the CID has 40 digits. A shorter one would make a record
    // that linkinfo refuses for its length.
    const std::string fid = base64(unhex(cid) + le64(size) + unhex(gcid));
    // An empty tid stands for the right one; a test passes its own to get a link whose tid
    // disagrees with its size.
    return wrap(address_of(name, fid, tid.empty() ? tid_for(size) : tid));
}

}  // namespace

TEST(Linkinfo, DecodesASampleLinkExactly) {
    // Kept apart from the link because the output must repeat the address as it was before
    // framing.
    const std::string address = address_of("a b.txt", example_fid, tid_for(1000));
    run_result run = linkinfo(wrap(address));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "address: " + address +
                           "\n"
                           "name: a b.txt\n"
                           "cid: 000102030405060708090A0B0C0D0E0F10111213\n"
                           "size: 1000\n"
                           "gcid: A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3\n"
                           "tid: ok\n");
    EXPECT_EQ(run.err, "");
}

TEST(Linkinfo, NamesAreTakenWhateverTheyHold) {
    // The name with query text of its own would come out as "x" if the address were cut at the
    // first "?fid=". The line break must be printed as the four characters \x0A, since each field
    // takes one line of output.
    struct name_case {
        const char* what;
        std::string name;
        std::string printed;
    } cases[] = {
        {"empty", "", ""},
        {"Chinese", "\xE6\x96\x87\xE4\xBB\xB6.txt", "\xE6\x96\x87\xE4\xBB\xB6.txt"},
        {"query text of its own", "x?fid=y&tid=z.bin", "x?fid=y&tid=z.bin"},
        {"slashes and plus", "a+b/c", "a+b/c"},
        {"a line break", "two\nlines", "two\\x0Alines"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_result run = linkinfo(example_link(c.name));
        ASSERT_EQ(run.status, 0) << run.err;
        // The line breaks on both sides pin the whole name line, so extra or missing text at
        // either end of the name fails. For the empty name the line must be "name: " and nothing
        // more.
        EXPECT_NE(run.out.find("\nname: " + c.printed + "\ncid: 000102"), std::string::npos) << run.out;
    }
    // A pasted link often brings a line break along.
    EXPECT_EQ(linkinfo(example_link() + "\n").status, 0);
}

TEST(Linkinfo, AllOnesSizeOfAVanishedFileIsCarried) {
    // Laid out by hand as 20 CID bytes, 8 size bytes of FF and 20 GCID bytes. The tid sees only
    // the low half of the size, FF FF FF FF.
    std::string payload(20, '\x11');
    payload += std::string(8, '\xFF');
    payload += std::string(20, '\x22');
    run_result run = linkinfo(wrap(address_of("gone.bin", base64(payload), tid_for(~0ull))));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("size: 18446744073709551615\n"), std::string::npos) << run.out;
}

TEST(Linkinfo, RefusesMalformedLinks) {
    const std::string good = address_of("a b.txt", example_fid, tid_for(1000));
    std::string bad_pad = example_link();
    bad_pad.back() = 'B';  // a data character where the link's end needs "=" or zero bits
    // Grouped from the outside in: scheme, base64, frame, address, record, tid. A 47-byte record
    // also encodes to 64 characters, so its length shows only after decoding. An added "&mid=667"
    // is reported as a bad fid, because it lands in the text between "?fid=" and the fixed
    // parameters. The tid of size 1001 is well formed and fails only against the record's 1000.
    struct bad_case {
        const char* what;
        std::string link;
        const char* message;
    } cases[] = {
        {"another scheme", "http://" + base64("AA" + good + "ZZ"), "not a brask:// link"},
        {"half a scheme", "brask:/" + base64("AA" + good + "ZZ"), "not a brask:// link"},
        {"nothing after the scheme", "brask://", "not framed"},
        {"a made-up address", "brask://QUF4Wlo=", "does not start with"},
        {"character outside base64", "brask://QUF4*lo=", "not valid base64"},
        {"base64 cut short", example_link().substr(0, example_link().size() - 1), "not valid base64"},
        {"padding in the middle", "brask://QQ==QUF4Wlo=", "not valid base64"},
        {"stray bits before padding", "brask://QUF4Wlp=", "not valid base64"},
        {"no AA ... ZZ frame", "brask://" + base64(good), "not framed"},
        {"another share host",
         wrap("http://elsewhere.example/a?fid=" + example_fid +
              "&mid=666&threshold=150&tid=" + tid_for(1000) + "&srcid=6"),
         "does not start with"},
        {"no srcid", wrap(good.substr(0, good.size() - 8)), "does not end with &srcid=6"},
        {"other parameters", wrap(address_of("a", example_fid + "&mid=667", tid_for(1000))),
         "the fid is not valid base64"},
        {"mid changed",
         wrap(base_url + "a?fid=" + example_fid + "&mid=667&threshold=150&tid=" + tid_for(1000) + "&srcid=6"),
         "&mid=666&threshold=150&tid="},
        {"record of 47 bytes", wrap(address_of("a", base64(std::string(47, 'x')), tid_for(1000))),
         "47 bytes, expected 48"},
        {"record of 49 bytes", wrap(address_of("a", base64(std::string(49, 'x')), tid_for(1000))),
         "49 bytes, expected 48"},
        {"fid not base64", wrap(address_of("a", std::string(63, 'A') + "!", tid_for(1000))),
         "the fid is not valid base64"},
        {"tid of another size", wrap(address_of("a", example_fid, tid_for(1001))), "tid mismatch"},
        {"tid too short", wrap(address_of("a", example_fid, tid_for(1000).substr(1))), "32 hexadecimal"},
        {"tid not hexadecimal", wrap(address_of("a", example_fid, std::string(32, 'G'))), "32 hexadecimal"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_result run = linkinfo(c.link);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The first line break must be the last character, so the message is exactly one line. An
        // empty text would pass this comparison, as both sides would be npos; the search for the
        // message above rules that out.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

TEST(Linkinfo, FollowsCommandLineConventions) {
    const cli_case cases[] = {
        {{"--help"}, 0, "usage: linkinfo", ""},
        {{"-h"}, 0, "usage: linkinfo", ""},
        {{"--json", "--help"}, 0, "usage: linkinfo", ""},
        {{"--version"}, 0, std::string("linkinfo (Hollet) ") + HOLLET_VERSION_TEXT + "\n", ""},
        {{"--jsn", example_link()}, 2, "", "unknown option --jsn"},
        {{"-x"}, 2, "", "unknown option -x"},
        {{"--verify", "/etc/hostname"}, 2, "", "--verify needs FILE and LINK"},
        {{"--verify", "a", "b", "c"}, 2, "", "--verify needs FILE and LINK"},
        {{"--verify", "--json", "a", example_link()}, 2, "", "do not go together"},
        {{"--check", "--json", "list"}, 2, "", "--check and --json do not go together"},
        {{"--check", "--verify", "a", example_link()}, 2, "", "--check and --verify do not go together"},
        {{"--", example_link()}, 0, "address: ", ""},
    };
    for (const cli_case& c : cases) {
        SCOPED_TRACE(c.args.front());
        expect_cli_case(LINKINFO_PATH, c);
    }
}

TEST(Linkinfo, ReadsOneLinkPerLineFromStandardInput) {
    // Blank lines are passed over, CR LF line ends are accepted, a bad link is named by its line
    // and the ones after it are still decoded.
    run_result run =
        linkinfo_reading(example_link("one") + "\r\n\n   \nbrask://QUF4Wlo=\n" + example_link("two"));
    // One bad link sets the status to 1 even though the links before and after it were decoded.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("name: one\n"), std::string::npos) << run.out;
    // A blank line separates two records, and none is printed for the bad link between them.
    EXPECT_NE(run.out.find("tid: ok\n\naddress: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("name: two\n"), std::string::npos) << run.out;
    // The bad link is the fourth line of the input: blank lines are skipped but still counted.
    EXPECT_EQ(run.err.find("linkinfo: line 4: "), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;

    // With --json each link gives one object on a line of its own, so the output can be split at
    // the first line break.
    run = linkinfo_reading(example_link("one") + "\n" + example_link("two") + "\n", {"--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::size_t line_end = run.out.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(run.out.substr(0, line_end))["name"], "one");
    // parse throws if anything but white space follows the value, so this also proves that there
    // is no third object.
    EXPECT_EQ(nlohmann::json::parse(run.out.substr(line_end + 1))["name"], "two");

    // Input without any link is a success, not an error.
    EXPECT_EQ(linkinfo_reading("").status, 0);
}

TEST(Linkinfo, JsonCarriesEveryFieldExactly) {
    // A JSON string has to be UTF-8, so the lone FF byte comes back as U+FFFD, the bytes EF BF BD.
    // The other names must survive the escaping unchanged.
    struct json_case {
        const char* what;
        std::string name;
        std::string parsed_name;
    } cases[] = {
        {"plain", "a b.txt", "a b.txt"},
        {"quotes, backslash and a line break", "say \"hi\"\\\n.txt", "say \"hi\"\\\n.txt"},
        {"Chinese", "\xE6\x96\x87.txt", "\xE6\x96\x87.txt"},
        {"bytes that are not UTF-8", "a\xFF.txt", "a\xEF\xBF\xBD.txt"},
    };
    for (const json_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_result run = run_program({LINKINFO_PATH, "--json", example_link(c.name)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
        nlohmann::json fields = nlohmann::json::parse(run.out);
        EXPECT_EQ(fields["name"], c.parsed_name);
        // rfind with position 0 only tries a match at the start, which makes it a prefix test.
        EXPECT_EQ(fields["address"].get<std::string>().rfind(base_url, 0), 0u);
        EXPECT_EQ(fields["cid"], "000102030405060708090A0B0C0D0E0F10111213");
        EXPECT_EQ(fields["size"], 1000);
        EXPECT_EQ(fields["gcid"], "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3");
        // JSON carries the tid itself, where the plain output says "ok".
        EXPECT_EQ(fields["tid"], tid_for(1000));
        // A new field in the JSON output fails here until this test is extended.
        EXPECT_EQ(fields.size(), 6u);
    }
    // The all-ones size of a vanished file stays exact, beyond what a double holds.
    const std::string link = link_for("gone.bin", std::string(40, '1'), ~0ull);
    run_result run = run_program({LINKINFO_PATH, "--json", link});
    ASSERT_EQ(run.status, 0) << run.err;
    // Searched in the raw text, so the digits are judged as printed; a double would round the
    // number up to 2^64.
    EXPECT_NE(run.out.find("\"size\":18446744073709551615,"), std::string::npos) << run.out;

    run = run_program({LINKINFO_PATH, "--json", "brask://QUF4Wlo="});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

TEST(Linkinfo, VerifiesAFileAgainstItsLink) {
    temp_folder folder;
    // The CID of some bytes, from outside references: sha1sum, or SHA-1 over the three samples.
    auto cid_of = [&](const std::string& bytes) {
        write_file(folder / "reference", bytes);
        const std::uint64_t n = bytes.size();
        // 61440 is three samples of 20480 bytes, the size from which sampling starts. For 100000
        // bytes the samples begin at 0, 33333 and 79520. Every call overwrites the same reference
        // file, but hashes it before returning, so calls can be mixed freely in the table below.
        return n < 61440
                   ? sha1sum_of(folder / "reference")
                   : sha1_of_ranges(folder / "reference", {{0, 20480}, {n / 3, 20480}, {n - 20480, 20480}});
    };
    const std::string small = patterned_bytes(1000, 1);
    const std::string large = patterned_bytes(100000, 2);
    const std::string small_link = link_for("small.bin", cid_of(small), 1000);
    const std::string large_link = link_for("large.bin", cid_of(large), 100000);
    // Replacing one byte by one byte keeps the length, so only the cid line of the report may
    // change.
    const std::string small_changed = std::string(small).replace(500, 1, "#");
    const std::string head_changed = std::string(large).replace(10, 1, "#");
    const std::string ok = "name: ok\nsize: ok\ncid: ok\ntid: ok\n";

    // The report is the whole standard output. Byte 60000 lies between the second sample, which
    // ends at 53812, and the third, which starts at 79520. The tid line compares the link with
    // itself, so it stays ok when the file's size differs. A wrong tid, which plain decoding
    // refuses, is a line of the report here.
    struct verify_case {
        const char* what;
        std::string file_name;
        std::string bytes;
        std::string link;
        int status;
        std::string report;
    } cases[] = {
        {"a small file, hashed whole", "small.bin", small, small_link, 0, ok},
        {"a large file, sampled", "large.bin", large, large_link, 0, ok},
        {"a changed byte in a small file", "small.bin", small_changed, small_link, 1,
         "name: ok\nsize: ok\ncid: differs: file " + cid_of(small_changed) + ", link " + cid_of(small) +
             "\ntid: ok\n"},
        {"a large file's head changed", "large.bin", head_changed, large_link, 1,
         "name: ok\nsize: ok\ncid: differs: file " + cid_of(head_changed) + ", link " + cid_of(large) +
             "\ntid: ok\n"},
        // Bytes between the samples do not enter the CID: a change there is not seen.
        {"a change between the samples", "large.bin", std::string(large).replace(60000, 1, "#"), large_link,
         0, ok},
        {"one byte longer", "small.bin", small + "x", small_link, 1,
         "name: ok\nsize: differs: file 1001, link 1000\ncid: differs: file " + cid_of(small + "x") +
             ", link " + cid_of(small) + "\ntid: ok\n"},
        {"another name", "other.bin", small, small_link, 1,
         "name: differs: file \"other.bin\", link \"small.bin\"\nsize: ok\ncid: ok\ntid: ok\n"},
        {"an empty file", "small.bin", "", small_link, 1,
         "name: ok\nsize: differs: file 0, link 1000\ncid: differs: file has none (it is empty), link " +
             cid_of(small) + "\ntid: ok\n"},
        {"a link whose tid was changed", "small.bin", small,
         link_for("small.bin", cid_of(small), 1000, tid_for(999)), 1,
         "name: ok\nsize: ok\ncid: ok\ntid: differs: link " + tid_for(999) +
             ", its size and the link settings give " + tid_for(1000) + "\n"},
    };
    for (const verify_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case lets several cases use the same file name, which is itself
        // one of the things compared.
        temp_folder scratch;
        write_file(scratch / c.file_name, c.bytes);
        run_result run = run_program({LINKINFO_PATH, "--verify", scratch / c.file_name, c.link});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.report);
        // Differences are a result, not a failure to check: they go to standard output and set
        // only the status.
        EXPECT_EQ(run.err, "");
    }

    // What cannot be checked says why on one line and prints no report.
    ::mkdir((folder / "a folder").c_str(), 0700);
    // The last row uses the reference file, which the cid_of calls above left behind, so the file
    // can be read and only the link is at fault.
    struct unreadable_case {
        const char* what;
        std::string path;
        std::string link;
        std::string err_has;
    } unreadable[] = {
        {"a missing file", folder / "missing.bin", small_link,
         "cannot read " + folder / "missing.bin" + ": No such file"},
        {"a folder", folder / "a folder", small_link, "not a regular file"},
        {"a link that does not decode", folder / "reference", "brask://QUF4Wlo=", "does not start with"},
    };
    for (const unreadable_case& c : unreadable) {
        SCOPED_TRACE(c.what);
        run_result run = run_program({LINKINFO_PATH, "--verify", c.path, c.link});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

namespace {

// The CID of some bytes from outside references: sha1sum, or SHA-1 over the three samples.
std::string reference_cid(const std::string& bytes) {
    temp_folder scratch;
    const std::string path = scratch / "reference";
    write_file(path, bytes);
    const std::uint64_t n = bytes.size();
    return n < 61440 ? sha1sum_of(path)
                     : sha1_of_ranges(path, {{0, 20480}, {n / 3, 20480}, {n - 20480, 20480}});
}

// The link the add-in gives for the bytes under that name.
std::string link_of(const std::string& name, const std::string& bytes) {
    return link_for(name, reference_cid(bytes), bytes.size());
}

// linkinfo ARGS... run in folder, with input as its standard input.
run_result linkinfo_in(const std::string& folder, const std::string& input, std::vector<std::string> args) {
    write_file(folder + "/.input", input);
    std::vector<std::string> argv = {"/bin/sh", "-c",   "cd \"$1\" && shift && exec \"$@\" <.input",
                                     "sh",      folder, LINKINFO_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

}  // namespace

TEST(LinkinfoCheck, ChecksEveryListedFileAgainstItsLink) {
    temp_folder folder;
    const std::string small = patterned_bytes(1000, 3);
    const std::string large = patterned_bytes(100000, 4);
    const std::string odd_name = "back\\slash\nline.bin";
    struct entry {
        const char* what;
        std::string file;   // as the list names it
        std::string bytes;  // written to the file, unless empty
        std::string link;
        std::string outcome;
    } entries[] = {
        {"a name with spaces", "a b c.bin", small, link_of("a b c.bin", small), "OK"},
        {"a sampled file by its full path", folder / "large.bin", large, link_of("large.bin", large), "OK"},
        {"one byte longer", "longer.bin", small + "x", link_of("longer.bin", small),
         "FAILED (size and cid differ)"},
        {"a changed byte", "changed.bin", std::string(small).replace(7, 1, "#"),
         link_of("changed.bin", small), "FAILED (cid differs)"},
        {"another name", "copy.bin", small, link_of("a b c.bin", small), "FAILED (name differs)"},
        {"a tid of another size", "tid.bin", small,
         link_for("tid.bin", reference_cid(small), 1000, tid_for(999)), "FAILED (tid differs)"},
        {"everything differs", "all.bin", large, link_for("other.bin", std::string(40, 'A'), 5, tid_for(6)),
         "FAILED (name, size, cid and tid differ)"},
        {"a missing file", "gone.bin", "", link_of("gone.bin", small),
         "FAILED (cannot read it: No such file or directory)"},
        {"a name with a backslash and a line feed", odd_name, small, link_of(odd_name, small), "OK"},
    };

    std::string list, expected;
    for (const entry& e : entries) {
        if (!e.bytes.empty()) write_file(e.file[0] == '/' ? e.file : folder / e.file, e.bytes);
        std::string file = e.file;
        std::string escaped;
        for (char c : file) escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
        list += (escaped == file ? file : "\\" + escaped) + " " + e.link + "\n";
        expected += (e.file == odd_name ? "back\\x5Cslash\\x0Aline.bin" : e.file) + ": " + e.outcome + "\n";
        list += "\n";  // blank lines are passed over
    }
    write_file(folder / "links.txt", list);
    run_result run = linkinfo_in(folder.path(), "", {"--check", "links.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err,
              "linkinfo: WARNING: 1 listed file could not be read\n"
              "linkinfo: WARNING: 5 files did NOT match their links\n");

    // Only the files that match, in a list with CR LF line ends: all pass, nothing on stderr.
    const std::string good =
        "a b c.bin " + entries[0].link + "\r\n" + folder / "large.bin " + entries[1].link + "\r\n";
    write_file(folder / "good.txt", good);
    run = linkinfo_in(folder.path(), "", {"--check", "good.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "a b c.bin: OK\n" + folder / "large.bin: OK\n");
    EXPECT_EQ(run.err, "");

    // A symbolic link is checked under its own name, the name scripts/share gives its link.
    ::symlink("a b c.bin", (folder / "alias.bin").c_str());
    struct alias_case {
        std::string link;
        std::string outcome;
    } aliases[] = {
        {link_of("alias.bin", small), "alias.bin: OK\n"},
        {link_of("a b c.bin", small), "alias.bin: FAILED (name differs)\n"},
    };
    for (const alias_case& c : aliases) {
        run = linkinfo_in(folder.path(), "alias.bin " + c.link + "\n", {"--check"});
        EXPECT_EQ(run.out, c.outcome);
    }
}

TEST(LinkinfoCheck, NamesEachMalformedLineAndChecksTheRest) {
    temp_folder folder;
    const std::string bytes = patterned_bytes(500, 5);
    write_file(folder / "f.bin", bytes);
    const std::string link = link_of("f.bin", bytes);
    struct malformed_case {
        const char* what;
        std::string line;
        std::string error;
    } cases[] = {
        {"one field", "f.bin", "not a \"FILE LINK\" line"},
        {"nothing before the link", " " + link, "not a \"FILE LINK\" line"},
        {"the link first, as sha1sum puts its digest", link + " f.bin",
         "the link does not decode: not a brask:// link"},
        {"a link that does not decode",
         "f.bin brask://QUF4Wlo=", "the link does not decode: the address does not start with"},
        {"an escape that is not one of three", "\\f\\t.bin " + link,
         "FILE holds a backslash that is not \\\\, \\n or \\r"},
    };
    for (const malformed_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(folder / "links.txt", "f.bin " + link + "\n" + c.line + "\nf.bin " + link + "\n");
        run_result run = linkinfo_in(folder.path(), "", {"--check", "links.txt"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "f.bin: OK\nf.bin: OK\n");
        EXPECT_EQ(run.err.rfind("linkinfo: links.txt line 2: " + c.error, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("\nlinkinfo: WARNING: 1 line is improperly formatted\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    }
}

TEST(LinkinfoCheck, ReadsListsFromFilesAndStandardInput) {
    temp_folder folder;
    const std::string bytes = patterned_bytes(700, 6);
    write_file(folder / "f.bin", bytes);
    const std::string line = "f.bin " + link_of("f.bin", bytes) + "\n";
    write_file(folder / "one.txt", line);
    write_file(folder / "empty.txt", "\n\n");
    ::mkdir((folder / "a folder").c_str(), 0700);
    struct list_case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"standard input", {"--check"}, 0, "f.bin: OK\n", ""},
        {"standard input as -", {"--check", "-"}, 0, "f.bin: OK\n", ""},
        {"two lists", {"--check", "one.txt", "-"}, 0, "f.bin: OK\nf.bin: OK\n", ""},
        {"a missing list",
         {"--check", "missing.txt", "one.txt"},
         1,
         "f.bin: OK\n",
         "linkinfo: cannot read missing.txt: No such file or directory\n"},
        {"a folder", {"--check", "a folder"}, 1, "", "linkinfo: cannot read a folder: Is a directory\n"},
        {"a list without lines",
         {"--check", "empty.txt"},
         1,
         "",
         "linkinfo: empty.txt: no \"FILE LINK\" lines\n"},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_result run = linkinfo_in(folder.path(), line, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}
