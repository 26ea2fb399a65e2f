// SPDX-License-Identifier: MIT
// Fields and payload chosen by the input, built and parsed back. The first
// input byte picks the mode, the rest carries the fields (split_fields):
//   bit 0: keep the fields within the message rules (no NUL or line feed,
//          and no space in the second field); they must then read back
//          as the round-trip rule says;
//   bit 1: a package that claims more bytes than any message holds, at a
//          null address: the builder must refuse it without reading;
//   bit 2: no package at all.
// Outside the rules, whatever the builder writes must still parse without a
// fault, as the rules say (tests/support/model.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "checks.h"

#include <viq/viqlib.h>

namespace
{

using namespace std::string_literals;

std::string without(const std::string &text, const std::string &banned)
{
    std::string kept;
    for (char c : text) {
        if (banned.find(c) == std::string::npos)
            kept += c;
    }
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    viq::fuzz::Fields fields = viq::fuzz::split_fields(data + 1, size - 1);
    const bool within_rules = (mode & 1) != 0;
    if (within_rules) {
        fields.first = without(fields.first, "\0\n"s);
        fields.second = without(fields.second, "\0\n "s);
    }
    std::optional<uint32_t> claimed;
    if ((mode & 2) != 0) {
        // Past what fits beside the header by up to the header's length, so
        // that the count itself stays within 32 bits.
        const auto header =
            uint32_t(NET_AUTHMSG_HEADER_OVERHEAD + std::string(fields.first.c_str()).size() +
                     std::string(fields.second.c_str()).size());
        claimed = UINT32_MAX - header + 1 + uint32_t(fields.payload.size() % header);
    }
    const std::string *payload = (mode & 4) != 0 ? nullptr : &fields.payload;

    const viq::test::TestCompanion companion;
    const auto message =
        viq::fuzz::build_and_check(companion, fields.first, fields.second, payload, claimed);
    if (!message)
        return 0;
    const viq::fuzz::Reading read =
        viq::fuzz::parse_and_check(companion, message->data(), message->size());
    FUZZ_CHECK(read.has_line, "a built message has its line feed");
    // A line feed inside a field ends the header there; else the payload
    // comes back as it was sent.
    const std::string sent =
        "VIQ " + std::string(fields.first.c_str()) + " " + std::string(fields.second.c_str());
    if (sent.find('\n') == std::string::npos)
        FUZZ_CHECK(read.payload == (payload != nullptr ? *payload : std::string()),
                   "the payload comes back unchanged");
    if (!within_rules)
        return 0;

    // Within the rules, the fields come back as the round-trip rule says.
    const auto promised =
        viq::test::round_trip(fields.first, fields.second, payload != nullptr ? *payload : "");
    if (promised)
        FUZZ_CHECK(read == *promised, "the fields come back as the round-trip rule says");
    return 0;
}
