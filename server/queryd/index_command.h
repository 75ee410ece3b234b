#pragma once
#include <string>
#include <vector>

// queryd index --db F PATH...: returns the exit status.
int run_index(const std::string& db_path, const std::vector<std::string>& paths);
