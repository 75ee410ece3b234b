// queryd: the resource query server's catalogue builder and server.
#include "hollet_settings.h"
#include "queryd/index_command.h"
#include "queryd/serve_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

const char help_text[] =
    "usage: queryd index --db FILE PATH...\n"
    "       queryd serve --db FILE [--listen IP:PORT] [--allow-remote]\n"
    "       queryd --help | --version\n"
    "\n"
    "  index  adds files and folders (recursively) to the catalogue FILE, which it creates\n"
    "         when missing\n"
    "  serve  answers POST /query from the catalogue FILE; the default address is\n"
    "         127.0.0.1:0 (a free port); the first line printed names the address;\n"
    "         --allow-remote is needed for an address outside the loopback range\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed, 2 for a usage error.\n";

// A usage error: what was wrong, and where to read more. Exit status 2.
int usage_error(const std::string& why) {
    std::fprintf(stderr, "queryd: %s\nTry 'queryd --help'.\n", why.c_str());
    return 2;
}

// Works in two passes: the first looks only for help and version, the second parses the options of
// the command. Nothing is opened or written until the whole command line has been accepted.
int run(int argc, char** argv) {
    // --help and --version answer wherever they stand, before anything is checked.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // What follows "--" is a path, so a file named --help can still be indexed.
        if (a == "--") break;
        if (a == "-h" || a == "--help") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (a == "--version") {
            // The version macro is joined to its neighbours by literal concatenation, so it must
            // expand to a string literal.
            std::fputs("queryd (Hollet) " HOLLET_VERSION_TEXT "\n", stdout);
            return 0;
        }
    }
    if (argc < 2) return usage_error("a command is needed: index or serve");
    const std::string command = argv[1];
    if (command != "index" && command != "serve")
        return usage_error(command[0] == '-' ? "a command comes first: index or serve"
                                             : "unknown command " + command);
    std::string db;
    std::string listen = "127.0.0.1:0";
    bool allow_remote = false;
    std::vector<std::string> paths;
    bool options_done = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (!options_done && a == "--") {
            // Only the first "--" is a separator; a second one is taken as a path.
            options_done = true;
        } else if (!options_done && (a == "--db" || (a == "--listen" && command == "serve"))) {
            // The next argument is taken as the value even if it starts with a dash, and a
            // repeated option keeps its last value.
            if (i + 1 >= argc) return usage_error(a + " needs a value");
            (a == "--db" ? db : listen) = argv[++i];
        } else if (!options_done && a == "--allow-remote" && command == "serve") {
            // The command is part of the test, so with index this option and --listen end as
            // unknown options.
            allow_remote = true;
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short to count as an option and is kept as a path.
            return usage_error("unknown option " + a + " for " + command);
        } else {
            paths.push_back(a);
        }
    }
    // An empty value, as in --db "", is refused like a missing option.
    if (db.empty()) return usage_error("--db FILE is required");
    if (command == "index") {
        if (paths.empty()) return usage_error("index needs at least one file or folder");
        return run_index(db, paths);
    }
    if (!paths.empty()) return usage_error("unexpected argument " + paths.front());
    return run_serve(db, listen, allow_remote);
}

}  // namespace

int main(int argc, char** argv) {
    // Exceptions that escape a command, such as running out of memory, become a message and status
    // 1 instead of an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "queryd: %s\n", e.what());
        return 1;
    }
}
