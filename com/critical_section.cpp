/*
 * Initialises critical sections, deletes only those that came up, and counts failures across the
 * module.
 */
#include "critical_section.h"

namespace com {
namespace {
// Zero before any dynamic initialiser runs, so static constructors can count here.
volatile LONG creation_failures = 0;
}

critical_section::critical_section() {
    created_ = InitializeCriticalSectionAndSpinCount(&cs_, 0) != FALSE;
    if (!created_) InterlockedIncrement(&creation_failures);
}

critical_section::~critical_section() {
    if (created_) DeleteCriticalSection(&cs_);
}

bool critical_section::any_creation_failed() { return creation_failures != 0; }

}  // namespace com
