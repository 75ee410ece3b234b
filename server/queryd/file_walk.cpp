/*
 * Turns a list of paths into a flat list of files. Folders go through a recursive walk, and both
 * that walk and directly named files end in one function that drops duplicates by resolved path.
 * One walker serves the whole call, so a file reached by name and again through a folder is listed
 * once.
 */
#include "queryd/file_walk.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct walker {
    const std::function<void(const std::string&)>& on_error;
    std::vector<found_file> files;
    std::set<std::string> seen;

    void add_file(const fs::path& path, std::uint64_t size) {
        std::error_code ec;
        // The resolved path is the key, so a link and its target count as one file, under the
        // target's path but with the name met first.
        fs::path key = fs::canonical(path, ec);
        if (ec) key = fs::absolute(path, ec).lexically_normal();
        if (!seen.insert(key.string()).second) return;
        files.push_back({key.string(), path.filename().string(), size});
    }

    void walk_folder(const fs::path& folder) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) {
            on_error("cannot read folder " + folder.string() + ": " + ec.message());
            return;
        }
        std::vector<fs::directory_entry> entries;
        // A failed increment turns the iterator into the end, so the entries read up to then are
        // still handled.
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            entries.push_back(*it);
        }
        if (ec) on_error("cannot read folder " + folder.string() + ": " + ec.message());
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) {
                      return a.path().filename() < b.path().filename();
                  });
        for (const fs::directory_entry& entry : entries) {
            std::error_code entry_ec;
            fs::file_status link = entry.symlink_status(entry_ec);
            fs::file_status target = entry.status(entry_ec);
            if (fs::is_directory(target)) {
                // A linked folder can lead back to its own parent, and following it would recurse
                // without end.
                if (!fs::is_symlink(link)) walk_folder(entry.path());
            } else if (fs::is_regular_file(target)) {
                std::uint64_t size = entry.file_size(entry_ec);
                // A file whose size cannot be read is still listed, with size 0.
                add_file(entry.path(), entry_ec ? 0 : size);
            }
            // Sockets, FIFOs, devices and dangling links inside a folder are not files to share.
        }
    }
};

}  // namespace

std::vector<found_file> collect_files(const std::vector<std::string>& paths,
                                      const std::function<void(const std::string&)>& on_error) {
    walker w{on_error, {}, {}};
    for (const std::string& text : paths) {
        fs::path path(text);
        std::error_code ec;
        fs::file_status status = fs::status(path, ec);
        if (ec) {
            on_error("cannot read " + text + ": " + ec.message());
        } else if (fs::is_directory(status)) {
            w.walk_folder(path);
        } else if (fs::is_regular_file(status)) {
            std::uint64_t size = fs::file_size(path, ec);
            w.add_file(path, ec ? 0 : size);
        } else {
            on_error("skipping " + text + ": not a regular file or folder");
        }
    }
    // A member is not moved implicitly on return; without std::move the list would be copied.
    return std::move(w.files);
}
