// The builder against a recording companion: the exact bytes, one
// allocation of the exact size, and what each failure leaves behind. What is
// too long is refused in bounds_test.cpp, with fields and payload against
// guard pages so that a byte read too many faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_cases.h"
#include "outputs.h"
#include "recording_companion.h"
#include "viqlib.h"

namespace viq::test
{
namespace
{

using namespace std::string_literals;

class BuildTable : public ::testing::TestWithParam<BuildCase>
{
};

TEST_P(BuildTable, WritesExactMessageInOneExactAllocation)
{
    const BuildCase &c = GetParam();
    RecordingCompanion companion;
    viqc_package package{const_cast<char *>(c.payload), unset_mode, c.payload_size};
    unsigned char *message = unset_bytes;
    uint32_t length = unset_size;

    ASSERT_EQ(net_create_authmsg(c.first.c_str(), c.second.c_str(),
                                 c.payload != nullptr ? &package : nullptr, &message, &length),
              0u);
    ASSERT_EQ(length, c.expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(message), length), c.expected);

    ASSERT_EQ(companion.calls().size(), 1u) << describe(companion.calls());
    const CompanionCall &alloc = companion.calls()[0];
    EXPECT_EQ(alloc.kind, CompanionCall::rtalloc);
    EXPECT_EQ(alloc.size, c.expected.size()) << "no room for a NUL, nothing more";
    EXPECT_EQ(alloc.address, message);
    EXPECT_EQ(package.contents, c.payload) << "the package is only read";
    EXPECT_EQ(package.mode, unset_mode);
}

TEST_P(BuildTable, FailedAllocationStoresNullAndLeavesLength)
{
    const BuildCase &c = GetParam();
    RecordingCompanion companion;
    companion.fail_allocation(1);
    viqc_package package{const_cast<char *>(c.payload), 0, c.payload_size};
    unsigned char *message = unset_bytes;
    uint32_t length = unset_size;

    EXPECT_EQ(net_create_authmsg(c.first.c_str(), c.second.c_str(),
                                 c.payload != nullptr ? &package : nullptr, &message, &length),
              NET_ERR_NOMEM);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(length, unset_size);
    EXPECT_EQ(companion.calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Messages, BuildTable, ::testing::ValuesIn(build_cases()),
                         case_name<BuildCase>);

TEST(Build, LargestPayloadThatFitsReachesTheAllocator)
{
    // 15 header bytes plus this count is exactly 0xFFFFFFFF, one byte short
    // of what bounds_test.cpp refuses as too long; the refused allocation
    // shows the size was computed without wrapping.
    RecordingCompanion companion;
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
