/*
 * Feeds bytes piece by piece into one OpenSSL digest context, which the constructor sets up and
 * the final hex conversion closes, so no update may follow it.
 */
#include "common/sha1_digest.h"

#include "common/hex.h"
#include <new>

sha1_digest::sha1_digest() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha1(), nullptr) != 1) throw std::bad_alloc();
}

void sha1_digest::update(const void* bytes, std::size_t count) { EVP_DigestUpdate(ctx_.get(), bytes, count); }

std::string sha1_digest::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &length);
    return to_upper_hex(digest, length);
}
