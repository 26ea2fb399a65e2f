/* SPDX-License-Identifier: MIT */
// The builder's table of cases: one row the fields and payload of a message
// that fits, with the exact bytes the builder must write.
#ifndef VIQ_TESTS_BUILD_CASES_H
#define VIQ_TESTS_BUILD_CASES_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace viq::test
{

struct BuildCase {
    const char *what;
    std::string first, second;
    const char *payload; // nullptr: no package
    uint32_t payload_size;
    std::string expected;
};

const std::vector<BuildCase> &build_cases();

void PrintTo(const BuildCase &c, std::ostream *out);

} // namespace viq::test

#endif
