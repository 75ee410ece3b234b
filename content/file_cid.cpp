#include "file_cid.h"
#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <memory>
#include <new>
#include "com/unique_handle.h"
#include "disk_file.h"
#include "sha1.h"

namespace content {
namespace {

int hash_whole(int fd, uint64_t size, unsigned char* digest) {
    if (size == 0) return cid_short_read;
    const unsigned count = static_cast<unsigned>(size);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[count]);
    if (!buffer || _read(fd, buffer.get(), count) != static_cast<int>(count)) return cid_short_read;
    sha1 hash;
    hash.update(buffer.get(), count);
    hash.finish(digest);
    return cid_ok;
}

int hash_samples(int fd, uint64_t size, unsigned char* digest) {
    unsigned char sample[cid_sample_size];
    sha1 hash;
    const uint64_t offsets[3] = {0, size / 3, size - cid_sample_size};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && _lseeki64(fd, static_cast<__int64>(offsets[i]), SEEK_SET) < 0) return cid_seek_failed;
        if (_read(fd, sample, cid_sample_size) != static_cast<int>(cid_sample_size)) return cid_short_read;
        hash.update(sample, cid_sample_size);
    }
    hash.finish(digest);
    return cid_ok;
}

}  // namespace

int compute_file_cid(const wchar_t* path, unsigned char* digest, uint32_t* length, uint64_t* size_read) {
    if (!path || !*path || !digest || !length || *length < cid_size) return cid_bad_arguments;

    com::unique_fd file(_wopen(path, _O_RDONLY | _O_BINARY));
    if (!file) return cid_cannot_open;
    // A device or a pipe is never read: its read would hold the host's thread until it has data.
    if (!is_disk_file(reinterpret_cast<HANDLE>(_get_osfhandle(file.get())))) return cid_cannot_open;

    // Computed into a local digest first, so a failure leaves the caller's bytes as they were.
    // The size is that of the open file, so the size and the samples come from the same file even
    // when the path names another one by now. A size that cannot be read counts as all ones: the
    // samples then lie beyond the end and the reads come up short.
    unsigned char result[cid_size];
    const uint64_t size = static_cast<uint64_t>(_filelengthi64(file.get()));
    const int status = size < cid_small_file_limit ? hash_whole(file.get(), size, result)
                                                   : hash_samples(file.get(), size, result);
    if (status != cid_ok) return status;
    for (uint32_t i = 0; i < cid_size; ++i) digest[i] = result[i];
    *length = cid_size;
    if (size_read) *size_read = size;
    return cid_ok;
}

}  // namespace content
