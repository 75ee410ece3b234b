/*
 * Lends out read-only catalogue connections and keeps returned ones in a list for reuse; a lease's
 * destructor brings its connection back through give_back.
 */
#include "queryd/catalogue_readers.h"

std::unique_ptr<catalogue_readers> catalogue_readers::open(const std::string& path, std::string& error) {
    std::unique_ptr<catalogue> first = catalogue::open(path, catalogue::access::read_only, error);
    if (!first) return nullptr;
    std::unique_ptr<catalogue_readers> readers(new catalogue_readers(path));
    readers->idle_.push_back(std::move(first));
    return readers;
}

catalogue_readers::lease catalogue_readers::take(std::string& error) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!idle_.empty()) {
            std::unique_ptr<catalogue> cat = std::move(idle_.back());
            idle_.pop_back();
            return lease(*this, std::move(cat));
        }
    }
    // Opened after the lock is released, so a slow open does not hold up other threads. If it
    // fails, the lease holds null and returns nothing to the list.
    return lease(*this, catalogue::open(path_, catalogue::access::read_only, error));
}

void catalogue_readers::give_back(std::unique_ptr<catalogue> cat) {
    std::lock_guard<std::mutex> hold(lock_);
    idle_.push_back(std::move(cat));
}
