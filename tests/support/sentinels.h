/* SPDX-License-Identifier: MIT */
// Out-parameters pre-filled with sentinels, so a test or a fuzz target can
// tell "not written" from "written with NULL" and from "written with a
// copy". Free of GoogleTest, for the fuzz targets' sake.
#ifndef VIQ_TESTS_SENTINELS_H
#define VIQ_TESTS_SENTINELS_H

#include <cstdint>

#include <viq/viqc.h>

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

} // namespace viq::test

#endif
