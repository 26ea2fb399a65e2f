// SPDX-License-Identifier: MIT
// The benchmark's cases (bench/cases.h, a header of its own that needs no
// Google Benchmark) against the test companion: on exactly the messages
// that the benchmark times, the codec writes and reads what the rules say
// (support/model.h) and makes the required allocations and no other, of
// exactly the required sizes. Behaviour only: nothing here is timed. That
// the benchmark's floor agrees with the codec is checked by the benchmark
// itself (viq_bench --viq_check).
//
// The tables of build_test.cpp and parse_test.cpp pin the calls for the
// 18-byte alpha/beta message and the builder's 2047-byte header; what they
// leave out are the sizes that only the benchmark uses: payloads of 64 KiB
// and 1 MiB, the parser's 2047-byte header, the long headers and the
// messages without a line feed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cases.h"
#include "model.h"
#include "outputs.h"
#include "test_companion.h"
#include <viq/viqlib.h>

namespace viq::test
{
namespace
{

using viq::bench::KiB;
using viq::bench::MiB;

TEST(BenchCases, BuilderMakesOneExactAllocation)
{
    for (const bench::BuildCase &c : bench::build_cases()) {
        SCOPED_TRACE(c.name);
        const std::string payload(c.payload.begin(), c.payload.end());
        const auto expected = built_message(c.first, c.second, payload);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(expected->size(), NET_AUTHMSG_HEADER_OVERHEAD + c.first.size() + c.second.size() +
                                        c.payload.size());

        TestCompanion companion;
        viqc_package package{const_cast<unsigned char *>(c.payload.data()), 0,
                             uint32_t(c.payload.size())};
        unsigned char *message = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(net_create_authmsg(c.first.c_str(), c.second.c_str(),
                                     c.has_package ? &package : nullptr, &message, &length),
                  0u);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(message), length), *expected);
        EXPECT_EQ(kinds_and_sizes(companion.calls()),
                  (KindsAndSizes{{CompanionCall::rtalloc, uint32_t(expected->size())}}))
            << describe(companion.calls());
    }
}

struct Expected {
    uint32_t result;
    std::size_t second, first, payload; // lengths; second 0: no second field
};

// What each benchmark message holds, worked out from how bench/cases.h makes it.
const std::map<std::string, Expected> &expected_parses()
{
    // long_header(n): "VIQ " + n/2 spaces + letters and spaces + " second\n".
    auto long_first = [](std::size_t n) { return n - 4 - n / 2 - 8; };
    static const std::map<std::string, Expected> expected = {
        {"parse/alpha_beta", {0, 4, 5, 3}},
        {"parse/payload_64KiB", {0, 4, 5, 64 * KiB}},
        {"parse/payload_1MiB", {0, 4, 5, 1 * MiB}},
        {"parse/header_2047", {0, 1041, 1000, 0}},
        {"parse/long_header_64KiB", {0, 6, long_first(64 * KiB), 0}},
        {"parse/long_header_1MiB", {0, 6, long_first(1 * MiB), 0}},
        {"parse/no_lf_64KiB", {NET_ERR_NOLINE, 0, 0, 0}},
        {"parse/no_lf_1MiB", {NET_ERR_NOLINE, 0, 0, 0}},
    };
    return expected;
}

TEST(BenchCases, ParserMakesOnlyTheRequiredAllocations)
{
    for (const bench::ParseCase &c : bench::parse_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(expected_parses().count(c.name), 1u) << "a case without expectations";
        const Expected &e = expected_parses().at(c.name);
        const Reading rule = read_message(std::string(c.message.begin(), c.message.end()));

        TestCompanion companion;
        std::vector<unsigned char> buffer = c.message; // exactly its length
        ParseOutputs out;
        const uint32_t result = net_parse_authmsg(buffer.data(), int32_t(buffer.size()),
                                                  &out.second, &out.package, &out.first);
        ASSERT_EQ(result, e.result);
        EXPECT_EQ(rule.has_line, e.result == 0);

        KindsAndSizes calls;
        if (e.result == 0) {
            calls = parse_calls(rule);
            EXPECT_EQ(text_of(out.second), rule.second);
            EXPECT_EQ(text_of(out.first), rule.first);
            EXPECT_EQ(rule.second.value_or("").size(), e.second);
            EXPECT_EQ(rule.first.size(), e.first);
            EXPECT_EQ(rule.payload.size(), e.payload);
            if (e.payload != 0) {
                EXPECT_EQ(bytes_of(out.package), rule.payload);
            }
        }
        EXPECT_EQ(kinds_and_sizes(companion.calls()), calls)
            << describe(companion.calls()).substr(0, 2000);
    }
}

} // namespace
} // namespace viq::test
