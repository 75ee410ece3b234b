/*
 * Computes a file's CID as a SHA-1 digest of the whole content or, from a size limit upwards, of
 * samples at offsets derived from the size. Reads name their offset explicitly, so the
 * descriptor's own position neither matters nor moves.
 */
#include "common/sampled_cid.h"

#include "common/sha1_digest.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// pread until count bytes arrived; false when the file ended first or a read failed.
bool read_exact(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset, std::string& error) {
    std::size_t done = 0;
    while (done < count) {
        // One call may deliver less than asked: if 60 of 100 bytes arrive, the next asks for 40 at
        // offset + 60.
        ssize_t got = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            error = "the file is shorter than its size said";
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

sampled_cid_result sampled_cid(int fd, std::uint64_t size) {
    sampled_cid_result result;
    if (size == 0) {
        result.error = "an empty file has no CID";
        return result;
    }
    sha1_digest digest;
    // A size equal to the limit is already sampled.
    if (size < cid_whole_file_limit) {
        std::vector<unsigned char> whole(size);
        if (!read_exact(fd, whole.data(), whole.size(), 0, result.error)) return result;
        digest.update(whole.data(), whole.size());
    } else {
        unsigned char sample[cid_sample_bytes];
        for (std::uint64_t offset : cid_sample_offsets(size)) {
            if (!read_exact(fd, sample, sizeof sample, offset, result.error)) return result;
            // The digest depends on the order of the samples, so they are fed as the offsets come.
            digest.update(sample, sizeof sample);
        }
    }
    result.ok = true;
    result.cid = digest.finish_hex();
    return result;
}
