// SPDX-License-Identifier: MIT
// The parser on arbitrary bytes from a peer: the input is the message,
// placed in a block of exactly its length.
#include <cstddef>
#include <cstdint>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INT32_MAX)
        return 0;
    const viq::test::TestCompanion companion;
    viq::fuzz::parse_and_check(companion, data, size);
    return 0;
}
