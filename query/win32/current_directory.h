// Makes a folder the current directory for the life of the owner and restores the saved one on
// every way out, an exception included.
#pragma once
#include <string>

namespace zq::win32 {

class current_directory_swap {
public:
    // Saves the current directory and makes folder current. When the current directory cannot be
    // read, nothing is changed, so that nothing has to be restored.
    explicit current_directory_swap(const std::wstring& folder);
    ~current_directory_swap();
    current_directory_swap(const current_directory_swap&) = delete;
    current_directory_swap& operator=(const current_directory_swap&) = delete;

private:
    std::wstring saved_;
    bool changed_ = false;
};

// The current directory, whatever its length; empty when it cannot be read.
std::wstring current_directory();

}  // namespace zq::win32
