// queryd: the resource query server's catalogue builder and server.
#include "queryd/index_command.h"
#include "queryd/serve_command.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: queryd index --db FILE PATH...\n"
               "       queryd serve --db FILE [--listen IP:PORT] [--allow-remote]\n"
               "  index  adds files and folders (recursively) to the catalogue FILE\n"
               "  serve  answers POST /query from the catalogue FILE; the default address is\n"
               "         127.0.0.1:0 (a free port); the first line printed names the address\n",
               stderr);
    return 2;
}

int run(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    std::string db;
    std::string listen = "127.0.0.1:0";
    bool allow_remote = false;
    std::vector<std::string> paths;
    bool options_done = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && (a == "--db" || a == "--listen")) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "queryd: %s needs a value\n", a.c_str());
                return 2;
            }
            (a == "--db" ? db : listen) = argv[++i];
        } else if (!options_done && a == "--allow-remote" && command == "serve") {
            allow_remote = true;
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "queryd: unknown option %s\n", a.c_str());
            return usage();
        } else {
            paths.push_back(a);
        }
    }
    if (db.empty()) {
        std::fputs("queryd: --db FILE is required\n", stderr);
        return usage();
    }
    if (command == "index") {
        if (paths.empty()) {
            std::fputs("queryd: index needs at least one file or folder\n", stderr);
            return usage();
        }
        return run_index(db, paths);
    }
    if (command == "serve") {
        if (!paths.empty()) {
            std::fprintf(stderr, "queryd: unexpected argument %s\n", paths.front().c_str());
            return usage();
        }
        return run_serve(db, listen, allow_remote);
    }
    std::fprintf(stderr, "queryd: unknown command %s\n", command.c_str());
    return usage();
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "queryd: %s\n", e.what());
        return 1;
    }
}
