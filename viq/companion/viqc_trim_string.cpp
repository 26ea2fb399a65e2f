#include "viqc.h"

#include <cstring>

namespace
{

// The C locale's white space, spelled out so that no locale setting of the
// host program can make an 8-bit character count as space.
constexpr char ascii_space[] = " \t\n\v\f\r";

bool is_ascii_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

extern "C" void VIQC_CALL viqc_trim_string(char *text)
{
    if (text == nullptr)
        return;
    // strspn compares bytes, whatever the locale, and the C library scans
    // many at a time where a byte loop takes one per step.
    const char *start = text + std::strspn(text, ascii_space);
    std::size_t length = std::strlen(start);
    while (length > 0 && is_ascii_space(start[length - 1]))
        --length;
    // The text keeps its address: callers hold on to it.
    if (start != text)
        std::memmove(text, start, length);
    text[length] = '\0';
}
