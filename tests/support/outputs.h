/* SPDX-License-Identifier: MIT */
// Out-parameters pre-filled with sentinels, so a test can tell "not written"
// from "written with NULL" and from "written with a copy".
#ifndef VIQ_TESTS_OUTPUTS_H
#define VIQ_TESTS_OUTPUTS_H

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "viqc.h"

namespace viq::test
{

inline char unset_text[] = "unset";
inline unsigned char unset_bytes[] = "unset";
constexpr uint32_t unset_mode = 0xA5A5A5A5u;
constexpr uint32_t unset_size = 0x5A5A5A5Au;

struct ParseOutputs {
    char *second = unset_text;
    char *first = unset_text;
    viqc_package package{unset_bytes, unset_mode, unset_size};

    bool package_untouched() const
    {
        return package.contents == unset_bytes && package.mode == unset_mode &&
               package.size == unset_size;
    }
};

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
