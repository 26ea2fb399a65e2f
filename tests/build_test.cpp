// The builder against a recording companion: the exact bytes, one
// allocation of the exact size, and what each failure leaves behind.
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

// Too long is refused before anything is allocated or a payload byte read:
// a package whose contents are NULL would crash the builder if it were.
TEST(Build, RefusesWhatDoesNotFit)
{
    struct Case {
        const char *what;
        std::string first, second;
        uint32_t payload_size;
    } cases[] = {
        {"header of 2048 bytes", std::string(1000, 'f'), std::string(1042, 's'), 0},
        {"2048 bytes from the first field alone", std::string(2042, 'f'), "", 0},
        {"2048 bytes from the second field alone", "", std::string(2042, 's'), 0},
        {"a field far longer than the header", std::string(1 << 20, 'f'), "b", 0},
        {"header plus payload past 32 bits", "alpha", "beta", 0xFFFFFFFFu - 14},
        {"largest payload count", "", "", 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingCompanion companion;
        viqc_package package{nullptr, 0, c.payload_size};
        unsigned char *message = unset_bytes;
        uint32_t length = unset_size;
        EXPECT_EQ(
            net_create_authmsg(c.first.c_str(), c.second.c_str(), &package, &message, &length),
            NET_ERR_TOOLONG);
        EXPECT_EQ(message, nullptr);
        EXPECT_EQ(length, unset_size);
        EXPECT_TRUE(companion.calls().empty()) << describe(companion.calls());
    }
}

TEST(Build, LargestPayloadThatFitsReachesTheAllocator)
{
    // 15 header bytes plus this count is exactly 0xFFFFFFFF; the refused
    // allocation shows the size was computed without wrapping.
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
