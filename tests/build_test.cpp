// SPDX-License-Identifier: MIT
// The builder, one pass over its table (support/build_cases.cpp): each row
// with its field texts and payload against a guard page on either side in
// turn (the texts' NUL the last accessible byte, or their first byte the
// first accessible one), once as it is and once with its allocation
// refused. Then what is too long, refused before anything is allocated or a
// payload byte is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_cases.h"
#include "guarded_buffer.h"
#include "model.h"
#include "outputs.h"
#include "test_companion.h"
#include <viq/viqlib.h>

namespace viq::test
{
namespace
{

constexpr GuardedBuffer::Placement placements[] = {GuardedBuffer::end_at_guard,
                                                   GuardedBuffer::start_at_guard};

std::string with_nul(const std::string &text)
{
    return std::string(text.c_str(), text.size() + 1);
}

class BuildTable : public ::testing::TestWithParam<BuildCase>
{
};

TEST_P(BuildTable, RowFollowsTheModel)
{
    const BuildCase &c = GetParam();
    const std::string payload = c.payload != nullptr ? std::string(c.payload, c.payload_size) : "";
    EXPECT_EQ(built_message(c.first, c.second, payload), c.expected);
}

TEST_P(BuildTable, ExactMessageInOneExactAllocationOrNullWhenRefused)
{
    const BuildCase &c = GetParam();
    for (const bool refused : {false, true}) {
        for (auto placement : placements) {
            SCOPED_TRACE(std::string(placement_name(placement)) +
                         (refused ? ", allocation refused" : ""));
            TestCompanion companion;
            if (refused)
                companion.fail_allocation(1);
            GuardedBuffer first(with_nul(c.first), placement);
            GuardedBuffer second(with_nul(c.second), placement);
            GuardedBuffer payload(
                c.payload != nullptr ? std::string(c.payload, c.payload_size) : "", placement);
            viqc_package package{payload.data(), unset_mode, c.payload_size};
            unsigned char *message = unset_bytes;
            uint32_t length = unset_size;

            const uint32_t result =
                net_create_authmsg(reinterpret_cast<const char *>(first.data()),
                                   reinterpret_cast<const char *>(second.data()),
                                   c.payload != nullptr ? &package : nullptr, &message, &length);

            for (const GuardedBuffer *input : {&first, &second, &payload})
                EXPECT_TRUE(input->canaries_intact());
            EXPECT_EQ(first.bytes(), with_nul(c.first));
            EXPECT_EQ(second.bytes(), with_nul(c.second));
            EXPECT_EQ(package.contents, payload.data()) << "the package is only read";
            EXPECT_EQ(package.mode, unset_mode);
            EXPECT_EQ(package.size, c.payload_size);

            const auto &calls = companion.calls();
            ASSERT_EQ(calls.size(), 1u) << describe(calls);
            EXPECT_EQ(calls[0].kind, CompanionCall::rtalloc);
            EXPECT_EQ(calls[0].size, c.expected.size()) << "no room for a NUL, nothing more";
            if (refused) {
                EXPECT_EQ(result, NET_ERR_NOMEM);
                EXPECT_EQ(message, nullptr);
                EXPECT_EQ(length, unset_size);
                EXPECT_EQ(companion.live_blocks(), 0u);
                continue;
            }
            ASSERT_EQ(result, 0u);
            ASSERT_EQ(length, c.expected.size());
            EXPECT_EQ(std::string(reinterpret_cast<char *>(message), length), c.expected);
            EXPECT_EQ(calls[0].address, message);
            EXPECT_EQ(companion.block_size(message), int64_t(length));
            viqc_rtfree(message);
            EXPECT_EQ(companion.live_blocks(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, BuildTable, ::testing::ValuesIn(build_cases()),
                         case_name<BuildCase>);

// What does not fit is refused before anything is allocated or a payload
// byte read: the payload's bytes fault on any access, and the fields end
// right at a guard page, so the builder looks no further into a field than
// the header's limit. Fields too long on their own are tried with and
// without a payload.
TEST(Build, TooLongReadsNoPayloadAndNoFieldPastItsEnd)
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
            EXPECT_TRUE(too_long(c.first.size(), c.second.size(), payload_size)) << c.what;
            for (auto placement : placements) {
                SCOPED_TRACE(std::string(c.what) + ", payload of " + std::to_string(payload_size) +
                             " bytes, " + placement_name(placement));
                TestCompanion companion;
                GuardedBuffer first(with_nul(c.first), placement);
                GuardedBuffer second(with_nul(c.second), placement);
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

TEST(Build, LargestPayloadThatFitsReachesTheAllocator)
{
    // 15 header bytes plus this count is exactly 0xFFFFFFFF, one byte short
    // of what is refused as too long above; the refused allocation shows
    // the size was computed without wrapping.
    EXPECT_FALSE(too_long(5, 4, 0xFFFFFFFFu - 15));
    TestCompanion companion;
    companion.fail_allocation(1);
    viqc_package package{nullptr, 0, 0xFFFFFFFFu - 15};
    unsigned char *message = unset_bytes;
    uint32_t length = unset_size;
    EXPECT_EQ(net_create_authmsg("alpha", "beta", &package, &message, &length), NET_ERR_NOMEM);
    ASSERT_EQ(companion.calls().size(), 1u);
    EXPECT_EQ(companion.calls()[0].size, 0xFFFFFFFFu);
}

} // namespace
} // namespace viq::test
