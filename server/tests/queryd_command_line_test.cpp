// queryd as people use a command line: help and version on stdout with status 0, usage errors on
// stderr with status 2, failures of the work itself with status 1.
#include "test_support.h"

#include "hollet_settings.h"

#include <gtest/gtest.h>

TEST(QuerydCommandLine, HelpVersionUsageErrorsAndFailures) {
    temp_folder folder;
    write_file(folder / "f.bin", "some content");
    const std::string db = folder / "c.db";
    const std::string version = std::string("queryd (Hollet) ") + HOLLET_VERSION_TEXT + "\n";
    struct cli_case {
        std::vector<std::string> args;
        int status;
        std::string out_starts;  // "" : stdout stays empty
        std::string err_has;     // "" : stderr stays empty
    } cases[] = {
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
        std::vector<std::string> argv = {QUERYD_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.empty() ? "(no arguments)"
                                    : c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
        run_result run = run_program(argv);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.out_starts.empty())
            EXPECT_EQ(run.out, "");
        else
            EXPECT_EQ(run.out.compare(0, c.out_starts.size(), c.out_starts), 0) << run.out;
        if (c.err_has.empty())
            EXPECT_EQ(run.err, "");
        else
            EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
        // The address itself is checked by serve, which says what is wrong with it.
        if (c.status == 2 && c.err_has != "--listen") {
            EXPECT_NE(run.err.find("Try 'queryd --help'."), std::string::npos) << run.err;
        }
    }
}
