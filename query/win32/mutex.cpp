#include "mutex.h"

namespace zq::win32::multithread {

mutex::mutex() : handle_(CreateMutexW(nullptr, FALSE, nullptr)) {}

mutex::~mutex() = default;  // the handle closes with its owner

void mutex::lock() { WaitForSingleObject(handle_.get(), INFINITE); }

void mutex::unlock() { ReleaseMutex(handle_.get()); }

}  // namespace zq::win32::multithread
