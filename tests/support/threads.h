// Runs a function on several threads at once, through the platform's own
// threads: the win32 thread model of the Windows toolchain has no
// std::thread.
#ifndef VIQ_TESTS_THREADS_H
#define VIQ_TESTS_THREADS_H

#include <atomic>
#include <functional>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

namespace viq::test
{
namespace detail
{

struct ThreadStart {
    const std::function<void(int)> *work;
    std::atomic<int> *ready;
    int count;
    int index;
};

inline void run_thread(ThreadStart &start)
{
    // Every thread waits for all the others, so that the calls overlap.
    start.ready->fetch_add(1);
    while (start.ready->load() < start.count) {
#if defined(_WIN32)
        SwitchToThread();
#else
        std::this_thread::yield();
#endif
    }
    (*start.work)(start.index);
}

#if defined(_WIN32)
inline DWORD WINAPI thread_main(LPVOID start)
{
    run_thread(*static_cast<ThreadStart *>(start));
    return 0;
}
#endif

} // namespace detail

// Calls `work(i)` for i from 0 to count - 1 (at most 64), each on a thread of
// its own, released together once all of them have started, and waits for
// all of them.
inline void run_on_threads(int count, const std::function<void(int)> &work)
{
    std::atomic<int> ready{0};
    std::vector<detail::ThreadStart> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back(detail::ThreadStart{&work, &ready, count, i});
#if defined(_WIN32)
    std::vector<HANDLE> handles;
    for (auto &start : starts)
        handles.push_back(CreateThread(nullptr, 0, detail::thread_main, &start, 0, nullptr));
    WaitForMultipleObjects(DWORD(handles.size()), handles.data(), TRUE, INFINITE);
    for (HANDLE handle : handles)
        CloseHandle(handle);
#else
    std::vector<std::thread> threads;
    for (auto &start : starts)
        threads.emplace_back([&start] { detail::run_thread(start); });
    for (auto &thread : threads)
        thread.join();
#endif
}

} // namespace viq::test

#endif
