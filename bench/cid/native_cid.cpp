// Native reference for one CID computation: the size by path, then the same reads the add-in
// makes (the whole file below 61,440 bytes, else three 20,480-byte samples), hashed with OpenSSL.
// Usage: native_cid FILE CALLS   prints the CID and the microseconds per computation, the best of
// five rounds as the host's figure is.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

static bool cid(const char* path, unsigned char digest[20]) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    const unsigned long long size = st.st_size;
    int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    bool ok = true;
    if (size < 61440) {
        std::vector<unsigned char> whole(size);
        ok = size > 0 && read(fd, whole.data(), size) == static_cast<ssize_t>(size);
        if (ok) EVP_DigestUpdate(ctx, whole.data(), size);
    } else {
        unsigned char sample[20480];
        const unsigned long long offsets[3] = {0, size / 3, size - 20480};
        for (int i = 0; ok && i < 3; ++i) {
            ok = (i == 0 || lseek(fd, offsets[i], SEEK_SET) >= 0) && read(fd, sample, sizeof sample) == 20480;
            if (ok) EVP_DigestUpdate(ctx, sample, sizeof sample);
        }
    }
    unsigned int length = 20;
    if (ok) EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    close(fd);
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: native_cid FILE CALLS\n");
        return 2;
    }
    const long calls = std::atol(argv[2]);
    unsigned char digest[20];
    if (!cid(argv[1], digest)) return 1;
    const long per_round = (calls + 4) / 5;
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < per_round; ++i) cid(argv[1], digest);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        if (us / per_round < best) best = us / per_round;
    }
    for (unsigned char b : digest) std::printf("%02X", b);
    std::printf(" %.2f\n", best);
    return 0;
}
