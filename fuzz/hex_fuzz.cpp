// Hexadecimal text: the add-in's hex_decode against the server's hex reader and writer.
#include <cstdint>
#include <memory>
#include <string>

#include "common/hex.h"
#include "content/hex_decode.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const bool is_hex = size % 2 == 0 && is_hex_text(std::string_view(text, size), size);

    // A buffer of exactly the right size: ASan reports any byte written past it.
    const std::size_t need = size / 2;
    std::unique_ptr<unsigned char[]> out(new unsigned char[need]);
    const int n = content::hex_decode(text, size, out.get(), need);
    FUZZ_CHECK((n >= 0) == is_hex);
    if (n >= 0) {
        FUZZ_CHECK(static_cast<std::size_t>(n) == need);
        FUZZ_CHECK(to_upper_hex(out.get(), need) == upper_cased(std::string_view(text, size)));
    }

    // One byte short is refused before anything is written.
    if (need > 0) {
        std::unique_ptr<unsigned char[]> short_out(new unsigned char[need - 1]);
        FUZZ_CHECK(content::hex_decode(text, size, short_out.get(), need - 1) == -1);
    }
    return 0;
}
