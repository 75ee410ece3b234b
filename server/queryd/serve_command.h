#pragma once
#include <string>

// queryd serve --db F --listen ADDRESS [--allow-remote]: returns the exit status.
int run_serve(const std::string& db_path, const std::string& listen, bool allow_remote);
