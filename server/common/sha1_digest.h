#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <openssl/evp.h>
#include <string>

// An incremental SHA-1 computation over OpenSSL's EVP interface.
class sha1_digest {
public:
    sha1_digest();
    void update(const void* bytes, std::size_t count);
    // Finishes the computation; the result is 40 upper-case hexadecimal digits.
    std::string finish_hex();

private:
    struct ctx_free {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, ctx_free> ctx_;
};
