// SPDX-License-Identifier: MIT
#include "authmsg_format.h"
#include "last_separator.h"

#include <cstdint>
#include <cstring>

namespace
{

// A new NUL-terminated copy of the `length` bytes at `text`, stored through
// `out` before it is checked, so that the caller sees NULL on failure.
bool deliver_text(const char *text, std::size_t length, char **out)
{
    auto *copy = static_cast<char *>(viqc_rtalloc(static_cast<uint32_t>(length + 1)));
    *out = copy;
    if (copy == nullptr)
        return false;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return true;
}

} // namespace

extern "C" uint32_t VIQC_CALL net_parse_authmsg(unsigned char *msg, int32_t len, char **second_out,
                                                viqc_package *package, char **first_out)
{
    using namespace viq::authmsg;

    if (len <= 0)
        return NET_ERR_NOLINE;
    const auto length = static_cast<std::size_t>(len);
    auto *line_end = static_cast<unsigned char *>(std::memchr(msg, terminator, length));
    if (line_end == nullptr)
        return NET_ERR_NOLINE;
    const unsigned char *payload = line_end + 1;
    const auto payload_length = static_cast<std::size_t>(msg + length - payload);

    // From here on the header is a C string inside the caller's buffer; a
    // NUL sent inside it ends it early.
    *line_end = '\0';
    char *header = reinterpret_cast<char *>(msg);
    viqc_trim_string(header);
    const std::size_t header_length = std::strlen(header);

    const std::size_t split = last_separator(header, header_length);
    if (split != 0) {
        if (!deliver_text(header + split + 1, header_length - split - 1, second_out))
            return NET_ERR_NOMEM;
        header[split] = '\0';
    }

    // A header too short to reach the first field's offset has an empty one:
    // its terminating NUL stands in for it.
    char *first =
        header_length >= first_field_offset ? header + first_field_offset : header + header_length;
    viqc_trim_string(first);
    if (!deliver_text(first, std::strlen(first), first_out))
        return NET_ERR_NOMEM;

    if (payload_length == 0)
        return 0;
    void *contents = viqc_rtalloc(static_cast<uint32_t>(payload_length));
    package->contents = contents;
    if (contents == nullptr)
        return NET_ERR_NOMEM;
    std::memcpy(contents, payload, payload_length);
    // The payload's length reaches the caller only through the companion's
    // record; what the companion says of it is not part of our result.
    viqc_setup_package(package, contents, static_cast<uint32_t>(payload_length), VIQC_MODE_OWNED);
    return 0;
}
