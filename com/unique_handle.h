// One owner for every kind of handle the module holds: a move-only value closed once, on every
// way out. A traits type names the handle's type, the value that means "none" and how it closes:
//
//     struct traits {
//         using type = ...;
//         static type invalid() noexcept;
//         static bool close(type value) noexcept;   // true when closing succeeded
//     };
#pragma once
#include <windows.h>
#include <objbase.h>
#include <io.h>
#include <utility>

namespace com {

template <class Traits>
class unique_any {
public:
    using pointer = typename Traits::type;

    unique_any() noexcept = default;
    explicit unique_any(pointer value) noexcept : value_(value) {}
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& other) noexcept : value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~unique_any() { reset(); }

    pointer get() const noexcept { return value_; }
    bool is_valid() const noexcept { return value_ != Traits::invalid(); }
    explicit operator bool() const noexcept { return is_valid(); }

    // Gives the handle up without closing it.
    pointer release() noexcept { return std::exchange(value_, Traits::invalid()); }

    // Closes what is held and takes value instead; false when closing failed.
    bool reset(pointer value = Traits::invalid()) noexcept {
        const pointer old = std::exchange(value_, value);
        return old == Traits::invalid() || Traits::close(old);
    }

    // For out parameters: closes what is held and hands out the empty slot.
    pointer* put() noexcept {
        reset();
        return &value_;
    }

private:
    pointer value_ = Traits::invalid();
};

// A kernel object closed with CloseHandle, and none given as Invalid.
template <HANDLE (*Invalid)()>
struct kernel_handle_traits {
    using type = HANDLE;
    static type invalid() noexcept { return Invalid(); }
    static bool close(type h) noexcept { return CloseHandle(h) != FALSE; }
};

inline HANDLE null_handle() noexcept { return nullptr; }
inline HANDLE invalid_handle_value() noexcept { return INVALID_HANDLE_VALUE; }

struct find_handle_traits {
    using type = HANDLE;
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool close(type h) noexcept { return FindClose(h) != FALSE; }
};

struct descriptor_traits {
    using type = int;
    static type invalid() noexcept { return -1; }
    static bool close(type fd) noexcept { return _close(fd) == 0; }
};

struct registry_key_traits {
    using type = HKEY;
    static type invalid() noexcept { return nullptr; }
    static bool close(type key) noexcept { return RegCloseKey(key) == ERROR_SUCCESS; }
};

struct module_traits {
    using type = HMODULE;
    static type invalid() noexcept { return nullptr; }
    static bool close(type module) noexcept { return FreeLibrary(module) != FALSE; }
};

template <class T>
struct cotaskmem_traits {
    using type = T*;
    static type invalid() noexcept { return nullptr; }
    static bool close(type block) noexcept {
        CoTaskMemFree(block);
        return true;
    }
};

// What CreateFileW opens; none is INVALID_HANDLE_VALUE.
using unique_file = unique_any<kernel_handle_traits<invalid_handle_value>>;
// Events, mutexes and threads; none is null.
using unique_handle = unique_any<kernel_handle_traits<null_handle>>;
using unique_event = unique_handle;
using unique_mutex = unique_handle;
// What FindFirstFileW opens.
using unique_find = unique_any<find_handle_traits>;
// A run-time library file descriptor (_wopen); none is -1.
using unique_fd = unique_any<descriptor_traits>;
using unique_hkey = unique_any<registry_key_traits>;
// A library loaded with LoadLibraryW.
using unique_module = unique_any<module_traits>;
// A block from CoTaskMemAlloc, such as a text a COM method hands out.
template <class T>
using unique_cotaskmem_ptr = unique_any<cotaskmem_traits<T>>;

}  // namespace com
