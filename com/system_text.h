// Text from a system call that answers as GetCurrentDirectoryW and GetFullPathNameW do.
#pragma once
#include <windows.h>
#include <string>

namespace com {

// ask(buffer, size) fills the buffer of size characters and answers the text's length when the
// text fits, the size it needs (its terminator included) when it does not, and 0 on failure. It
// is asked again until the text fits, since the answer may change between two calls. Empty on
// failure; throws only std::bad_alloc.
template <class Ask>
std::wstring system_text(Ask ask) {
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ask(text.data(), static_cast<DWORD>(text.size()));
        if (length == 0) return std::wstring();
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(length);
    }
}

}  // namespace com
