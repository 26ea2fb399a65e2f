/* SPDX-License-Identifier: MIT */
// What the tests read out of the out-parameters (the sentinels that tell
// "not written" are in sentinels.h).
#ifndef VIQ_TESTS_OUTPUTS_H
#define VIQ_TESTS_OUTPUTS_H

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "sentinels.h"
#include <viq/viqc.h>

namespace viq::test
{

// What a text out-parameter holds: nullopt when it was not written.
inline std::optional<std::string> text_of(const char *out)
{
    if (out == unset_text)
        return std::nullopt;
    if (out == nullptr)
        return std::string("(null)");
    return std::string(out);
}

// A test name from a table row's description.
template <typename Row> std::string case_name(const ::testing::TestParamInfo<Row> &info)
{
    std::string name = std::to_string(info.index) + "_";
    for (const char *c = info.param.what; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

inline std::string bytes_of(const viqc_package &package)
{
    return std::string(static_cast<const char *>(package.contents), package.size);
}

} // namespace viq::test

#endif
