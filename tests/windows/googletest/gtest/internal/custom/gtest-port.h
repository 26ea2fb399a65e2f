/* SPDX-License-Identifier: MIT */
// GoogleTest's injection point for a platform's own configuration (see
// custom/README.md in its sources), used by the mingw-w64 cross-build.
//
// GoogleTest 1.12 builds its Notification on std::mutex and
// std::condition_variable, which GCC's win32 thread model lacks before
// GCC 13. This one waits on a Win32 event instead; windows_notification.cpp
// holds its body, so that this header brings no <windows.h> into the tests.
#ifndef VIQ_TESTS_WINDOWS_GTEST_CUSTOM_PORT_H
#define VIQ_TESTS_WINDOWS_GTEST_CUSTOM_PORT_H

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing
{
namespace internal
{

// Lets a controller thread hold back the threads it starts until it calls
// Notify(); as GoogleTest's own, for GoogleTest's use only.
class Notification
{
  public:
    Notification();
    ~Notification();
    Notification(const Notification &) = delete;
    Notification &operator=(const Notification &) = delete;

    void Notify();
    void WaitForNotification();

  private:
    void *event_;
};

} // namespace internal
} // namespace testing

#endif
