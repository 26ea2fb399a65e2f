// SPDX-License-Identifier: MIT
// Allocation failures at every point, chosen by the input. Input layout:
//   byte 0: allocation n of the run is refused when bit n-1 is set;
//   byte 1: bit 0: the companion's trimming overwrites the bytes behind the
//           trimmed text's new end (the codec must not rely on them);
//           bit 1: build a message from the fields in the rest (split_fields)
//           and parse what was built, else parse the rest as it is.
// Every failure must leave the outputs as viqlib.h says, and everything
// handed out must still be released without a leak.
#include <cstddef>
#include <cstdint>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size - 2 > INT32_MAX)
        return 0;
    const uint8_t refused = data[0], flags = data[1];
    data += 2;
    size -= 2;
    viq::test::TestCompanion companion;
    companion.fail_allocations(refused);
    if ((flags & 1) != 0)
        companion.scribble_behind_trims();
    if ((flags & 2) == 0) {
        viq::fuzz::parse_and_check(companion, data, size);
        return 0;
    }
    const viq::fuzz::Fields fields = viq::fuzz::split_fields(data, size);
    const auto message = viq::fuzz::build_and_check(companion, fields.first, fields.second,
                                                    &fields.payload, std::nullopt);
    if (message)
        viq::fuzz::parse_and_check(companion, message->data(), message->size());
    return 0;
}
