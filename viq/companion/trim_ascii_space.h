/* SPDX-License-Identifier: MIT */
// The companion's trimming, inside the library: viqc_trim_string is this
// function behind the export, and the test companion (tests/support) calls
// it to trim as the shipped companion does. Not part of the public header.
#ifndef VIQC_TRIM_ASCII_SPACE_H
#define VIQC_TRIM_ASCII_SPACE_H

#include <cstddef>
#include <cstring>

namespace viq::companion
{

// The C locale's white space, spelled out so that no locale setting of the
// host program can make an 8-bit character count as space.
constexpr char ascii_space[] = " \t\n\v\f\r";

inline bool is_ascii_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Removes ASCII white space from both ends of the NUL-terminated `text`, in
// place; the text keeps its address.
//
// A text with nothing to trim is not written at all, not even its NUL: the
// parser reads the text again at once, through the vector loads of strlen
// and memrchr, and a wide load that overlaps a narrow store still in flight
// cannot take its bytes from it and waits for the store to reach the cache,
// which costs about as much as the rest of a short trim. A text that does
// change gets the stores it needs and no other.
inline void trim_ascii_space(char *text)
{
    // A field seldom opens with more than a few blanks, and a byte loop over
    // those costs less than the call; a longer run goes to strspn, which the
    // C library scans many bytes at a time, whatever the locale.
    constexpr int leading_bytes_by_hand = 8;
    const char *start = text;
    for (int i = 0; i < leading_bytes_by_hand && is_ascii_space(*start); ++i)
        ++start;
    if (is_ascii_space(*start))
        start += std::strspn(start, ascii_space);
    const std::size_t full_length = std::strlen(start);
    std::size_t length = full_length;
    while (length > 0 && is_ascii_space(start[length - 1]))
        --length;
    if (start == text && length == full_length)
        return;
    // The text keeps its address: callers hold on to it.
    if (start != text)
        std::memmove(text, start, length);
    text[length] = '\0';
}

} // namespace viq::companion

#endif // VIQC_TRIM_ASCII_SPACE_H
