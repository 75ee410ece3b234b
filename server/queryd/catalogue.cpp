/*
 * Stores file records in one SQLite table and finds them by CID, through statements that are
 * prepared once when the connection opens and then reused. put and find each bind their values,
 * step their statement once and reset it. begin and commit let a caller group many put calls into
 * one transaction; without them each put commits by itself. The insert statement exists only after
 * opening with read_write, so put needs that mode.
 */
#include "queryd/catalogue.h"

std::unique_ptr<catalogue> catalogue::open(const std::string& path, access mode, std::string& error) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<catalogue> cat(new catalogue);
    int flags =
        mode == access::read_write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before rc is looked at, because SQLite can hand back a handle even when the open
    // fails, and it must be closed all the same.
    cat->db_.reset(raw);
    if (rc != SQLITE_OK) {
        // Without a handle there is no connection to ask, so the text comes from the result code
        // alone.
        error = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return nullptr;
    }
    // An indexer and a server may share the file: wait for the other's lock rather than fail.
    sqlite3_busy_timeout(raw, 5000);

    // A read-only connection could not create the table, so a missing one shows up when the lookup
    // is prepared.
    if (mode == access::read_write) {
        if (!cat->exec("CREATE TABLE IF NOT EXISTS files ("
                       " path TEXT PRIMARY KEY,"
                       " cid TEXT NOT NULL,"
                       " gcid TEXT NOT NULL,"
                       " size INTEGER NOT NULL,"
                       " name TEXT NOT NULL);"
                       "CREATE INDEX IF NOT EXISTS files_by_cid ON files (cid);",
                       error))
            return nullptr;
        // REPLACE deletes the row of the same path and inserts a new one with a new rowid,
        // normally the highest. A file indexed again thus becomes the newest for its CID, which
        // the lookup's ORDER BY rowid DESC relies on.
        if (!cat->prepare("INSERT OR REPLACE INTO files (path, cid, gcid, size, name)"
                          " VALUES (?1, ?2, ?3, ?4, ?5)",
                          cat->insert_, error))
            return nullptr;
    }
    // Preparing the lookup also proves the file is a catalogue at all.
    if (!cat->prepare("SELECT path, cid, gcid, size, name FROM files WHERE cid = ?1"
                      " ORDER BY rowid DESC LIMIT 1",
                      cat->lookup_, error))
        return nullptr;
    return cat;
}

bool catalogue::exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db_.get());
    // The message was allocated by SQLite and must be freed by it, after the copy into error;
    // freeing null does nothing.
    sqlite3_free(message);
    return false;
}

bool catalogue::prepare(const char* sql, statement& out, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db_.get());
        return false;
    }
    out.reset(raw);
    return true;
}

bool catalogue::begin(std::string& error) { return exec("BEGIN", error); }
bool catalogue::commit(std::string& error) { return exec("COMMIT", error); }

bool catalogue::put(const entry& row, std::string& error) {
    sqlite3_stmt* s = insert_.get();
    // Values can be bound only to a statement that is not in the middle of a run.
    sqlite3_reset(s);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the statement keeps no pointer into row
    // after the call returns.
    sqlite3_bind_text(s, 1, row.path.data(), static_cast<int>(row.path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, row.cid.data(), static_cast<int>(row.cid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, row.gcid.data(), static_cast<int>(row.gcid.size()), SQLITE_TRANSIENT);
    // SQLite integers are signed 64-bit; find casts the value back.
    sqlite3_bind_int64(s, 4, static_cast<sqlite3_int64>(row.size));
    sqlite3_bind_text(s, 5, row.name.data(), static_cast<int>(row.name.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(s);
    // Reset repeats the error of the failed step, so sqlite3_errmsg still describes it below.
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_.get());
        return false;
    }
    return true;
}

static std::string column_text(sqlite3_stmt* s, int column) {
    // The text is fetched before its length, since sqlite3_column_bytes then measures that same
    // UTF-8 form. Using the length keeps zero bytes inside the value, and NULL becomes an empty
    // string.
    const unsigned char* text = sqlite3_column_text(s, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
                : std::string();
}

// row is filled only for found, and error is set only for failed; otherwise they keep what the
// caller had in them.
catalogue::lookup_status catalogue::find(const std::string& cid, entry& row, std::string& error) {
    sqlite3_stmt* s = lookup_.get();
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, cid.data(), static_cast<int>(cid.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(s);
    lookup_status status = lookup_status::failed;
    if (rc == SQLITE_ROW) {
        row.path = column_text(s, 0);
        row.cid = column_text(s, 1);
        row.gcid = column_text(s, 2);
        row.size = static_cast<std::uint64_t>(sqlite3_column_int64(s, 3));
        row.name = column_text(s, 4);
        status = lookup_status::found;
    } else if (rc == SQLITE_DONE) {
        status = lookup_status::not_found;
    } else {
        error = sqlite3_errmsg(db_.get());
    }
    // Must come after the columns are copied, as it invalidates their text. It also ends the read,
    // so an idle connection holds no lock that would keep an indexer waiting.
    sqlite3_reset(s);
    return status;
}
