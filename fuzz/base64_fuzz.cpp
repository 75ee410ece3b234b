// base64: the server's strict decoder against the add-in's encoder, both ways.
#include <cstdint>
#include <string>

#include "content/base64.h"
#include "fuzz_check.h"
#include "linkinfo/base64_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The decoder accepts one text per byte string, so what it accepts encodes back to itself.
    if (std::optional<std::string> decoded = base64_decode(bytes))
        FUZZ_CHECK(content::base64_encode(decoded->data(), decoded->size()) == bytes);

    // Anything the add-in encodes decodes back to the same bytes.
    const std::string text = content::base64_encode(data, size);
    FUZZ_CHECK(text.size() == (size + 2) / 3 * 4);
    std::optional<std::string> back = base64_decode(text);
    FUZZ_CHECK(back && *back == bytes);
    return 0;
}
