/* SPDX-License-Identifier: MIT */
// The parser's table of cases: one row a message, with what the parser must
// deliver for it when the companion trims as the row says.
#ifndef VIQ_TESTS_PARSE_CASES_H
#define VIQ_TESTS_PARSE_CASES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model.h"

namespace viq::test
{

struct ParseCase {
    const char *what;
    std::string message;
    uint32_t result;
    std::optional<std::string> second; // nullopt: out-parameter not written
    std::optional<std::string> first;
    std::string payload; // empty: package not touched
    Trim trim = Trim::real;
};

// Every case; rows whose result is not 0 expect nothing to be written.
const std::vector<ParseCase> &parse_cases();

void PrintTo(const ParseCase &c, std::ostream *out);

// The length of a message's header part, its first line feed included: the
// bytes the parser may use as scratch. 0 when there is no line feed.
std::size_t header_part(const std::string &message);

} // namespace viq::test

#endif
