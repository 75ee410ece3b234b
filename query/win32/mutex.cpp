#include "mutex.h"

namespace zq::win32::multithread {

mutex::mutex() : handle_(CreateMutexW(nullptr, FALSE, nullptr)) {}

mutex::~mutex() {
    if (handle_) CloseHandle(handle_);
}

void mutex::lock() { WaitForSingleObject(handle_, INFINITE); }

void mutex::unlock() { ReleaseMutex(handle_); }

}  // namespace zq::win32::multithread
