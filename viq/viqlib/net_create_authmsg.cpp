// SPDX-License-Identifier: MIT
#include "authmsg_format.h"

#include <cstdint>
#include <cstring>

namespace
{

// The length of `text`, or `limit` when no NUL comes sooner. memchr stops
// at the first match, so nothing past the terminator is read.
std::size_t bounded_length(const char *text, std::size_t limit)
{
    const void *nul = std::memchr(text, '\0', limit);
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nul) - text) : limit;
}

char *append(char *out, const char *bytes, std::size_t count)
{
    std::memcpy(out, bytes, count);
    return out + count;
}

} // namespace

extern "C" uint32_t VIQC_CALL net_create_authmsg(const char *first, const char *second,
                                                 const viqc_package *package,
                                                 unsigned char **msg_out, uint32_t *len_out)
{
    using namespace viq::authmsg;

    // A field this long already makes the header too long, so no length is
    // looked at further than that.
    constexpr std::size_t field_room = longest_header + 1 - header_overhead;
    const std::size_t first_length = bounded_length(first, field_room);
    const std::size_t second_length = bounded_length(second, field_room - first_length);
    const std::size_t header_length = header_overhead + first_length + second_length;

    const uint32_t payload_length = package != nullptr ? package->size : 0;

    // A header cut to fit would lose its line feed and be no message at all,
    // and the message's length must fit its 32 bits.
    if (header_length > longest_header || payload_length > UINT32_MAX - header_length) {
        *msg_out = nullptr;
        return NET_ERR_TOOLONG;
    }

    const auto length = static_cast<uint32_t>(header_length + payload_length);
    auto *message = static_cast<unsigned char *>(viqc_rtalloc(length));
    *msg_out = message;
    if (message == nullptr)
        return NET_ERR_NOMEM;
    // The header is written straight into the message: one copy of each field.
    char *end = append(reinterpret_cast<char *>(message), keyword, keyword_length);
    *end++ = separator;
    end = append(end, first, first_length);
    *end++ = separator;
    end = append(end, second, second_length);
    *end = terminator;
    if (payload_length != 0)
        std::memcpy(message + header_length, package->contents, payload_length);
    *len_out = length;
    return 0;
}
