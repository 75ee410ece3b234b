#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>

// The SQLite catalogue of known files: one row per indexed file (by its full path), looked up
// by CID. When several files share a CID, the one indexed last answers. One connection serves one
// thread at a time: a server gives each of its threads a connection of its own
// (catalogue_readers), so lookups never wait for each other.
class catalogue {
public:
    struct entry {
        std::string path;
        std::string cid;
        std::string gcid;
        std::uint64_t size = 0;
        std::string name;
    };
    enum class access { read_only, read_write };

    // Opens (read_write: creates when missing) the catalogue at path; nullptr and error on failure.
    static std::unique_ptr<catalogue> open(const std::string& path, access mode, std::string& error);

    // Adds a row or replaces the row of the same path.
    bool put(const entry& row, std::string& error);
    bool begin(std::string& error);
    bool commit(std::string& error);

    enum class lookup_status { found, not_found, failed };
    lookup_status find(const std::string& cid, entry& row, std::string& error);

private:
    struct db_close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    struct stmt_finalize {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    using statement = std::unique_ptr<sqlite3_stmt, stmt_finalize>;

    catalogue() = default;
    bool exec(const char* sql, std::string& error);
    bool prepare(const char* sql, statement& out, std::string& error);

    // Declared first so the statements are finalized before the connection closes.
    std::unique_ptr<sqlite3, db_close> db_;
    statement insert_;
    statement lookup_;
};
