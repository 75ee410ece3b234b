#include "test_support.h"

#include "hollet_settings.h"

#include <cstring>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

std::string base64(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string hex_upper(const unsigned char* bytes, std::size_t count)
{
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// The tid the built-in tag and key give for a size.
std::string tid_for(std::uint64_t size)
{
    unsigned char input[16];
    const std::uint32_t tag = HOLLET_LINK_TAG;
    const unsigned char key[8] = HOLLET_LINK_KEY_BYTES;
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

std::string address_of(const std::string& name, const std::string& fid, const std::string& tid)
{
    return base_url + name + "?fid=" + fid + "&mid=666&threshold=150&tid=" + tid + "&srcid=6";
}

std::string wrap(const std::string& address) { return "brask://" + base64("AA" + address + "ZZ"); }

std::string example_link(const std::string& name = "a b.txt")
{
    return wrap(address_of(name, example_fid, tid_for(1000)));
}

run_result linkinfo(const std::string& link) { return run_program({LINKINFO_PATH, link}); }

}  // namespace

TEST(Linkinfo, DecodesASampleLinkExactly)
{
    const std::string address = address_of("a b.txt", example_fid, tid_for(1000));
    run_result run = linkinfo(wrap(address));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "address: " + address + "\n"
                       "name: a b.txt\n"
                       "cid: 000102030405060708090A0B0C0D0E0F10111213\n"
                       "size: 1000\n"
                       "gcid: A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3\n"
                       "tid: ok\n");
    EXPECT_EQ(run.err, "");
}

TEST(Linkinfo, NamesAreTakenWhateverTheyHold)
{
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
        EXPECT_NE(run.out.find("\nname: " + c.printed + "\ncid: 000102"), std::string::npos) << run.out;
    }
    // A pasted link often brings a line break along.
    EXPECT_EQ(linkinfo(example_link() + "\n").status, 0);
}

TEST(Linkinfo, AllOnesSizeOfAVanishedFileIsCarried)
{
    std::string payload(20, '\x11');
    payload += std::string(8, '\xFF');
    payload += std::string(20, '\x22');
    run_result run = linkinfo(wrap(address_of("gone.bin", base64(payload), tid_for(~0ull))));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("size: 18446744073709551615\n"), std::string::npos) << run.out;
}

TEST(Linkinfo, RefusesMalformedLinks)
{
    const std::string good = address_of("a b.txt", example_fid, tid_for(1000));
    std::string bad_pad = example_link();
    bad_pad.back() = 'B';  // a data character where the link's end needs "=" or zero bits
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
        {"another share host", wrap("http://elsewhere.example/a?fid=" + example_fid +
                                    "&mid=666&threshold=150&tid=" + tid_for(1000) + "&srcid=6"),
         "does not start with"},
        {"no srcid", wrap(good.substr(0, good.size() - 8)), "does not end with &srcid=6"},
        {"other parameters", wrap(address_of("a", example_fid + "&mid=667", tid_for(1000))), "the fid is not valid base64"},
        {"mid changed", wrap(base_url + "a?fid=" + example_fid + "&mid=667&threshold=150&tid=" + tid_for(1000) + "&srcid=6"), "&mid=666&threshold=150&tid="},
        {"record of 47 bytes", wrap(address_of("a", base64(std::string(47, 'x')), tid_for(1000))), "47 bytes, expected 48"},
        {"record of 49 bytes", wrap(address_of("a", base64(std::string(49, 'x')), tid_for(1000))), "49 bytes, expected 48"},
        {"fid not base64", wrap(address_of("a", std::string(63, 'A') + "!", tid_for(1000))), "the fid is not valid base64"},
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
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    EXPECT_EQ(run_program({LINKINFO_PATH}).status, 2);
}
