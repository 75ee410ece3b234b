#pragma once
#include "queryd/catalogue.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Read-only connections to one catalogue for the threads of a server: a thread leases one for a
// query and gives it back after, so every lookup runs on a connection no other thread is using.
// Connections are opened as more threads need one at once, and kept for the next query.
class catalogue_readers {
public:
    // Opens the first connection, which proves the file is a catalogue; nullptr and error if not.
    static std::unique_ptr<catalogue_readers> open(const std::string& path, std::string& error);

    class lease {
    public:
        lease(catalogue_readers& owner, std::unique_ptr<catalogue> cat)
            : owner_(owner), cat_(std::move(cat)) {}
        lease(const lease&) = delete;
        lease& operator=(const lease&) = delete;
        ~lease() {
            if (cat_) owner_.give_back(std::move(cat_));
        }
        // Null when no connection could be opened.
        catalogue* get() const { return cat_.get(); }

    private:
        catalogue_readers& owner_;
        std::unique_ptr<catalogue> cat_;
    };

    // An idle connection, or a new one; error says why when none could be had.
    lease take(std::string& error);

private:
    explicit catalogue_readers(std::string path) : path_(std::move(path)) {}
    void give_back(std::unique_ptr<catalogue> cat);

    const std::string path_;
    std::mutex lock_;  // guards the idle list only, never a lookup
    std::vector<std::unique_ptr<catalogue>> idle_;
};
