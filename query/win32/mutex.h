// An unnamed Win32 mutex and the scoped guard every locked region uses.
#pragma once
#include <windows.h>
#include "com/unique_handle.h"

namespace zq::win32::multithread {

class mutex {
public:
    mutex();  // unowned
    virtual ~mutex();
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;

    void lock();  // waits with no time limit
    void unlock();

private:
    com::unique_mutex handle_;
};

// Holds the mutex from construction to destruction, on every way out.
class scoped_lock {
public:
    explicit scoped_lock(mutex& m) : m_(m) { m_.lock(); }
    ~scoped_lock() { m_.unlock(); }
    scoped_lock(const scoped_lock&) = delete;
    scoped_lock& operator=(const scoped_lock&) = delete;

private:
    mutex& m_;
};

}  // namespace zq::win32::multithread
