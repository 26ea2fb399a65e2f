/* SPDX-License-Identifier: MIT */
// What the fuzz targets check after each call, against the rules of the
// message (tests/support/model.h): every promise of viqlib.h about results,
// out-parameters, the caller's bytes, the companion calls and the blocks
// handed out by the test companion (tests/support/test_companion.h).
#ifndef VIQ_FUZZ_CHECKS_H
#define VIQ_FUZZ_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model.h"
#include "test_companion.h"

namespace viq::fuzz
{

using viq::test::Reading;
using viq::test::TestCompanion;

// Parses a copy of the message, placed in a block of exactly its length, and
// checks result, out-parameters, the buffer, the companion calls and the
// blocks against the rules, with the companion refusing the allocations that
// it was told to refuse. Releases everything before it returns.
Reading parse_and_check(const TestCompanion &companion, const unsigned char *message,
                        std::size_t length);

// Builds a message from the texts (each placed in a block of exactly its
// length and NUL, so that a read past the NUL is caught) and the payload, and
// checks it against the rules. With `claimed_size` the package claims that
// many bytes at a null address instead, which only a refusal keeps safe.
// Returns a copy of the message when one was built, and releases the block.
std::optional<std::vector<unsigned char>>
build_and_check(const TestCompanion &companion, const std::string &first, const std::string &second,
                const std::string *payload, std::optional<uint32_t> claimed_size);

// A simple way for a fuzz input to carry two texts and a payload:
// two little-endian 16-bit lengths, then the bytes of both texts, then the
// payload; lengths are cut to what the input holds.
struct Fields {
    std::string first, second, payload;
};
Fields split_fields(const unsigned char *data, std::size_t size);

} // namespace viq::fuzz

#endif
