// SPDX-License-Identifier: MIT
// The parser, one pass over its table (support/parse_cases.cpp). Each row
// runs with its message against a guard page on either side in turn
// (support/guarded_buffer.h), so that a read past the last byte or before
// the first faults at once, and canaries show a write outside it; and with
// each of its allocations refused in turn. Every run checks the result, the
// out-parameters, the caller's buffer, the exact companion calls and what is
// left allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "last_separator.h"
#include "model.h"
#include "outputs.h"
#include "parse_cases.h"
#include "test_companion.h"
#include <viq/viqlib.h>

namespace viq::test
{
namespace
{

using namespace std::string_literals;

constexpr GuardedBuffer::Placement placements[] = {GuardedBuffer::end_at_guard,
                                                   GuardedBuffer::start_at_guard};

// What the row says a successful parse delivers.
Reading reading_of(const ParseCase &c)
{
    Reading reading;
    reading.has_line = true;
    reading.second = c.second;
    reading.first = c.first.value_or("");
    reading.payload = c.payload;
    return reading;
}

// Parses a copy of `message`, in a buffer of exactly its length.
uint32_t parse_copy(const std::string &message, ParseOutputs &out)
{
    std::vector<unsigned char> buffer(message.begin(), message.end());
    return net_parse_authmsg(buffer.data(), int32_t(buffer.size()), &out.second, &out.package,
                             &out.first);
}

// The calls of a successful parse of the row up to and including the
// `failing`th allocation, which stops the parser.
KindsAndSizes calls_until(const ParseCase &c, int failing)
{
    KindsAndSizes calls = parse_calls(reading_of(c));
    int allocations = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].first == CompanionCall::rtalloc && ++allocations == failing) {
            calls.resize(i + 1);
            break;
        }
    }
    return calls;
}

// A delivered text: a live block of exactly the text and its NUL.
void expect_text(const TestCompanion &companion, const char *out,
                 const std::optional<std::string> &expected)
{
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(text_of(out), expected);
    if (out != nullptr && out != unset_text) {
        EXPECT_EQ(companion.block_size(out), int64_t(expected->size() + 1));
    }
}

class ParseTable : public ::testing::TestWithParam<ParseCase>
{
};

// The row agrees with the rules of the message as the model states them, so
// that the fuzz targets, which check against the model, check what the
// table does.
TEST_P(ParseTable, RowFollowsTheModel)
{
    const ParseCase &c = GetParam();
    const Reading reading = read_message(c.message, c.trim);
    EXPECT_EQ(reading.has_line, c.result == 0);
    if (c.result != 0)
        return;
    EXPECT_EQ(reading.second, c.second);
    EXPECT_EQ(reading.first, c.first);
    EXPECT_EQ(reading.payload, c.payload);
}

TEST_P(ParseTable, EachRunAgainstGuardPagesAndEachAllocationRefused)
{
    const ParseCase &c = GetParam();
    const std::vector<Output> order =
        c.result == 0 ? outputs_in_order(reading_of(c)) : std::vector<Output>{};
    const std::size_t header = header_part(c.message);

    // failing 0: nothing is refused; n: the nth allocation is.
    for (int failing = 0; failing <= int(order.size()); ++failing) {
        for (auto placement : placements) {
            SCOPED_TRACE(std::string(placement_name(placement)) +
                         (failing == 0 ? std::string()
                                       : ", allocation " + std::to_string(failing) + " refused"));
            TestCompanion companion(c.trim);
            companion.fail_allocation(failing);
            GuardedBuffer buffer(c.message, placement);
            ParseOutputs out;
            const uint32_t result = net_parse_authmsg(buffer.data(), int32_t(buffer.size()),
                                                      &out.second, &out.package, &out.first);

            // Nothing outside the message is written, nor its payload part.
            EXPECT_TRUE(buffer.canaries_intact());
            EXPECT_EQ(buffer.bytes().substr(header), c.message.substr(header))
                << "only the header part is scratch";

            if (c.result == NET_ERR_NOLINE) {
                EXPECT_EQ(result, NET_ERR_NOLINE);
                EXPECT_EQ(buffer.bytes(), c.message) << "the buffer must stay untouched";
                EXPECT_EQ(out.second, unset_text);
                EXPECT_EQ(out.first, unset_text);
                EXPECT_TRUE(out.package_untouched());
                EXPECT_TRUE(companion.calls().empty()) << describe(companion.calls());
                continue;
            }

            EXPECT_EQ(result, failing == 0 ? c.result : NET_ERR_NOMEM);
            const auto &calls = companion.calls();
            ASSERT_EQ(kinds_and_sizes(calls), calls_until(c, failing)) << describe(calls);
            EXPECT_EQ(companion.allocations(), failing == 0 ? int(order.size()) : failing);

            // Stored before the refusal, NULL at it, untouched after it.
            std::size_t stored = 0;
            for (std::size_t i = 0; i < order.size(); ++i) {
                const bool is_stored = failing == 0 || int(i) + 1 < failing;
                const bool refused = int(i) + 1 == failing;
                stored += is_stored ? 1 : 0;
                switch (order[i]) {
                case Output::second:
                case Output::first: {
                    const bool is_second = order[i] == Output::second;
                    const char *text = is_second ? out.second : out.first;
                    if (is_stored)
                        expect_text(companion, text, is_second ? c.second : c.first);
                    else
                        EXPECT_EQ(text, refused ? nullptr : unset_text);
                    break;
                }
                case Output::payload:
                    if (is_stored) {
                        EXPECT_EQ(bytes_of(out.package), c.payload);
                        EXPECT_EQ(out.package.mode, VIQC_MODE_OWNED);
                        EXPECT_EQ(companion.block_size(out.package.contents),
                                  int64_t(c.payload.size()))
                            << "the package holds the payload's own block";
                    } else if (refused) {
                        // Only `contents` is written before the check; no set-up follows.
                        EXPECT_EQ(out.package.contents, nullptr);
                        EXPECT_EQ(out.package.mode, unset_mode);
                        EXPECT_EQ(out.package.size, unset_size);
                    } else {
                        EXPECT_TRUE(out.package_untouched());
                    }
                    break;
                }
            }
            if (c.payload.empty()) {
                EXPECT_TRUE(out.package_untouched());
            }
            if (!c.second) {
                EXPECT_EQ(out.second, unset_text) << "no separator, no second field";
            }

            // The texts are trimmed in place: the header from its start, the
            // first field from its offset in the trimmed header.
            EXPECT_EQ(calls.front().address, buffer.data());
            if (calls.size() > (c.second ? 2u : 1u)) {
                const CompanionCall &first_trim = calls[c.second ? 2 : 1];
                const std::size_t offset =
                    std::min<std::size_t>(trimmed(calls.front().text, c.trim).size(), 4);
                EXPECT_EQ(first_trim.address, buffer.data() + offset);
            }
            if (failing == 0 && !c.payload.empty()) {
                const CompanionCall &setup = calls.back();
                EXPECT_EQ(setup.package, &out.package);
                EXPECT_EQ(setup.address, calls[calls.size() - 2].address)
                    << "set up with the block just allocated";
                EXPECT_EQ(setup.mode, 2u);
                EXPECT_EQ(setup.text, c.payload) << "the payload is in place before the set-up";
            }

            // What is left allocated is exactly what was stored, and it all
            // goes back through the companion.
            EXPECT_EQ(companion.live_blocks(), stored);
            if (out.second != unset_text)
                viqc_rtfree(out.second);
            if (out.first != unset_text)
                viqc_rtfree(out.first);
            if (!out.package_untouched())
                viqc_release_package(&out.package);
            EXPECT_EQ(companion.live_blocks(), 0u);
        }
    }
}

// Every shorter prefix of every message, as a peer that sends it in pieces
// would leave it: each ends right at a guard page, and parses as far as it
// goes.
TEST_P(ParseTable, EveryShorterPrefixStaysWithinItsBytes)
{
    const ParseCase &c = GetParam();
    for (std::size_t length = 0; length < c.message.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        const std::string prefix = c.message.substr(0, length);
        TestCompanion companion(c.trim);
        GuardedBuffer buffer(prefix, GuardedBuffer::end_at_guard);
        ParseOutputs out;
        const uint32_t result = net_parse_authmsg(buffer.data(), int32_t(buffer.size()),
                                                  &out.second, &out.package, &out.first);
        const std::size_t header = header_part(prefix);
        EXPECT_EQ(result, header == 0 ? NET_ERR_NOLINE : 0u);
        EXPECT_TRUE(buffer.canaries_intact());
        EXPECT_EQ(buffer.bytes().substr(header), prefix.substr(header));
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, ParseTable, ::testing::ValuesIn(parse_cases()),
                         case_name<ParseCase>);

TEST(Parse, WritesOnlyContentsOfThePackageItself)
{
    // Size and mode reach the package through the companion alone.
    TestCompanion companion;
    companion.setup_records_only();
    ParseOutputs out;
    ASSERT_EQ(parse_copy("VIQ alpha beta\n\x01\x02\x03", out), 0u);
    ASSERT_EQ(companion.calls().back().kind, CompanionCall::setup);
    EXPECT_EQ(out.package.contents, companion.calls().back().address);
    EXPECT_EQ(out.package.size, unset_size);
    EXPECT_EQ(out.package.mode, unset_mode);
}

// The codec may not rely on the bytes behind a trimmed text's new end.
TEST(Parse, IgnoresWhatTrimmingLeavesBehindTheText)
{
    TestCompanion companion;
    companion.scribble_behind_trims();
    ParseOutputs out;
    ASSERT_EQ(parse_copy("  VIQ  alpha   beta  \nP", out), 0u);
    EXPECT_EQ(text_of(out.second), "beta");
    EXPECT_EQ(text_of(out.first), "alpha");
    EXPECT_EQ(bytes_of(out.package), "P");
}

// A line feed right behind the counted bytes is not part of the message,
// and a length of 0 or less counts no byte at all.
TEST(Parse, LengthShorterThanTheBufferIsRespected)
{
    std::vector<int32_t> lengths = {INT32_MIN, -16, -1};
    for (int32_t length = 0; length <= 14; ++length) // the line feed is byte 14
        lengths.push_back(length);
    for (auto placement : placements) {
        SCOPED_TRACE(placement_name(placement));
        TestCompanion companion;
        const std::string message = "VIQ alpha beta\nP";
        GuardedBuffer buffer(message, placement);
        for (int32_t length : lengths) {
            ParseOutputs out;
            EXPECT_EQ(
                net_parse_authmsg(buffer.data(), length, &out.second, &out.package, &out.first),
                NET_ERR_NOLINE)
                << length;
            EXPECT_EQ(out.second, unset_text);
            EXPECT_EQ(out.first, unset_text);
            EXPECT_TRUE(out.package_untouched());
        }
        EXPECT_EQ(buffer.bytes(), message);
        EXPECT_TRUE(buffer.canaries_intact());
        EXPECT_TRUE(companion.calls().empty());
    }
}

// Nothing may be read for a length of 0 or less: the bytes fault on any access.
TEST(Parse, EmptyOrNegativeLengthReadsNothing)
{
    TestCompanion companion;
    GuardedBuffer buffer = GuardedBuffer::inaccessible(16);
    for (int32_t length : {0, -1, -16, INT32_MIN}) {
        ParseOutputs out;
        EXPECT_EQ(net_parse_authmsg(buffer.data(), length, &out.second, &out.package, &out.first),
                  NET_ERR_NOLINE)
            << length;
        EXPECT_EQ(out.second, unset_text);
        EXPECT_EQ(out.first, unset_text);
        EXPECT_TRUE(out.package_untouched());
    }
    EXPECT_TRUE(companion.calls().empty());
}

// The separator search's byte loop, which Windows builds use in place of
// memrchr, on every header of the table and on random ones, each against a
// guard page on either side, agrees with the model's split rule (the last
// space, position 0 never counting).
TEST(LastSeparator, ByteLoopAndLibrarySearchFollowTheRule)
{
    std::vector<std::string> headers = {"", " ", "  ", "a ", " a", "a b", "V Qabcd", " XYZWabc"};
    for (const ParseCase &c : parse_cases()) {
        const std::size_t part = header_part(c.message);
        if (part != 0)
            headers.push_back(trimmed(c.message.substr(0, part - 1), c.trim));
    }
    std::mt19937 random(20261222);
    for (int i = 0; i < 500; ++i) {
        std::string header(random() % 40, 'x');
        for (char &ch : header)
            ch = random() % 4 == 0 ? ' ' : char('a' + random() % 26);
        headers.push_back(header);
    }
    for (const std::string &header : headers) {
        const std::size_t rule = separator_position(header);
        for (auto placement : placements) {
            GuardedBuffer buffer(header, placement);
            const auto *text = reinterpret_cast<const char *>(buffer.data());
            EXPECT_EQ(authmsg::last_separator_by_bytes(text, header.size()), rule)
                << '"' << header << "\" " << placement_name(placement);
            EXPECT_EQ(authmsg::last_separator(text, header.size()), rule) << '"' << header << '"';
        }
    }
}

} // namespace
} // namespace viq::test
