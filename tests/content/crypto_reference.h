// Digests and base64 decoding by the system's own CryptoAPI, as an independent reference.
#pragma once
#include <windows.h>
#include <wincrypt.h>
#include <string>
#include <vector>

namespace reference {

// Any failure gives an empty vector, which hex turns into an empty string, so a failed reference
// cannot match a real digest.
inline std::vector<unsigned char> digest(ALG_ID algorithm, const void* bytes, size_t count) {
    std::vector<unsigned char> out;
    HCRYPTPROV provider = 0;
    // CRYPT_VERIFYCONTEXT asks for no stored key container; hashing needs no keys.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return out;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, algorithm, 0, 0, &hash)) {
        // The digest's length is asked for first, 20 bytes for SHA-1 or 16 for MD5, and size then
        // serves as the buffer's capacity when the value is read.
        DWORD size = 0, field = sizeof size;
        if (CryptHashData(hash, static_cast<const BYTE*>(bytes), static_cast<DWORD>(count), 0) &&
            CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &field, 0)) {
            out.resize(size);
            if (!CryptGetHashParam(hash, HP_HASHVAL, out.data(), &size, 0)) out.clear();
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return out;
}

inline std::string hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

inline std::string sha1_hex(const void* bytes, size_t count) { return hex(digest(CALG_SHA1, bytes, count)); }
inline std::string md5_hex(const void* bytes, size_t count) { return hex(digest(CALG_MD5, bytes, count)); }

inline std::string base64_decode(const std::string& text) {
    DWORD size = 0;
    // The first call has no buffer and only measures. Text that does not decode yields a marker
    // that no test expects as bytes.
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr,
                              &size, nullptr, nullptr))
        return "<not base64>";
    std::string out(size, '\0');
    CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                         reinterpret_cast<BYTE*>(&out[0]), &size, nullptr, nullptr);
    // The second call stores the number of bytes written in size, so the string is cut to exactly
    // those.
    out.resize(size);
    return out;
}

}  // namespace reference
