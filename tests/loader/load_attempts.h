// Observes LoadLibraryW attempts without touching the system: the add-in's code is linked into
// the test program (or into a test library), so its calls to LoadLibraryW go through that
// module's own import slot for kernel32's LoadLibraryW. While a load_attempts lives, the slot
// points to a recorder that notes the path and the current directory of each call, runs
// on_attempt, then calls the real function.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

class load_attempts {
public:
    struct attempt {
        std::wstring path;
        std::wstring directory;  // the current directory during the call
    };

    // Watches the imports of module; the test program when null.
    explicit load_attempts(HMODULE module = nullptr);
    ~load_attempts();
    load_attempts(const load_attempts&) = delete;
    load_attempts& operator=(const load_attempts&) = delete;

    std::vector<attempt> list;
    // Called with the attempt's number (1 and up) before the real call; may throw.
    std::function<void(size_t)> on_attempt;

private:
    void** slot_;
};
