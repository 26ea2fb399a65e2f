// Every parser case and every builder case with its bytes between
// inaccessible pages: a read past the last byte or before the first faults
// at once, and canaries show a write outside them. The parser may write only
// the header part, up to and including the first line feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "build_cases.h"
#include "guarded_buffer.h"
#include "outputs.h"
#include "parse_cases.h"
#include "recording_companion.h"
#include "viqlib.h"

namespace viq::test
{
namespace
{

constexpr GuardedBuffer::Placement placements[] = {GuardedBuffer::end_at_guard,
                                                   GuardedBuffer::start_at_guard};

class ParseBounds : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseBounds, StaysWithinTheMessageAndWritesOnlyTheHeader)
{
    const ParseCase &c = GetParam();
    for (auto placement : placements) {
        SCOPED_TRACE(placement_name(placement));
        RecordingCompanion companion(c.trim);
        GuardedBuffer buffer(c.message, placement);
        ParseOutputs out;
        EXPECT_EQ(net_parse_authmsg(buffer.data(), int32_t(buffer.size()), &out.second,
                                    &out.package, &out.first),
                  c.result);
        EXPECT_EQ(text_of(out.second), c.second);
        EXPECT_EQ(text_of(out.first), c.first);
        if (c.payload.empty())
            EXPECT_TRUE(out.package_untouched());
        else
            EXPECT_EQ(bytes_of(out.package), c.payload);

        EXPECT_TRUE(buffer.canaries_intact());
        const std::size_t header = header_part(c.message);
        EXPECT_EQ(buffer.bytes().substr(header), c.message.substr(header))
            << "only the header part is scratch";
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, ParseBounds, ::testing::ValuesIn(parse_cases()),
                         case_name<ParseCase>);

// Each allocation failure stops the parser part-way: still nothing outside
// the header part is touched. One index past the last allocation is a run
// in which nothing fails.
TEST_P(ParseBounds, AllocationFailuresStayWithinTheMessage)
{
    const ParseCase &c = GetParam();
    if (c.result != 0)
        return;
    // A copy of the second field if there is one, of the first, and of the
    // payload if there is one.
    const int allocations = (c.second ? 1 : 0) + 1 + (c.payload.empty() ? 0 : 1);
    for (int failing = 1; failing <= allocations + 1; ++failing) {
        for (auto placement : placements) {
            SCOPED_TRACE(std::string(placement_name(placement)) + ", allocation " +
                         std::to_string(failing) + " fails");
            RecordingCompanion companion(c.trim);
            companion.fail_allocation(failing);
            GuardedBuffer buffer(c.message, placement);
            ParseOutputs out;
            EXPECT_EQ(net_parse_authmsg(buffer.data(), int32_t(buffer.size()), &out.second,
                                        &out.package, &out.first),
                      failing <= allocations ? NET_ERR_NOMEM : 0u);
            EXPECT_EQ(companion.allocations(), std::min(failing, allocations));
            EXPECT_TRUE(buffer.canaries_intact());
            const std::size_t header = header_part(c.message);
            EXPECT_EQ(buffer.bytes().substr(header), c.message.substr(header));
        }
    }
}

// Every prefix of every message, as a peer that sends it in pieces would
// leave it: each ends right at a guard page, and parses as far as it goes.
TEST_P(ParseBounds, EveryPrefixStaysWithinItsBytes)
{
    const ParseCase &c = GetParam();
    for (std::size_t length = 0; length <= c.message.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        const std::string prefix = c.message.substr(0, length);
        RecordingCompanion companion(c.trim);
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

// A line feed right behind the counted bytes is not part of the message,
// and a length of 0 or less counts no byte at all.
TEST(ParseBounds, LengthShorterThanTheBufferIsRespected)
{
    std::vector<int32_t> lengths = {INT32_MIN, -16, -1};
    for (int32_t length = 0; length <= 14; ++length) // the line feed is byte 14
        lengths.push_back(length);
    for (auto placement : placements) {
        SCOPED_TRACE(placement_name(placement));
        RecordingCompanion companion;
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
TEST(ParseBounds, EmptyOrNegativeLengthReadsNothing)
{
    RecordingCompanion companion;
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

class BuildBounds : public ::testing::TestWithParam<BuildCase>
{
};

// Field texts (their NUL the last accessible byte, or the first byte the
// first accessible one) and the payload between guard pages.
TEST_P(BuildBounds, ReadsFieldsAndPayloadWithinTheirBytes)
{
    const BuildCase &c = GetParam();
    for (auto placement : placements) {
        SCOPED_TRACE(placement_name(placement));
        RecordingCompanion companion;
        GuardedBuffer first(std::string(c.first.c_str(), c.first.size() + 1), placement);
        GuardedBuffer second(std::string(c.second.c_str(), c.second.size() + 1), placement);
        GuardedBuffer payload(c.payload != nullptr ? std::string(c.payload, c.payload_size) : "",
                              placement);
        viqc_package package{payload.data(), unset_mode, c.payload_size};
        unsigned char *message = unset_bytes;
        uint32_t length = unset_size;

        ASSERT_EQ(net_create_authmsg(reinterpret_cast<const char *>(first.data()),
                                     reinterpret_cast<const char *>(second.data()),
                                     c.payload != nullptr ? &package : nullptr, &message, &length),
                  0u);
        ASSERT_EQ(length, c.expected.size());
        EXPECT_EQ(std::string(reinterpret_cast<char *>(message), length), c.expected);
        for (const GuardedBuffer *input : {&first, &second, &payload})
            EXPECT_TRUE(input->canaries_intact());
        EXPECT_EQ(first.bytes(), std::string(c.first.c_str(), c.first.size() + 1));
        EXPECT_EQ(second.bytes(), std::string(c.second.c_str(), c.second.size() + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, BuildBounds, ::testing::ValuesIn(build_cases()),
                         case_name<BuildCase>);

// What does not fit is refused before anything is allocated or a payload
// byte read: the payload's bytes fault on any access, and the fields end
// right at a guard page, so the builder looks no further into a field than
// the header's limit. Fields too long on their own are tried with and
// without a payload.
TEST(BuildBounds, TooLongReadsNoPayloadAndNoFieldPastItsEnd)
{
    const std::vector<uint32_t> with_and_without_payload = {0, 64};
    struct Case {
        const char *what;
        std::string first, second;
        std::vector<uint32_t> payload_sizes;
    } cases[] = {
        {"header of 2048 bytes", std::string(1000, 'f'), std::string(1042, 's'),
         with_and_without_payload},
        {"2048 bytes from the first field alone", std::string(2042, 'f'), "",
         with_and_without_payload},
        {"first field fills the header", std::string(2042, 'f'), "s", with_and_without_payload},
        {"first field one byte longer", std::string(2043, 'f'), "s", with_and_without_payload},
        {"2048 bytes from the second field alone", "", std::string(2042, 's'),
         with_and_without_payload},
        {"a field far longer than the header", std::string(1 << 20, 'f'), "b",
         with_and_without_payload},
        {"both fields far too long", std::string(10000, 'f'), std::string(10000, 's'),
         with_and_without_payload},
        {"header plus payload past 32 bits", "alpha", "beta", {0xFFFFFFFFu - 14}},
        {"largest payload count", "", "", {0xFFFFFFFFu}},
    };
    const GuardedBuffer payload = GuardedBuffer::inaccessible(64);
    for (const Case &c : cases) {
        for (uint32_t payload_size : c.payload_sizes) {
            for (auto placement : placements) {
                SCOPED_TRACE(std::string(c.what) + ", payload of " + std::to_string(payload_size) +
                             " bytes, " + placement_name(placement));
                RecordingCompanion companion;
                GuardedBuffer first(std::string(c.first.c_str(), c.first.size() + 1), placement);
                GuardedBuffer second(std::string(c.second.c_str(), c.second.size() + 1), placement);
                viqc_package package{payload.data(), 0, payload_size};
                unsigned char *message = unset_bytes;
                uint32_t length = unset_size;
                EXPECT_EQ(net_create_authmsg(reinterpret_cast<const char *>(first.data()),
                                             reinterpret_cast<const char *>(second.data()),
                                             &package, &message, &length),
                          NET_ERR_TOOLONG);
                EXPECT_EQ(message, nullptr);
                EXPECT_EQ(length, unset_size);
                EXPECT_TRUE(companion.calls().empty()) << describe(companion.calls());
                EXPECT_TRUE(first.canaries_intact() && second.canaries_intact());
            }
        }
    }
}

} // namespace
} // namespace viq::test
