// The parser against a recording companion: fields, payload, out-parameters
// and the exact companion calls, for each case of the table, and every
// allocation failure of each successful case. Lengths of 0 or less, or
// shorter than the buffer, are in bounds_test.cpp, against guard pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "outputs.h"
#include "parse_cases.h"
#include "recording_companion.h"
#include "viqlib.h"

namespace viq::test
{
namespace
{

using namespace std::string_literals;

struct Parsed {
    uint32_t result;
    ParseOutputs out;
    std::vector<unsigned char> buffer; // the caller's buffer after the call
};

// The message sits in a buffer of exactly its length, so a sanitizer
// catches any read past it.
Parsed parse(const std::string &message)
{
    Parsed parsed{};
    parsed.buffer.assign(message.begin(), message.end());
    parsed.result =
        net_parse_authmsg(parsed.buffer.data(), static_cast<int32_t>(parsed.buffer.size()),
                          &parsed.out.second, &parsed.out.package, &parsed.out.first);
    return parsed;
}

// The companion calls the parser must make for a case that succeeds:
// kind and size, in order.
KindsAndSizes expected_calls(const ParseCase &c)
{
    KindsAndSizes calls;
    calls.emplace_back(CompanionCall::trim, 0);
    if (c.second)
        calls.emplace_back(CompanionCall::rtalloc, uint32_t(c.second->size() + 1));
    calls.emplace_back(CompanionCall::trim, 0);
    calls.emplace_back(CompanionCall::rtalloc, uint32_t(c.first->size() + 1));
    if (!c.payload.empty()) {
        calls.emplace_back(CompanionCall::rtalloc, uint32_t(c.payload.size()));
        calls.emplace_back(CompanionCall::setup, uint32_t(c.payload.size()));
    }
    return calls;
}

// The bytes behind the original message's first line feed, as `buffer` now
// holds them.
std::string payload_part(const std::vector<unsigned char> &buffer, const std::string &message)
{
    const auto lf = message.find('\n');
    if (lf == std::string::npos)
        return std::string();
    return std::string(buffer.begin() + std::ptrdiff_t(lf) + 1, buffer.end());
}

// Where the first field starts: offset 4 of the header as the companion
// trimmed it, or the header's end when it is shorter.
std::size_t first_field_at(const std::string &header, Trim trim)
{
    return std::min<std::size_t>(trimmed(header, trim).size(), 4);
}

class ParseTable : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseTable, DeliversFieldsPayloadAndCalls)
{
    const ParseCase &c = GetParam();
    RecordingCompanion companion(c.trim);
    Parsed p = parse(c.message);

    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(text_of(p.out.second), c.second);
    EXPECT_EQ(text_of(p.out.first), c.first);
    if (c.payload.empty()) {
        EXPECT_TRUE(p.out.package_untouched());
    } else {
        EXPECT_EQ(bytes_of(p.out.package), c.payload);
        EXPECT_EQ(p.out.package.mode, VIQC_MODE_OWNED);
    }

    // The payload bytes of the caller's buffer are never changed.
    EXPECT_EQ(payload_part(p.buffer, c.message), c.payload);

    if (c.result == NET_ERR_NOLINE) {
        EXPECT_EQ(std::string(p.buffer.begin(), p.buffer.end()), c.message)
            << "the buffer must stay untouched";
        EXPECT_TRUE(companion.calls().empty()) << describe(companion.calls());
        return;
    }
    const auto &calls = companion.calls();
    ASSERT_EQ(kinds_and_sizes(calls), expected_calls(c)) << describe(calls);
    EXPECT_EQ(calls.front().address, p.buffer.data()) << "the header is trimmed in place";
    const CompanionCall &first_trim = calls[c.second ? 2 : 1];
    EXPECT_EQ(first_trim.address, p.buffer.data() + first_field_at(calls.front().text, c.trim))
        << "the first field is trimmed in place, from its offset";
    if (!c.payload.empty()) {
        const CompanionCall &setup = calls.back();
        EXPECT_EQ(setup.package, &p.out.package);
        EXPECT_EQ(setup.address, calls[calls.size() - 2].address);
        EXPECT_EQ(setup.mode, 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, ParseTable, ::testing::ValuesIn(parse_cases()),
                         case_name<ParseCase>);

// Each allocation of a successful parse fails in turn: what was stored before
// stays, the failed output holds NULL, later outputs are untouched, and the
// companion is called no further.
class ParseAllocationFailure : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseAllocationFailure, LeavesDocumentedState)
{
    const ParseCase &c = GetParam();

    // The outputs in the order in which they are allocated.
    enum Output { second, first, payload };
    std::vector<Output> order;
    if (c.second)
        order.push_back(second);
    order.push_back(first);
    if (!c.payload.empty())
        order.push_back(payload);

    for (std::size_t failing = 0; failing < order.size(); ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing + 1) + " fails");
        RecordingCompanion companion(c.trim);
        companion.fail_allocation(int(failing) + 1);
        Parsed p = parse(c.message);
        EXPECT_EQ(p.result, NET_ERR_NOMEM);

        for (std::size_t i = 0; i < order.size(); ++i) {
            const bool stored = i < failing, failed = i == failing;
            switch (order[i]) {
            case second:
                if (failed)
                    EXPECT_EQ(p.out.second, nullptr);
                else
                    EXPECT_EQ(text_of(p.out.second), stored ? c.second : std::nullopt);
                break;
            case first:
                if (failed)
                    EXPECT_EQ(p.out.first, nullptr);
                else
                    EXPECT_EQ(text_of(p.out.first), stored ? c.first : std::nullopt);
                break;
            case payload:
                if (failed) {
                    // Only `contents` is written before the check; no set-up follows.
                    EXPECT_EQ(p.out.package.contents, nullptr);
                    EXPECT_EQ(p.out.package.mode, unset_mode);
                    EXPECT_EQ(p.out.package.size, unset_size);
                } else {
                    EXPECT_TRUE(p.out.package_untouched());
                }
                break;
            }
        }
        auto expected = expected_calls(c);
        std::size_t allocations = 0, keep = 0;
        while (allocations <= failing) {
            if (expected[keep++].first == CompanionCall::rtalloc)
                ++allocations;
        }
        expected.resize(keep);
        EXPECT_EQ(kinds_and_sizes(companion.calls()), expected) << describe(companion.calls());
        EXPECT_EQ(payload_part(p.buffer, c.message), c.payload);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, ParseAllocationFailure, ::testing::ValuesIn(successful_cases()),
                         case_name<ParseCase>);

TEST(Parse, WritesOnlyContentsOfThePackageItself)
{
    // Size and mode reach the package through the companion alone.
    RecordingCompanion companion;
    companion.setup_records_only();
    Parsed p = parse("VIQ alpha beta\n\x01\x02\x03");
    ASSERT_EQ(p.result, 0u);
    ASSERT_EQ(companion.calls().back().kind, CompanionCall::setup);
    EXPECT_EQ(p.out.package.contents, companion.calls().back().address);
    EXPECT_EQ(p.out.package.size, unset_size);
    EXPECT_EQ(p.out.package.mode, unset_mode);
}

} // namespace
} // namespace viq::test
