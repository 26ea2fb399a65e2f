// SPDX-License-Identifier: MIT
// The Win32 body of the Notification that gtest/internal/custom/gtest-port.h
// declares: a manual-reset event, which stays set once Notify() has run.
#include <windows.h>

#include "gtest/gtest.h"

namespace testing
{
namespace internal
{

Notification::Notification() : event_(::CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    GTEST_CHECK_(event_ != nullptr) << "CreateEventA failed: " << ::GetLastError();
}

Notification::~Notification()
{
    ::CloseHandle(event_);
}

void Notification::Notify()
{
    ::SetEvent(event_);
}

void Notification::WaitForNotification()
{
    ::WaitForSingleObject(event_, INFINITE);
}

} // namespace internal
} // namespace testing
