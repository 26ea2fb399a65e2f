// What the builder writes, the parser reads back, within the message rules:
// fields come back trimmed, a space in the second field moves the text
// before it into the first, and the payload comes back byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "outputs.h"
#include "recording_companion.h"
#include "viqlib.h"

namespace viq::test
{
namespace
{

using namespace std::string_literals;

struct Read {
    std::string first, second, payload;
};

Read round_trip(const std::string &first, const std::string &second, const std::string &payload)
{
    viqc_package package{const_cast<char *>(payload.data()), 0, uint32_t(payload.size())};
    unsigned char *message = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(net_create_authmsg(first.c_str(), second.c_str(), &package, &message, &length), 0u);
    ParseOutputs out;
    EXPECT_EQ(net_parse_authmsg(message, int32_t(length), &out.second, &out.package, &out.first),
              0u);
    Read read{out.first, out.second, ""};
    if (!out.package_untouched())
        read.payload = bytes_of(out.package);
    return read;
}

TEST(RoundTrip, FollowsTheMessageRules)
{
    struct Case {
        const char *what;
        std::string first, second, payload;
        Read expected;
    } cases[] = {
        {"alpha beta with three bytes",
         "alpha",
         "beta",
         "\x01\x02\x03",
         {"alpha", "beta", "\x01\x02\x03"}},
        {"payload with line feeds and NULs",
         "a",
         "b",
         "\n\0\nVIQ x y\n"s,
         {"a", "b", "\n\0\nVIQ x y\n"s}},
        {"spaces inside the first field", "a b", "c", "", {"a b", "c", ""}},
        {"space inside the second field", "a", "b c", "", {"a b", "c", ""}},
        {"empty first field", "", "beta", "", {"", "beta", ""}},
        {"empty second field", "alpha", "", "", {"alpha", "alpha", ""}},
        {"padding does not survive", "  x  ", "y", "", {"x", "y", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingCompanion companion;
        const Read read = round_trip(c.first, c.second, c.payload);
        EXPECT_EQ(read.first, c.expected.first);
        EXPECT_EQ(read.second, c.expected.second);
        EXPECT_EQ(read.payload, c.expected.payload);
    }
}

// Fields within the rules (no NUL or line feed, no space in the second, no
// padding) and any payload come back unchanged.
TEST(RoundTrip, RandomMessagesWithinTheRules)
{
    std::mt19937 random(20261222);
    auto text = [&](std::size_t max, bool spaces) {
        std::string s(random() % (max + 1), 'x');
        for (char &ch : s) {
            do
                ch = char(random() % 255 + 1);
            while (ch == '\n' || (!spaces && ch == ' '));
        }
        return trimmed(s, Trim::spaces_both_ends);
    };
    for (int i = 0; i < 2000; ++i) {
        RecordingCompanion companion;
        std::string first = text(40, true), second = text(40, false);
        if (second.empty())
            second = "s"; // an empty second field reads back as the first
        std::string payload(random() % 64, '\0');
        for (char &ch : payload)
            ch = char(random());
        const Read read = round_trip(first, second, payload);
        ASSERT_EQ(read.first, first) << i;
        ASSERT_EQ(read.second, second) << i;
        ASSERT_EQ(read.payload, payload) << i;
    }
}

} // namespace
} // namespace viq::test
