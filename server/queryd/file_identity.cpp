#include "queryd/file_identity.h"

#include "common/sha1_digest.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

enum class read_outcome { ok, short_read, error };

// pread until count bytes arrived, the file ended or a real error occurred.
read_outcome read_exact(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return read_outcome::error;
        }
        if (got == 0)
            return read_outcome::short_read;
        done += static_cast<std::size_t>(got);
    }
    return read_outcome::ok;
}

identify_result failure(std::string why)
{
    identify_result result;
    result.status = identify_status::failed;
    result.error = std::move(why);
    return result;
}

std::string describe(read_outcome outcome)
{
    if (outcome == read_outcome::short_read)
        return "the file became shorter while it was read";
    return std::strerror(errno);
}

}  // namespace

identify_result identify_file(const std::string& path,
                              const std::function<void(std::uint64_t)>& on_bytes)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; it does nothing to a regular file.
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return failure(std::strerror(errno));
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        return failure(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return failure("not a regular file");

    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (size == 0) {
        identify_result result;
        result.status = identify_status::empty;
        return result;
    }

    // The CID: the whole file below the limit, otherwise head, one-third point and tail.
    sha1_digest cid;
    if (size < cid_small_file_limit) {
        std::vector<unsigned char> whole(size);
        read_outcome outcome = read_exact(fd.get(), whole.data(), whole.size(), 0);
        if (outcome != read_outcome::ok)
            return failure(describe(outcome));
        cid.update(whole.data(), whole.size());
    } else {
        unsigned char sample[cid_sample_size];
        for (std::uint64_t offset : {std::uint64_t{0}, size / 3, size - cid_sample_size}) {
            read_outcome outcome = read_exact(fd.get(), sample, sizeof sample, offset);
            if (outcome != read_outcome::ok)
                return failure(describe(outcome));
            cid.update(sample, sizeof sample);
        }
    }

    // The GCID: every byte, in chunks, never the whole file in memory.
    sha1_digest gcid;
    std::vector<unsigned char> chunk(1 << 20);
    std::uint64_t streamed = 0;
    for (;;) {
        ssize_t got = ::pread(fd.get(), chunk.data(), chunk.size(), static_cast<off_t>(streamed));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failure(std::strerror(errno));
        }
        if (got == 0)
            break;
        gcid.update(chunk.data(), static_cast<std::size_t>(got));
        streamed += static_cast<std::uint64_t>(got);
        if (on_bytes)
            on_bytes(static_cast<std::uint64_t>(got));
    }
    if (streamed != size)
        return failure("the file changed size while it was read");

    identify_result result;
    result.status = identify_status::ok;
    result.identity.cid = cid.finish_hex();
    result.identity.gcid = gcid.finish_hex();
    result.identity.size = size;
    return result;
}
