/* SPDX-License-Identifier: MIT */
// The authentication message on the wire:
//
//   offset 0   "VIQ"        keyword, 3 bytes
//          3   ' '          separator
//          4   first field  0 or more bytes, no NUL or line feed
//              ' '          separator
//              second field 0 or more bytes, no NUL, line feed or space
//              '\n'         terminator: the first line feed ends the header
//              payload      any bytes, up to the end of the message
//
// The message has no length field and no terminating NUL: its length
// travels beside it.
#ifndef VIQLIB_AUTHMSG_FORMAT_H
#define VIQLIB_AUTHMSG_FORMAT_H

#include <cstddef>

#include <viq/viqlib.h>

namespace viq::authmsg
{

constexpr char keyword[] = "VIQ";
constexpr std::size_t keyword_length = sizeof keyword - 1;
constexpr char separator = ' ';
constexpr char terminator = '\n';

// A reader skips keyword and separator without comparing them.
constexpr std::size_t first_field_offset = keyword_length + 1;

// The longest header the builder writes, line feed included.
constexpr std::size_t longest_header = NET_AUTHMSG_HEADER_MAX;

// The header's fixed bytes: keyword, two separators and the terminator.
constexpr std::size_t header_overhead = NET_AUTHMSG_HEADER_OVERHEAD;
static_assert(header_overhead == keyword_length + 3, "keyword, two separators, line feed");

} // namespace viq::authmsg

#endif // VIQLIB_AUTHMSG_FORMAT_H
