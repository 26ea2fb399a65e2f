// SPDX-License-Identifier: MIT
// What the builder writes, the parser reads back, within the message rules:
// fields come back trimmed, a space in the second field moves the text
// before it into the first, and the payload comes back byte for byte. The
// rules are those of support/model.h.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model.h"
#include "outputs.h"
#include "test_companion.h"
#include <viq/viqlib.h>

namespace viq::test
{
namespace
{

using namespace std::string_literals;

// Builds and parses back through the codec, with the test companion trimming
// as the shipped one does, and releases everything.
Reading round_trip_through_codec(const std::string &first, const std::string &second,
                                 const std::string &payload)
{
    TestCompanion companion;
    viqc_package package{const_cast<char *>(payload.data()), 0, uint32_t(payload.size())};
    unsigned char *message = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(net_create_authmsg(first.c_str(), second.c_str(), &package, &message, &length), 0u);
    ParseOutputs out;
    Reading read;
    read.has_line =
        net_parse_authmsg(message, int32_t(length), &out.second, &out.package, &out.first) == 0;
    if (out.second != unset_text) {
        read.second = out.second;
        viqc_rtfree(out.second);
    }
    read.first = text_of(out.first).value_or("(unset)");
    viqc_rtfree(out.first);
    if (!out.package_untouched()) {
        read.payload = bytes_of(out.package);
        viqc_release_package(&out.package);
    }
    viqc_rtfree(message);
    EXPECT_EQ(companion.live_blocks(), 0u);
    return read;
}

TEST(RoundTrip, FollowsTheMessageRules)
{
    struct Case {
        const char *what;
        std::string first, second, payload;
        std::string expected_first, expected_second;
    } cases[] = {
        {"alpha beta with three bytes", "alpha", "beta", "\x01\x02\x03", "alpha", "beta"},
        {"payload with line feeds and NULs", "a", "b", "\n\0\nVIQ x y\n"s, "a", "b"},
        {"spaces inside the first field", "a b", "c", "", "a b", "c"},
        {"space inside the second field", "a", "b c", "", "a b", "c"},
        {"empty first field", "", "beta", "", "", "beta"},
        {"empty second field", "alpha", "", "", "alpha", "alpha"},
        {"padding does not survive", "  x  ", "y", "", "x", "y"},
        {"white space at the second field's start stays", "x", "\ty\r", "", "x", "\ty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Reading read = round_trip_through_codec(c.first, c.second, c.payload);
        EXPECT_EQ(read.first, c.expected_first);
        EXPECT_EQ(read.second, c.expected_second);
        EXPECT_EQ(read.payload, c.payload);
        // The rules say the same, read off the built message.
        EXPECT_EQ(read, read_message(*built_message(c.first, c.second, c.payload)));
        // And, for fields within the rules, the round-trip rule alone.
        if (const auto promised = round_trip(c.first, c.second, c.payload)) {
            EXPECT_EQ(read, *promised);
        }
    }
}

// Fields within the rules (no NUL or line feed, no space in the second),
// white space at their ends included, and any payload come back as the
// round-trip rule says.
TEST(RoundTrip, RandomMessagesWithinTheRules)
{
    std::mt19937 random(20261222);
    const std::string white = " \t\v\f\r";
    auto text = [&](std::size_t max, bool spaces) {
        std::string s(random() % (max + 1), 'x');
        for (char &ch : s) {
            do
                ch = random() % 4 == 0 ? white[random() % white.size()] : char(random() % 255 + 1);
            while (ch == '\n' || (!spaces && ch == ' '));
        }
        return s;
    };
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string first = text(40, true), second = text(40, false);
        std::string payload(random() % 64, '\0');
        for (char &ch : payload)
            ch = char(random());
        const auto promised = round_trip(first, second, payload);
        if (!promised)
            continue;
        ++checked;
        ASSERT_EQ(round_trip_through_codec(first, second, payload), *promised) << i;
    }
    EXPECT_GT(checked, 1500);
}

} // namespace
} // namespace viq::test
