// Every parser case through the shipped libraries, with the real companion's
// trimming, between guard pages: whatever the fields come out as, nothing
// outside the message is read, nothing outside its header part is written,
// and everything delivered is released.
#include <gtest/gtest.h>

#include <string>

#include "guarded_buffer.h"
#include "parse_cases.h"
#include "viqlib.h"

namespace viq::test
{
namespace
{

TEST(LibraryBounds, EveryParseCaseStaysWithinTheMessage)
{
    for (const ParseCase &c : parse_cases()) {
        for (auto placement : {GuardedBuffer::end_at_guard, GuardedBuffer::start_at_guard}) {
            SCOPED_TRACE(std::string(c.what) + ", " + placement_name(placement));
            GuardedBuffer buffer(c.message, placement);
            char *second = nullptr, *first = nullptr;
            viqc_package package{nullptr, 0, 0};
            EXPECT_EQ(
                net_parse_authmsg(buffer.data(), int32_t(buffer.size()), &second, &package, &first),
                c.result);
            const std::size_t header = header_part(c.message);
            EXPECT_EQ(buffer.bytes().substr(header), c.message.substr(header));
            EXPECT_TRUE(buffer.canaries_intact());
            EXPECT_EQ(package.size, c.payload.size());
            viqc_rtfree(first);
            viqc_rtfree(second);
            viqc_release_package(&package);
        }
    }
}

} // namespace
} // namespace viq::test
