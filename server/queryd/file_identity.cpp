#include "queryd/file_identity.h"

#include "common/sampled_cid.h"
#include "common/sha1_digest.h"
#include "common/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

identify_result failure(std::string why) {
    identify_result result;
    result.status = identify_status::failed;
    result.error = std::move(why);
    return result;
}

}  // namespace

identify_result identify_file(const std::string& path, const std::function<void(std::uint64_t)>& on_bytes) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it does nothing to a regular file.
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return failure(std::strerror(errno));
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) return failure(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return failure("not a regular file");

    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (size == 0) {
        identify_result result;
        result.status = identify_status::empty;
        return result;
    }

    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // One pass over the content gives both digests: the GCID hashes every byte, in chunks (never
    // the whole file in memory), and the CID hashes the bytes of its samples as they pass. Below
    // the limit the CID is the digest of the whole file, which is the GCID itself.
    const bool sampled = size >= cid_whole_file_limit;
    sha1_digest cid;
    sha1_digest gcid;
    std::vector<unsigned char> chunk(64 * 1024);  // small enough to stay in cache while hashed
    std::uint64_t streamed = 0;
    for (;;) {
        ssize_t got = ::pread(fd.get(), chunk.data(), chunk.size(), static_cast<off_t>(streamed));
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure(std::strerror(errno));
        }
        if (got == 0) break;
        const std::uint64_t end = streamed + static_cast<std::uint64_t>(got);
        if (end > size) return failure("the file changed size while it was read");
        gcid.update(chunk.data(), static_cast<std::size_t>(got));
        if (sampled) {
            // The samples do not overlap and come in file order, so the CID sees them in order.
            for (std::uint64_t start : cid_sample_offsets(size)) {
                const std::uint64_t from = std::max(start, streamed);
                const std::uint64_t to = std::min(start + cid_sample_bytes, end);
                if (from < to)
                    cid.update(chunk.data() + (from - streamed), static_cast<std::size_t>(to - from));
            }
        }
        streamed = end;
        if (on_bytes) on_bytes(static_cast<std::uint64_t>(got));
    }
    if (streamed != size)
        return failure(streamed < size ? "the file became shorter while it was read"
                                       : "the file changed size while it was read");

    identify_result result;
    result.status = identify_status::ok;
    result.identity.gcid = gcid.finish_hex();
    result.identity.cid = sampled ? cid.finish_hex() : result.identity.gcid;
    result.identity.size = size;
    return result;
}
