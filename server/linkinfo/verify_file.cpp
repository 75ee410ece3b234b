/*
 * Compares a file on disk with a decoded link. Type, size and CID all come from one open
 * descriptor, and a failure there returns early with readable still false. After that each
 * comparison adds a report line and, on a mismatch, an entry in differing, which decides
 * all_match.
 */
#include "linkinfo/verify_file.h"

#include "common/sampled_cid.h"
#include "common/unique_fd.h"
#include "linkinfo/link_report.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

std::string quoted(const std::string& text) { return "\"" + printable(text) + "\""; }

}  // namespace

verify_result verify_file(const std::string& path, const share_link_info& link,
                          const link_constants& constants) {
    verify_result result;
    // O_NONBLOCK keeps a FIFO from blocking the open; it does nothing to a regular file.
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info;
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = "not a regular file";
        return result;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    sampled_cid_result cid = sampled_cid(fd.get(), size);
    // An empty file without a CID is not an error: it goes on to the report, where its cid line
    // differs. Past this check, a failed cid therefore means size 0, which the "it is empty" text
    // relies on.
    if (!cid.ok && size != 0) {
        result.error = cid.error;
        return result;
    }
    result.readable = true;

    const std::string name = std::filesystem::path(path).filename().string();
    auto line = [&](const char* field, bool same, const std::string& differs) {
        result.report += std::string(field) + ": " + (same ? "ok" : "differs: " + differs) + "\n";
        if (!same) result.differing.push_back(field);
    };
    line("name", name == link.name, "file " + quoted(name) + ", link " + quoted(link.name));
    line("size", size == link.size, "file " + std::to_string(size) + ", link " + std::to_string(link.size));
    line("cid", cid.ok && cid.cid == link.cid,
         "file " + (cid.ok ? cid.cid : "has none (it is empty)") + ", link " + link.cid);
    // Uses only the link's own size, so this can differ even when the file matches in name, size
    // and cid.
    line("tid", tid_matches(link, constants),
         "link " + link.tid + ", its size and the link settings give " + expected_tid(constants, link.size));
    result.all_match = result.differing.empty();
    return result;
}
