#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct catalogue_row {
    std::string cid, gcid, name;
    long long size = -1;
};

// Reads the catalogue with SQLite directly, not through queryd's own code.
std::vector<std::pair<std::string, catalogue_row>> read_catalogue(const std::string& db) {
    std::vector<std::pair<std::string, catalogue_row>> rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(handle, "SELECT path, cid, gcid, size, name FROM files ORDER BY path", -1, &s,
                           nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            auto text = [&](int i) {
                return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
            };
            rows.push_back({text(0), {text(1), text(2), text(4), sqlite3_column_int64(s, 3)}});
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(handle);
    return rows;
}

catalogue_row row_of(const std::string& db, const std::string& path) {
    std::string key = std::filesystem::canonical(path).string();
    for (auto& [p, row] : read_catalogue(db))
        if (p == key) return row;
    return {};
}

run_result index(const std::string& db, std::vector<std::string> paths) {
    std::vector<std::string> argv = {QUERYD_PATH, "index", "--db", db};
    argv.insert(argv.end(), paths.begin(), paths.end());
    return run_program(argv);
}

using ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

}  // namespace

// Each file's CID is checked against the samples named by their offsets here, and its GCID
// against sha1sum of the file.
TEST(QuerydIndex, FolderGivesSampledCidsAndWholeContentGcids) {
    temp_folder t;
    std::filesystem::create_directories(t / "share/sub");
    struct file_case {
        const char* name;
        std::size_t size;
        ranges samples;
    } cases[] = {
        {"one.bin", 1, {{0, 1}}},
        {"below.bin", 61439, {{0, 61439}}},
        {"limit.bin", 61440, {{0, 20480}, {20480, 20480}, {40960, 20480}}},
        {"above.bin", 61441, {{0, 20480}, {20480, 20480}, {40961, 20480}}},
        {"sub/deep.bin", 100000, {{0, 20480}, {33333, 20480}, {79520, 20480}}},
        // The one-third sample straddles the boundary of two reads of the stream (64 KiB each).
        {"straddle.bin", 786132, {{0, 20480}, {262044, 20480}, {765652, 20480}}},
    };
    unsigned seed = 1;
    for (const file_case& c : cases)
        write_file(t / ("share/" + std::string(c.name)), patterned_bytes(c.size, seed++));

    const std::string db = t / "catalogue.db";
    run_result run = index(db, {t / "share"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "indexed 6 files (1.0 MiB), skipped 0, into " + db + "\n");
    EXPECT_EQ(read_catalogue(db).size(), 6u);

    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = t / ("share/" + std::string(c.name));
        catalogue_row row = row_of(db, path);
        EXPECT_EQ(row.cid, sha1_of_ranges(path, c.samples));
        EXPECT_EQ(row.gcid, sha1sum_of(path));
        EXPECT_EQ(row.size, static_cast<long long>(c.size));
        EXPECT_EQ(row.name, std::filesystem::path(c.name).filename().string());
    }
    // Below the limit and exactly at it the CID is the plain digest of the file.
    EXPECT_EQ(row_of(db, t / "share/below.bin").cid, sha1sum_of(t / "share/below.bin"));
    EXPECT_EQ(row_of(db, t / "share/limit.bin").cid, sha1sum_of(t / "share/limit.bin"));
}

TEST(QuerydIndex, OneGibibyteFileIsSampledAtItsThirdAndTail) {
    temp_folder t;
    const std::string path = t / "big.bin";
    const std::uint64_t size = 1073741824;
    {
        // Sparse, with marks in each sample so a wrong offset changes the digest.
        write_file(path, "");
        std::filesystem::resize_file(path, size);
        FILE* f = std::fopen(path.c_str(), "r+b");
        for (std::uint64_t offset : {0ull, 357913941ull, 1073721344ull, 1073741823ull}) {
            std::fseek(f, static_cast<long>(offset), SEEK_SET);
            std::fputs("mark", f);
        }
        std::fclose(f);
        std::filesystem::resize_file(path, size);
    }
    const std::string db = t / "c.db";
    run_result run = index(db, {path});
    ASSERT_EQ(run.status, 0) << run.err;
    catalogue_row row = row_of(db, path);
    EXPECT_EQ(row.cid, sha1_of_ranges(path, {{0, 20480}, {357913941, 20480}, {1073721344, 20480}}));
    EXPECT_EQ(row.size, static_cast<long long>(size));
    EXPECT_EQ(row.gcid.size(), 40u);
}

// Files are hashed on several threads, yet their rows go in in the order they were listed: of
// files with the same content, the one listed last answers, as with a single reader. A large
// first file makes the later ones finish first.
TEST(QuerydIndex, RowsGoInInListOrderWhateverFinishesFirst) {
    temp_folder t;
    std::filesystem::create_directories(t / "share");
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.bin", i);
        names.push_back(name);
        // Every fifth file has the same content; the first is large.
        const bool twin = i % 5 == 4;
        const std::size_t size = i == 0 ? 8u << 20 : twin ? 5000 : 1000 + 997 * static_cast<std::size_t>(i);
        write_file(t / ("share/" + names.back()), patterned_bytes(size, twin ? 1000 : i));
    }
    const std::string db = t / "c.db";
    run_result run = index(db, {t / "share"});
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<std::string> in_rowid_order;
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(handle, "SELECT name FROM files ORDER BY rowid", -1, &s, nullptr);
    while (s && sqlite3_step(s) == SQLITE_ROW)
        in_rowid_order.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(handle);
    EXPECT_EQ(in_rowid_order, names);

    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(names[i]);
        const std::string path = t / ("share/" + names[i]);
        EXPECT_EQ(row_of(db, path).gcid, sha1sum_of(path));
    }
}

TEST(QuerydIndex, ReindexingReplacesTheFilesRow) {
    temp_folder t;
    const std::string path = t / "f.bin", db = t / "c.db";
    std::string bytes = patterned_bytes(100000, 7);
    write_file(path, bytes);
    ASSERT_EQ(index(db, {path}).status, 0);
    catalogue_row before = row_of(db, path);

    // Offset 25,000 lies between the head and the one-third sample: the CID stays, the GCID not.
    bytes[25000] = static_cast<char>(bytes[25000] ^ 0xFF);
    write_file(path, bytes);
    ASSERT_EQ(index(db, {path}).status, 0);
    catalogue_row outside = row_of(db, path);
    EXPECT_EQ(outside.cid, before.cid);
    EXPECT_NE(outside.gcid, before.gcid);
    EXPECT_EQ(outside.gcid, sha1sum_of(path));

    // A new size moves the samples; still one row for the file, with the new values. The folder
    // indexed this time holds the catalogue, which must not become a row of its own.
    bytes += "tail";
    write_file(path, bytes);
    ASSERT_EQ(index(db, {t.path()}).status, 0);
    EXPECT_EQ(read_catalogue(db).size(), 1u);
    catalogue_row grown = row_of(db, path);
    EXPECT_NE(grown.cid, before.cid);
    EXPECT_EQ(grown.size, 100004);
}

TEST(QuerydIndex, SkipsWhatItCannotIndexAndFailsOnlyWhenNothingWasIndexed) {
    temp_folder t;
    write_file(t / "empty.txt", "");
    write_file(t / "good.txt", "content");
    const std::string db = t / "c.db";

    run_result mixed = index(db, {t / "empty.txt", t / "missing.txt", t / "good.txt"});
    EXPECT_EQ(mixed.status, 0);
    EXPECT_NE(mixed.err.find("skipping empty file " + (t / "empty.txt")), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.err.find("cannot read " + (t / "missing.txt")), std::string::npos) << mixed.err;
    EXPECT_EQ(mixed.out, "indexed 1 file (7 B), skipped 2, into " + db + "\n");
    EXPECT_EQ(read_catalogue(db).size(), 1u);

    struct failing_case {
        const char* what;
        std::string db;
        std::vector<std::string> paths;
        const char* message;
    } cases[] = {
        {"only an empty file", t / "c2.db", {t / "empty.txt"}, "skipping empty file"},
        {"only a missing path", t / "c3.db", {t / "missing.txt"}, "cannot read"},
        {"database in a missing folder", t / "no/such/dir/c.db", {t / "good.txt"}, "cannot open database"},
        {"database is a folder", t.path(), {t / "good.txt"}, "cannot open database"},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_result run = index(c.db, c.paths);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(QuerydIndex, UnreadableFileIsReportedAndSkipped) {
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
    temp_folder t;
    write_file(t / "locked.bin", "secret");
    write_file(t / "open.bin", "public");
    std::filesystem::permissions(t / "locked.bin", std::filesystem::perms::none);
    run_result run = index(t / "c.db", {t.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("cannot read " + (t / "locked.bin")), std::string::npos) << run.err;
    EXPECT_EQ(read_catalogue(t / "c.db").size(), 1u);
}

TEST(QuerydIndex, TerminalGetsOneProgressLineRedrawnInPlace) {
    temp_folder t;
    for (int i = 0; i < 3; ++i) write_file(t / ("f" + std::to_string(i)), patterned_bytes(1000, i + 1));
    const std::string db = t / "c.db";

    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(QUERYD_PATH, QUERYD_PATH, "index", "--db", db.c_str(), t.path().c_str(), (char*)nullptr);
        ::_exit(127);
    }
    std::string screen;
    char buffer[4096];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);

    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Files, bytes and the rate so far.
    const std::size_t last = screen.find("\r\033[K[3/3 files] 2.9 KiB / 2.9 KiB, ");
    ASSERT_NE(last, std::string::npos) << screen;
    EXPECT_NE(screen.find("B/s", last), std::string::npos) << screen;
    // The progress line is cleared before the summary, which ends the output.
    std::size_t summary = screen.rfind("\r\033[Kindexed 3 files");
    EXPECT_NE(summary, std::string::npos) << screen;
    EXPECT_EQ(screen.find('\n'), screen.size() - 1) << "only the summary ends a line";
}
