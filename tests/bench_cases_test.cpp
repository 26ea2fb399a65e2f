// SPDX-License-Identifier: MIT
// The benchmark's cases (bench/cases.h, a header of its own that needs no
// Google Benchmark) against the test companion: on exactly the messages
// that the benchmark times, the codec and the benchmark's floor
// (bench/floor.cpp) each write and read what the rules say
// (support/model.h) and make the required allocations and no other, of
// exactly the required sizes. A floor that did less or other work than the
// codec would make the benchmark's ratios meaningless. Behaviour only:
// nothing here is timed.
//
// The tables of build_test.cpp and parse_test.cpp pin the calls for the
// 18-byte alpha/beta message and the builder's 2047-byte header; what they
// leave out are the sizes that only the benchmark uses: payloads of 64 KiB
// and 1 MiB, the parser's 2047-byte header, the long headers and the
// messages without a line feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cases.h"
#include "floor.h"
#include "guarded_buffer.h"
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

using CreateFn = uint32_t (*)(const char *, const char *, const viqc_package *, unsigned char **,
                              uint32_t *);
using ParseFn = uint32_t (*)(unsigned char *, int32_t, char **, viqc_package *, char **);

// The floor trims with a function of its own, not through the companion.
const struct Implementation {
    const char *name;
    CreateFn create;
    ParseFn parse;
    bool trims_through_companion;
} implementations[] = {
    {"codec", net_create_authmsg, net_parse_authmsg, true},
    {"floor", bench::floor_create_authmsg, bench::floor_parse_authmsg, false},
};

KindsAndSizes without_trims(KindsAndSizes calls)
{
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const auto &call) { return call.first == CompanionCall::trim; }),
                calls.end());
    return calls;
}

TEST(BenchCases, BuilderMakesOneExactAllocation)
{
    for (const bench::BuildCase &c : bench::build_cases()) {
        const std::string payload(c.payload.begin(), c.payload.end());
        const auto expected = built_message(c.first, c.second, payload);
        ASSERT_TRUE(expected.has_value()) << c.name;
        EXPECT_EQ(expected->size(), NET_AUTHMSG_HEADER_OVERHEAD + c.first.size() + c.second.size() +
                                        c.payload.size());
        for (const Implementation &impl : implementations) {
            SCOPED_TRACE(c.name + " " + impl.name);
            TestCompanion companion;
            viqc_package package{const_cast<unsigned char *>(c.payload.data()), 0,
                                 uint32_t(c.payload.size())};
            unsigned char *message = nullptr;
            uint32_t length = 0;
            ASSERT_EQ(impl.create(c.first.c_str(), c.second.c_str(),
                                  c.has_package ? &package : nullptr, &message, &length),
                      0u);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(message), length), *expected);
            EXPECT_EQ(kinds_and_sizes(companion.calls()),
                      (KindsAndSizes{{CompanionCall::rtalloc, uint32_t(expected->size())}}))
                << describe(companion.calls());
        }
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
        ASSERT_EQ(expected_parses().count(c.name), 1u) << c.name << ": a case without expectations";
        const Expected &e = expected_parses().at(c.name);
        const Reading rule = read_message(std::string(c.message.begin(), c.message.end()));
        EXPECT_EQ(rule.has_line, e.result == 0) << c.name;
        if (e.result == 0) {
            EXPECT_EQ(rule.second.value_or("").size(), e.second) << c.name;
            EXPECT_EQ(rule.first.size(), e.first) << c.name;
            EXPECT_EQ(rule.payload.size(), e.payload) << c.name;
        }
        for (const Implementation &impl : implementations) {
            SCOPED_TRACE(c.name + " " + impl.name);
            TestCompanion companion;
            std::vector<unsigned char> buffer = c.message; // exactly its length
            ParseOutputs out;
            const uint32_t result = impl.parse(buffer.data(), int32_t(buffer.size()), &out.second,
                                               &out.package, &out.first);
            ASSERT_EQ(result, e.result);

            KindsAndSizes calls;
            if (e.result == 0) {
                calls = parse_calls(rule);
                if (!impl.trims_through_companion)
                    calls = without_trims(calls);
                EXPECT_EQ(text_of(out.second), rule.second);
                EXPECT_EQ(text_of(out.first), rule.first);
                if (e.payload != 0) {
                    EXPECT_EQ(bytes_of(out.package), rule.payload);
                }
            }
            EXPECT_EQ(kinds_and_sizes(companion.calls()), calls)
                << describe(companion.calls()).substr(0, 2000);
        }
    }
}

// The trims that the benchmark times, and short texts besides, since none
// of the benchmark's fields takes every path of a trim: the floor's trim and
// the companion's each leave what the rule leaves, and neither stores into
// a text that it leaves as it is (on read-only pages a store faults), or
// the floor would do work that the codec is spared, or the other way round.
TEST(BenchCases, TrimsFollowTheRule)
{
    std::vector<bench::TrimCase> texts = bench::trim_cases();
    for (const char *text : {"", " ", "   ", "\t\n\v\f\r", "\t\n\v\f\r x \r\n", "a b", "\xa0x\x85",
                             "\x08x\x0e", "         nine spaces", " \t \t \t \t \t \t x", "x  "}) {
        texts.push_back({'"' + std::string(text) + '"',
                         std::vector<unsigned char>(text, text + std::strlen(text) + 1)});
    }
    const struct {
        const char *name;
        void (*trim)(char *);
    } trims[] = {{"codec", viqc_trim_string}, {"floor", bench::floor_trim_string}};
    for (const bench::TrimCase &c : texts) {
        const std::string rule = trimmed(reinterpret_cast<const char *>(c.text.data()), Trim::real);
        for (const auto &t : trims) {
            TestCompanion companion;
            std::vector<unsigned char> buffer = c.text;
            t.trim(reinterpret_cast<char *>(buffer.data()));
            EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer.data())), rule)
                << c.name.substr(0, 40) << " " << t.name;
            if (rule.size() + 1 == c.text.size()) {
                GuardedBuffer read_only(std::string(c.text.begin(), c.text.end()),
                                        GuardedBuffer::end_at_guard);
                read_only.make_read_only();
                t.trim(reinterpret_cast<char *>(read_only.data()));
            }
        }
    }
}

} // namespace
} // namespace viq::test
