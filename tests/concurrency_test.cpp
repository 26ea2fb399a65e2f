// SPDX-License-Identifier: MIT
// Builders and parsers on many threads at once, each thread with its own
// buffers and packages, through the shipped libraries and the real
// companion. Run under ThreadSanitizer (the `tsan` preset) it shows that
// the calls share no state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "threads.h"
#include <viq/viqlib.h>

namespace viq::test
{
namespace
{

constexpr int thread_count = 16;
constexpr int rounds = 400;

// One thread's work: build a message of its own, parse it back, check and
// release everything. Returns the number of rounds that went wrong.
int build_and_parse(int thread)
{
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string first = "thread " + std::to_string(thread);
        const std::string second = "round-" + std::to_string(round);
        std::string payload(std::size_t(round % 97), char('a' + thread));
        payload.append("\n\0", 2); // line feeds and NULs stay in the payload
        viqc_package sent{payload.data(), 0, uint32_t(payload.size())};
        unsigned char *message = nullptr;
        uint32_t length = 0;
        if (net_create_authmsg(first.c_str(), second.c_str(), &sent, &message, &length) != 0) {
            ++wrong;
            continue;
        }
        char *got_second = nullptr, *got_first = nullptr;
        viqc_package received{nullptr, 0, 0};
        const uint32_t result =
            net_parse_authmsg(message, int32_t(length), &got_second, &received, &got_first);
        if (result != 0 || got_first == nullptr || first != got_first || got_second == nullptr ||
            second != got_second || received.size != payload.size() ||
            std::memcmp(received.contents, payload.data(), payload.size()) != 0)
            ++wrong;
        viqc_rtfree(got_first);
        viqc_rtfree(got_second);
        viqc_release_package(&received);
        viqc_rtfree(message);
    }
    return wrong;
}

TEST(Concurrency, BuildersAndParsersOnManyThreads)
{
    std::vector<int> wrong(thread_count, 0);
    ASSERT_TRUE(run_on_threads(thread_count,
                               [&wrong](int t) { wrong[std::size_t(t)] = build_and_parse(t); }));
    for (int t = 0; t < thread_count; ++t)
        EXPECT_EQ(wrong[std::size_t(t)], 0) << "thread " << t;
}

// Parsers alone, all threads on copies of the same received bytes: each
// edits only its own copy.
TEST(Concurrency, ParsersOfOneMessageOnManyThreads)
{
    const std::string received = "  VIQ first field second\r\n\x01\x02\n\x03";
    std::atomic<int> wrong{0};
    ASSERT_TRUE(run_on_threads(thread_count, [&](int) {
        for (int round = 0; round < rounds; ++round) {
            std::vector<unsigned char> copy(received.begin(), received.end());
            char *second = nullptr, *first = nullptr;
            viqc_package package{nullptr, 0, 0};
            const uint32_t result =
                net_parse_authmsg(copy.data(), int32_t(copy.size()), &second, &package, &first);
            if (result != 0 || std::strcmp(first, "first field") != 0 ||
                std::strcmp(second, "second") != 0 || package.size != 4)
                ++wrong;
            viqc_rtfree(first);
            viqc_rtfree(second);
            viqc_release_package(&package);
        }
    }));
    EXPECT_EQ(wrong.load(), 0);
}

// The helper itself: a thread that cannot be started must not leave the
// others spinning until the test times out, nor let them run on after the
// helper's state is gone.
TEST(Concurrency, ThreadThatCannotStartReleasesTheOthers)
{
    for (int unstartable : {0, thread_count / 2, thread_count - 1}) {
        SCOPED_TRACE("thread " + std::to_string(unstartable) + " cannot start");
        std::atomic<int> ran{0};
        EXPECT_FALSE(detail::run_on_threads(
            thread_count, [&ran](int) { ++ran; }, unstartable));
        EXPECT_EQ(ran.load(), 0) << "no thread may run the work without all the others";
    }
    for (int count : {0, 65}) {
        std::atomic<int> ran{0};
        EXPECT_FALSE(run_on_threads(count, [&ran](int) { ++ran; })) << count;
        EXPECT_EQ(ran.load(), 0) << count;
    }
}

} // namespace
} // namespace viq::test
