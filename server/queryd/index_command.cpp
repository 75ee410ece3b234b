/*
 * Builds the catalogue from files on disk: it opens the database, collects the files, hashes them
 * on a pool and writes one row for each file identified. The calling thread alone takes results,
 * writes rows and draws progress, so neither the batch nor the display needs a lock. Files that
 * are empty or unreadable are counted and passed over, while a database error ends the run.
 */
#include "queryd/index_command.h"

#include "queryd/catalogue.h"
#include "queryd/file_identity.h"
#include "queryd/file_walk.h"
#include "queryd/identify_pool.h"
#include "queryd/progress_display.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

void report(const std::string& text) { std::fprintf(stderr, "queryd: %s\n", text.c_str()); }

// Rows go in in batches, so a long run neither syncs per file nor loses everything to a crash.
class batch {
public:
    explicit batch(catalogue& cat) : cat_(cat) {}
    bool add(const catalogue::entry& row, std::string& error) {
        if (!open_) {
            if (!cat_.begin(error)) return false;
            open_ = true;
            started_ = std::chrono::steady_clock::now();
        }
        if (!cat_.put(row, error)) return false;
        // The age is checked only when a row arrives, so a batch can stay open longer than two
        // seconds while a large file is being hashed.
        if (++rows_ >= 256 || std::chrono::steady_clock::now() - started_ > std::chrono::seconds(2))
            return flush(error);
        return true;
    }
    bool flush(std::string& error) {
        // With no transaction open there is nothing to commit, which makes a final flush after a
        // full batch harmless.
        if (!open_) return true;
        open_ = false;
        rows_ = 0;
        return cat_.commit(error);
    }

private:
    catalogue& cat_;
    bool open_ = false;
    int rows_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

int run_index(const std::string& db_path, const std::vector<std::string>& paths) {
    std::string error;
    std::unique_ptr<catalogue> cat = catalogue::open(db_path, catalogue::access::read_write, error);
    if (!cat) {
        report("cannot open database " + db_path + ": " + error);
        return 1;
    }

    std::size_t skipped = 0;
    std::vector<found_file> files = collect_files(paths, [&](const std::string& text) {
        report(text);
        ++skipped;
    });
    // A folder that holds the catalogue must not index the catalogue (or its journal) itself.
    std::error_code ec;
    // Collected paths are resolved too, so plain comparison works even when db_path is relative or
    // a link. Opening comes first, so a newly created database is also recognised.
    const std::string own = std::filesystem::canonical(db_path, ec).string();
    if (!ec) {
        auto is_own = [&](const found_file& f) {
            return f.path == own || f.path == own + "-journal" || f.path == own + "-wal" ||
                   f.path == own + "-shm";
        };
        // This must come before the totals and the pool, which both rely on the final list.
        files.erase(std::remove_if(files.begin(), files.end(), is_own), files.end());
    }
    std::uint64_t total_bytes = 0;
    for (const found_file& f : files) total_bytes += f.size;

    progress_display progress(::isatty(STDOUT_FILENO) == 1, files.size(), total_bytes);
    batch rows(*cat);
    std::size_t indexed = 0;
    std::uint64_t indexed_bytes = 0;
    bool database_failed = false;
    {
        // Files are hashed on every core; their rows and notes come here in list order.
        identify_pool pool(files, hashing_threads(files.size()));
        // One successful next() per file keeps f and result in step, since results come in list
        // order.
        for (const found_file& f : files) {
            identify_result result;
            // The 100 ms limit lets the byte count move on while a large file is still being
            // hashed.
            while (!pool.next(result, std::chrono::milliseconds(100)))
                progress.set_bytes(pool.bytes_hashed());
            progress.set_bytes(pool.bytes_hashed());
            if (result.status == identify_status::empty) {
                progress.note("skipping empty file " + f.path);
                ++skipped;
            } else if (result.status == identify_status::failed) {
                progress.note("cannot read " + f.path + ": " + result.error);
                ++skipped;
            } else {
                // The size comes from the identification, not from the walk, which records 0 when
                // it could not read a size.
                catalogue::entry row{f.path, result.identity.cid, result.identity.gcid, result.identity.size,
                                     f.name};
                if (!rows.add(row, error)) {
                    progress.note("cannot write to database " + db_path + ": " + error);
                    database_failed = true;
                    break;  // the pool stops handing out files and waits for the ones under way
                }
                ++indexed;
                indexed_bytes += result.identity.size;
            }
            progress.finish_file(f.name);
        }
    }
    // Commits the rows left in an unfilled batch: of 300 quickly hashed files, 256 are committed
    // in the loop and 44 here.
    if (!database_failed && !rows.flush(error)) {
        progress.note("cannot write to database " + db_path + ": " + error);
        database_failed = true;
    }
    progress.finish();

    if (database_failed) {
        // What was committed before the failure stays in the catalogue; the last batch did not.
        std::printf("database write failed; rows of the last batch were not stored\n");
        return 1;
    }
    std::printf("indexed %zu file%s (%s), skipped %zu, into %s\n", indexed, indexed == 1 ? "" : "s",
                progress_display::human_bytes(indexed_bytes).c_str(), skipped, db_path.c_str());
    std::fflush(stdout);
    // A run that indexed nothing counts as failed, even if every file was merely empty.
    return indexed > 0 ? 0 : 1;
}
