// SPDX-License-Identifier: MIT
#include "floor.h"

#include <cstring>

#include <viq/viqlib.h>

// Kept out of line (and in a translation unit of its own) so that, like the
// codec behind its shared library, it is called and never inlined into the
// benchmark loop.
#if defined(_MSC_VER)
#define VIQ_BENCH_NOINLINE __declspec(noinline)
#else
#define VIQ_BENCH_NOINLINE __attribute__((noinline))
#endif

namespace viq::bench
{

VIQ_BENCH_NOINLINE uint32_t floor_create_authmsg(const char *first, const char *second,
                                                 const viqc_package *package,
                                                 unsigned char **msg_out, uint32_t *len_out)
{
    const std::size_t first_length = std::strlen(first);
    const std::size_t second_length = std::strlen(second);
    const std::size_t header_length = first_length + second_length + NET_AUTHMSG_HEADER_OVERHEAD;
    const uint32_t payload_length = package != nullptr ? package->size : 0;
    if (header_length > NET_AUTHMSG_HEADER_MAX || payload_length > UINT32_MAX - header_length) {
        *msg_out = nullptr;
        return NET_ERR_TOOLONG;
    }
    const auto length = static_cast<uint32_t>(header_length + payload_length);
    auto *message = static_cast<unsigned char *>(viqc_rtalloc(length));
    *msg_out = message;
    if (message == nullptr)
        return NET_ERR_NOMEM;
    std::memcpy(message, "VIQ ", 4);
    std::memcpy(message + 4, first, first_length);
    message[4 + first_length] = ' ';
    std::memcpy(message + 5 + first_length, second, second_length);
    message[header_length - 1] = '\n';
    if (payload_length != 0)
        std::memcpy(message + header_length, package->contents, payload_length);
    *len_out = length;
    return 0;
}

namespace
{

bool is_white(char c)
{
    // The range takes in tab, line feed, vertical tab, form feed and carriage return, whatever the
    // locale; bytes from 0x80 up fall outside it whether char is signed or not.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char *copy_text(const char *text, std::size_t length)
{
    auto *copy = static_cast<char *>(viqc_rtalloc(static_cast<uint32_t>(length + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// The last space among the `length` bytes at `text`, or NULL. The benchmark
// runs where glibc has memrchr; the loop keeps the floor building elsewhere.
char *last_space(char *text, std::size_t length)
{
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return static_cast<char *>(memrchr(text, ' ', length));
#else
    while (length-- > 0) {
        if (text[length] == ' ')
            return text + length;
    }
    return nullptr;
#endif
}

} // namespace

// Works inside the caller's buffer: the line feed and the splitting space become NULs and the
// trims shift text, so a second parse needs the header restored. The fields and payload are
// delivered as separate copies.
VIQ_BENCH_NOINLINE uint32_t floor_parse_authmsg(unsigned char *msg, int32_t len, char **second_out,
                                                viqc_package *package, char **first_out)
{
    if (len <= 0)
        return NET_ERR_NOLINE;
    auto *line_end = static_cast<unsigned char *>(std::memchr(msg, '\n', std::size_t(len)));
    if (line_end == nullptr)
        return NET_ERR_NOLINE;
    const std::size_t payload_length = std::size_t(msg + len - (line_end + 1));

    *line_end = '\0';
    char *header = reinterpret_cast<char *>(msg);
    floor_trim_string(header);
    const std::size_t header_length = std::strlen(header);

    // In "VIQ alpha beta" the header length is 14 and the last space is at 9, so the second field
    // is 14 - 9 - 1 = 4 bytes. The length test also keeps the subtraction from wrapping on an
    // empty header.
    char *split = header_length > 1 ? last_space(header + 1, header_length - 1) : nullptr;
    if (split != nullptr) {
        if ((*second_out = copy_text(split + 1, header_length - std::size_t(split - header) - 1)) ==
            nullptr)
            return NET_ERR_NOMEM;
        *split = '\0';
    }
    // A header under four bytes leaves this at its terminating NUL, which yields an empty first
    // field, not a null one.
    char *first = header + (header_length >= 4 ? 4 : header_length);
    // The first trim reached only the ends of the whole header; white space after the prefix or
    // before the split is still there.
    floor_trim_string(first);
    if ((*first_out = copy_text(first, std::strlen(first))) == nullptr)
        return NET_ERR_NOMEM;

    if (payload_length == 0)
        return 0;
    void *contents = viqc_rtalloc(static_cast<uint32_t>(payload_length));
    package->contents = contents;
    if (contents == nullptr)
        return NET_ERR_NOMEM;
    // The edits above stop at line_end, so the payload bytes are still as received.
    std::memcpy(contents, line_end + 1, payload_length);
    viqc_setup_package(package, contents, static_cast<uint32_t>(payload_length), VIQC_MODE_OWNED);
    return 0;
}

// A second trim, on purpose, beside the companion's: the floor must not call
// the code that it measures. It follows the same rule of stores: nothing at
// all when the text stays as it is, so that the parse's next reads of the
// text never wait for a store that the work does not require.
VIQ_BENCH_NOINLINE void floor_trim_string(char *text)
{
    char *start = text;
    while (is_white(*start))
        ++start;
    const std::size_t full_length = std::strlen(start);
    std::size_t length = full_length;
    while (length > 0 && is_white(start[length - 1]))
        --length;
    if (start == text && length == full_length)
        return;
    if (start != text)
        std::memmove(text, start, length);
    text[length] = '\0';
}

} // namespace viq::bench
