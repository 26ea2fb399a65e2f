// The benchmark's cases (bench/cases.h) against the recording companion:
// the codec makes the required allocations and no other, of exactly the
// required sizes, and the benchmark's floor (bench/floor.cpp) makes the very
// same companion calls, so that the floor it is measured against does the
// same work. Behaviour only: nothing here is timed.
//
// build_test.cpp and parse_test.cpp already pin the calls for the 18-byte
// alpha/beta message and the builder's 2047-byte header; what they leave out
// are the sizes that only the benchmark uses: payloads of 64 KiB and 1 MiB,
// the parser's 2047-byte header, the long headers and the messages without
// a line feed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cases.h"
#include "floor.h"
#include "outputs.h"
#include "recording_companion.h"
#include "viqlib.h"

namespace viq::test
{
namespace
{

using viq::bench::KiB;
using viq::bench::MiB;

using Calls = KindsAndSizes;

// ---- builder ----

struct Built {
    uint32_t result;
    std::string message;
    std::vector<CompanionCall> calls;
};

template <typename Create> Built build(Create create, const bench::BuildCase &c)
{
    RecordingCompanion companion;
    viqc_package package{const_cast<unsigned char *>(c.payload.data()), 0,
                         uint32_t(c.payload.size())};
    unsigned char *message = nullptr;
    uint32_t length = 0;
    Built built{};
    built.result = create(c.first.c_str(), c.second.c_str(), c.has_package ? &package : nullptr,
                          &message, &length);
    if (built.result == 0)
        built.message.assign(reinterpret_cast<char *>(message), length);
    built.calls = companion.calls();
    return built;
}

TEST(BenchCases, BuilderMakesOneExactAllocation)
{
    for (const bench::BuildCase &c : bench::build_cases()) {
        SCOPED_TRACE(c.name);
        const std::size_t length = 6 + c.first.size() + c.second.size() + c.payload.size();
        const Built codec = build(net_create_authmsg, c);
        ASSERT_EQ(codec.result, 0u);
        ASSERT_EQ(codec.message.size(), length);
        EXPECT_EQ(codec.message.substr(0, 4), "VIQ ");
        EXPECT_EQ(kinds_and_sizes(codec.calls), (Calls{{CompanionCall::rtalloc, uint32_t(length)}}))
            << describe(codec.calls);

        const Built floor = build(bench::floor_create_authmsg, c);
        EXPECT_EQ(floor.result, 0u);
        EXPECT_EQ(floor.message, codec.message) << "the floor writes the same message";
        EXPECT_EQ(kinds_and_sizes(floor.calls), kinds_and_sizes(codec.calls));
    }
}

// ---- parser ----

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

struct Parsed {
    uint32_t result;
    ParseOutputs out;
    std::vector<CompanionCall> calls;
    std::string second, first, payload;
};

template <typename Parse> Parsed parse(Parse parse_function, const bench::ParseCase &c)
{
    RecordingCompanion companion;
    std::vector<unsigned char> buffer = c.message; // exactly its length
    Parsed p{};
    p.result = parse_function(buffer.data(), int32_t(buffer.size()), &p.out.second, &p.out.package,
                              &p.out.first);
    p.calls = companion.calls();
    // Copied out before the companion releases the blocks.
    p.second = text_of(p.out.second).value_or("(unset)");
    p.first = text_of(p.out.first).value_or("(unset)");
    if (!p.out.package_untouched())
        p.payload = bytes_of(p.out.package);
    return p;
}

TEST(BenchCases, ParserMakesOnlyTheRequiredAllocations)
{
    for (const bench::ParseCase &c : bench::parse_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(expected_parses().count(c.name), 1u) << "a case without expectations";
        const Expected &e = expected_parses().at(c.name);
        const Parsed codec = parse(net_parse_authmsg, c);
        ASSERT_EQ(codec.result, e.result);

        Calls calls;
        if (e.result == 0) {
            calls.emplace_back(CompanionCall::trim, 0);
            if (e.second != 0)
                calls.emplace_back(CompanionCall::rtalloc, uint32_t(e.second + 1));
            calls.emplace_back(CompanionCall::trim, 0);
            calls.emplace_back(CompanionCall::rtalloc, uint32_t(e.first + 1));
            if (e.payload != 0) {
                calls.emplace_back(CompanionCall::rtalloc, uint32_t(e.payload));
                calls.emplace_back(CompanionCall::setup, uint32_t(e.payload));
            }
            EXPECT_EQ(codec.second.size(), e.second);
            EXPECT_EQ(codec.first.size(), e.first);
            EXPECT_EQ(codec.payload.size(), e.payload);
        }
        EXPECT_EQ(kinds_and_sizes(codec.calls), calls) << describe(codec.calls).substr(0, 2000);

        const Parsed floor = parse(bench::floor_parse_authmsg, c);
        EXPECT_EQ(floor.result, codec.result);
        EXPECT_EQ(floor.second, codec.second);
        EXPECT_EQ(floor.first, codec.first);
        EXPECT_EQ(floor.payload, codec.payload);
        ASSERT_EQ(kinds_and_sizes(floor.calls), kinds_and_sizes(codec.calls));
        for (std::size_t i = 0; i < codec.calls.size(); ++i) {
            if (codec.calls[i].kind == CompanionCall::trim) {
                EXPECT_EQ(floor.calls[i].text, codec.calls[i].text)
                    << "trim " << i << " gets the same text";
            }
        }
    }
}

// What the real companion's trim leaves of a text (companion_test.cpp pins
// it down): ASCII white space goes from both ends, and a text of nothing else
// becomes empty.
std::string companion_trimmed(const std::string &text)
{
    const char *white = " \t\n\v\f\r";
    const std::size_t begin = text.find_first_not_of(white);
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(white) - begin + 1);
}

TEST(BenchCases, FloorTrimIsTheCompanionsTrim)
{
    // The trim/ cases compare the companion's trim with this one; it must
    // trim what the companion trims, on the benchmark's texts and on the
    // white space that they lack.
    for (const bench::TrimCase &c : bench::trim_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> text = c.text;
        bench::floor_trim_string(reinterpret_cast<char *>(text.data()));
        const std::string trimmed = reinterpret_cast<char *>(text.data());
        EXPECT_EQ(trimmed, companion_trimmed(reinterpret_cast<const char *>(c.text.data())));
    }
    for (const char *text :
         {"", " ", "   ", "\t\n\v\f\r", "\t\n\v\f\r x \r\n", "a b", "\xa0x\x85"}) {
        std::string floor = text;
        bench::floor_trim_string(floor.data());
        EXPECT_EQ(std::string(floor.c_str()), companion_trimmed(text)) << '"' << text << '"';
    }
}

} // namespace
} // namespace viq::test
