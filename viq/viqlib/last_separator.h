/* SPDX-License-Identifier: MIT */
// The search for the separator between the header's fields: its last space,
// position 0 never counting. glibc's memrchr scans a word or a vector at a
// time; elsewhere the search is a byte loop. Both are compiled everywhere,
// so that the tests try the byte loop on Linux too.
#ifndef VIQLIB_LAST_SEPARATOR_H
#define VIQLIB_LAST_SEPARATOR_H

#include <cstddef>
#include <cstring>

#include "authmsg_format.h"

namespace viq::authmsg
{

// The position of the last separator among positions 1 to `length` - 1 of
// `header`, or 0 when there is none.
inline std::size_t last_separator_by_bytes(const char *header, std::size_t length)
{
    for (std::size_t at = length; at-- > 1;) {
        if (header[at] == separator)
            return at;
    }
    return 0;
}

inline std::size_t last_separator(const char *header, std::size_t length)
{
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    if (length < 2)
        return 0;
    const void *at = memrchr(header + 1, separator, length - 1);
    return at != nullptr ? static_cast<std::size_t>(static_cast<const char *>(at) - header) : 0;
#else
    return last_separator_by_bytes(header, length);
#endif
}

} // namespace viq::authmsg

#endif // VIQLIB_LAST_SEPARATOR_H
