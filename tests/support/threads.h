/* SPDX-License-Identifier: MIT */
// Runs a function on several threads at once, through the platform's own
// threads: the win32 thread model of the Windows toolchain has no
// std::thread.
#ifndef VIQ_TESTS_THREADS_H
#define VIQ_TESTS_THREADS_H

#include <atomic>
#include <functional>
#include <system_error>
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

struct Shared {
    const std::function<void(int)> *work;
    int count;
    std::atomic<int> ready{0};
    // Set when a thread could not be started: `ready` can then never reach
    // `count`, and the threads that did start must give up waiting.
    std::atomic<bool> abandoned{false};
};

struct ThreadStart {
    Shared *shared;
    int index;
};

inline void run_thread(ThreadStart &start)
{
    Shared &shared = *start.shared;
    // Every thread waits for all the others, so that the calls overlap.
    shared.ready.fetch_add(1);
    while (shared.ready.load() < shared.count) {
        if (shared.abandoned.load())
            return;
#if defined(_WIN32)
        SwitchToThread();
#else
        std::this_thread::yield();
#endif
    }
    (*shared.work)(start.index);
}

#if defined(_WIN32)
inline DWORD WINAPI thread_main(LPVOID start)
{
    run_thread(*static_cast<ThreadStart *>(start));
    return 0;
}
#endif

// run_on_threads, with the thread of index `unstartable` (if any) treated as
// one the platform refused to start, so that a test can take the failure path.
[[nodiscard]] inline bool run_on_threads(int count, const std::function<void(int)> &work,
                                         int unstartable)
{
    // WaitForMultipleObjects waits for at most 64 handles.
    if (count < 1 || count > 64)
        return false;
    Shared shared;
    shared.work = &work;
    shared.count = count;
    std::vector<ThreadStart> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back(ThreadStart{&shared, i});
    bool started = true;
#if defined(_WIN32)
    std::vector<HANDLE> handles;
    handles.reserve(starts.size());
    for (auto &start : starts) {
        HANDLE handle = start.index == unstartable
                            ? nullptr
                            : CreateThread(nullptr, 0, detail::thread_main, &start, 0, nullptr);
        if (handle == nullptr) {
            started = false;
            break;
        }
        handles.push_back(handle);
    }
    if (!started)
        shared.abandoned.store(true);
    // Whatever happened, no thread may outlive `shared` and `starts`.
    if (!handles.empty())
        WaitForMultipleObjects(DWORD(handles.size()), handles.data(), TRUE, INFINITE);
    for (HANDLE handle : handles)
        CloseHandle(handle);
#else
    std::vector<std::thread> threads;
    threads.reserve(starts.size());
    for (auto &start : starts) {
        if (start.index == unstartable) {
            started = false;
            break;
        }
        try {
            threads.emplace_back([&start] { detail::run_thread(start); });
        } catch (const std::system_error &) {
            started = false;
            break;
        }
    }
    if (!started)
        shared.abandoned.store(true);
    // Whatever happened, no thread may outlive `shared` and `starts`.
    for (auto &thread : threads)
        thread.join();
#endif
    return started;
}

} // namespace detail

// Calls `work(i)` for i from 0 to count - 1 (1 to 64 threads), each on a
// thread of its own, released together once all of them have started, and
// waits for all of them. Returns false, having called `work` on no thread,
// when `count` is out of range or a thread could not be started: the threads
// that did start are released and waited for rather than left spinning.
[[nodiscard]] inline bool run_on_threads(int count, const std::function<void(int)> &work)
{
    return detail::run_on_threads(count, work, -1);
}

} // namespace viq::test

#endif
