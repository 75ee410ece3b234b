// queryd as people use a command line: help and version on stdout with status 0, usage errors on
// stderr with status 2, failures of the work itself with status 1.
#include "test_support.h"

#include "hollet_settings.h"

#include <gtest/gtest.h>

TEST(QuerydCommandLine, HelpVersionUsageErrorsAndFailures) {
    temp_folder folder;
    // The file exists, so the index rows that name it fail for their options, their order or the
    // database path and not for a missing input.
    write_file(folder / "f.bin", "some content");
    // The test itself creates no database here, so "serve --db ... -h" also shows that help is
    // answered without one.
    const std::string db = folder / "c.db";
    const std::string version = std::string("queryd (Hollet) ") + HOLLET_VERSION_TEXT + "\n";
    // Help and version win even after a command and its options. The last two rows are well-formed
    // command lines whose work fails, hence status 1: the database's folder does not exist, or
    // serve is given a database that is not there.
    const cli_case cases[] = {
        {{"--help"}, 0, "usage: queryd", ""},
        {{"-h"}, 0, "usage: queryd", ""},
        {{"index", "--help"}, 0, "usage: queryd", ""},
        {{"serve", "--db", db, "-h"}, 0, "usage: queryd", ""},
        {{"--version"}, 0, version, ""},
        {{"serve", "--version"}, 0, version, ""},
        {{}, 2, "", "a command is needed"},
        {{"query"}, 2, "", "unknown command query"},
        {{"--db", db, "index", folder / "f.bin"}, 2, "", "a command comes first"},
        {{"index", folder / "f.bin"}, 2, "", "--db FILE is required"},
        {{"index", "--db"}, 2, "", "--db needs a value"},
        {{"index", "--db", db}, 2, "", "index needs at least one file or folder"},
        {{"index", "--db", db, "--fast", folder / "f.bin"}, 2, "", "unknown option --fast for index"},
        {{"index", "--db", db, "--allow-remote", folder / "f.bin"}, 2, "", "unknown option --allow-remote"},
        {{"serve", "--db", db, "extra"}, 2, "", "unexpected argument extra"},
        {{"serve", "--db", db, "--listen"}, 2, "", "--listen needs a value"},
        {{"serve", "--db", db, "--listen", "nowhere"}, 2, "", "--listen"},
        {{"index", "--db", folder / "no such folder/c.db", folder / "f.bin"}, 1, "", "cannot open database"},
        {{"serve", "--db", folder / "missing.db"}, 1, "", "cannot open database"},
    };
    for (const cli_case& c : cases) {
        // One row has no arguments at all, and front() on an empty vector is undefined, so the
        // size is tested before each access.
        SCOPED_TRACE(c.args.empty() ? "(no arguments)"
                                    : c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
        run_result run = expect_cli_case(QUERYD_PATH, c);
        // The address itself is checked by serve, which says what is wrong with it.
        if (c.status == 2 && c.err_has != "--listen") {
            // Usage errors must also point the user to the help text.
            EXPECT_NE(run.err.find("Try 'queryd --help'."), std::string::npos) << run.err;
        }
    }
}
