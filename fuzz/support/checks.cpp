#include "checks.h"

#include <cstring>
#include <memory>

#include "check.h"
#include "fuzz_companion.h"
#include "viqlib.h"

namespace viq::fuzz
{
namespace
{

bool is_ascii_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Sentinels in the out-parameters tell "not written" from "written".
char unset_text[] = "unset";
unsigned char unset_bytes[] = "unset";
constexpr uint32_t unset_mode = 0xA5A5A5A5u;
constexpr uint32_t unset_size = 0x5A5A5A5Au;

// A heap block of exactly `size` bytes holding a copy of `bytes`.
std::unique_ptr<unsigned char[]> exact_copy(const void *bytes, std::size_t size)
{
    std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
    if (size != 0)
        std::memcpy(block.get(), bytes, size);
    return block;
}

// A delivered text: a live block that holds exactly the expected text and its NUL.
void check_text(const char *text, const std::string &expected, const char *what)
{
    FUZZ_CHECK(text != nullptr && text != unset_text, what);
    FUZZ_CHECK(block_size(text) == int64_t(expected.size() + 1), what);
    FUZZ_CHECK(std::memcmp(text, expected.c_str(), expected.size() + 1) == 0, what);
}

} // namespace

std::string trim_ascii(const std::string &text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_ascii_space(text[begin]))
        ++begin;
    while (end > begin && is_ascii_space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

Reading read_by_the_rules(const unsigned char *message, std::size_t length)
{
    Reading reading;
    const auto *bytes = reinterpret_cast<const char *>(message);
    const std::string all(bytes, length);
    const std::size_t lf = all.find('\n');
    if (lf == std::string::npos)
        return reading;
    reading.has_line = true;
    reading.payload = all.substr(lf + 1);

    // A NUL ends the header early; then it is trimmed.
    std::string header = all.substr(0, lf);
    header = trim_ascii(header.substr(0, header.find('\0')));
    const std::size_t size = header.size();

    // The last space at position 1 or later separates the fields.
    std::size_t split = 0;
    for (std::size_t at = size; at-- > 1;) {
        if (header[at] == ' ') {
            split = at;
            break;
        }
    }
    if (split != 0)
        reading.second = header.substr(split + 1);
    // The first field starts at position 4 and runs to the separator when
    // that lies at 4 or later, else to the header's end.
    if (size >= 4)
        reading.first = trim_ascii(header.substr(4, (split >= 4 ? split : size) - 4));
    return reading;
}

Reading parse_and_check(const unsigned char *message, std::size_t length)
{
    FUZZ_CHECK(length <= INT32_MAX, "the input fits the parser's length");
    const Reading expected = read_by_the_rules(message, length);

    auto buffer = exact_copy(message, length);
    char *second = unset_text;
    char *first = unset_text;
    viqc_package package{unset_bytes, unset_mode, unset_size};

    const int allocations_before = allocations();
    const int trims_before = trims();
    const int setups_before = setups();
    const std::size_t live_before = live_blocks();
    const uint32_t result =
        net_parse_authmsg(buffer.get(), int32_t(length), &second, &package, &first);

    if (!expected.has_line) {
        FUZZ_CHECK(result == NET_ERR_NOLINE, "no line feed gives NET_ERR_NOLINE");
        FUZZ_CHECK(second == unset_text && first == unset_text, "no text is written");
        FUZZ_CHECK(package.contents == unset_bytes && package.mode == unset_mode &&
                       package.size == unset_size,
                   "the package is not touched");
        FUZZ_CHECK(length == 0 || std::memcmp(buffer.get(), message, length) == 0,
                   "the buffer is not touched");
        FUZZ_CHECK(allocations() == allocations_before && trims() == trims_before &&
                       setups() == setups_before,
                   "the companion is not called");
        return expected;
    }

    // The outputs in the order in which they are allocated; the first refused
    // allocation ends the call.
    enum Output { second_text, first_text, payload_block };
    std::vector<Output> order;
    if (expected.second)
        order.push_back(second_text);
    order.push_back(first_text);
    if (!expected.payload.empty())
        order.push_back(payload_block);
    std::size_t failing = order.size();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (refuses(allocations_before + int(i) + 1)) {
            failing = i;
            break;
        }
    }
    const bool failed = failing < order.size();

    FUZZ_CHECK(result == (failed ? NET_ERR_NOMEM : 0u), "the result code");
    FUZZ_CHECK(allocations() - allocations_before == int(failed ? failing + 1 : order.size()),
               "one allocation per output, none after a refusal");
    const bool second_refused = failed && order[failing] == second_text;
    FUZZ_CHECK(trims() - trims_before == (second_refused ? 1 : 2),
               "header and first field trimmed");
    const bool payload_delivered = !expected.payload.empty() && !failed;
    FUZZ_CHECK(setups() - setups_before == (payload_delivered ? 1 : 0),
               "the package is set up once, after its copy");

    for (std::size_t i = 0; i < order.size(); ++i) {
        const bool stored = i < failing, refused = i == failing;
        switch (order[i]) {
        case second_text:
            if (stored)
                check_text(second, *expected.second, "second field delivered");
            else
                FUZZ_CHECK(second == (refused ? nullptr : unset_text), "second field state");
            break;
        case first_text:
            if (stored)
                check_text(first, expected.first, "first field delivered");
            else
                FUZZ_CHECK(first == (refused ? nullptr : unset_text), "first field state");
            break;
        case payload_block:
            if (stored) {
                FUZZ_CHECK(package.mode == VIQC_MODE_OWNED, "owned package");
                FUZZ_CHECK(package.size == expected.payload.size(), "package size");
                FUZZ_CHECK(block_size(package.contents) == int64_t(package.size),
                           "payload block of exactly its size");
                FUZZ_CHECK(std::memcmp(package.contents, expected.payload.data(),
                                       expected.payload.size()) == 0,
                           "payload delivered intact");
            } else {
                FUZZ_CHECK(package.contents == (refused ? nullptr : unset_bytes),
                           "package contents state");
                FUZZ_CHECK(package.mode == unset_mode && package.size == unset_size,
                           "a refused payload leaves the rest of the package");
            }
            break;
        }
    }
    if (second == unset_text)
        FUZZ_CHECK(!expected.second || failing == 0, "second field written when it exists");
    if (expected.payload.empty())
        FUZZ_CHECK(package.contents == unset_bytes && package.mode == unset_mode &&
                       package.size == unset_size,
                   "no payload leaves the package");

    // The payload bytes of the caller's buffer are never changed.
    const std::size_t header_part = length - expected.payload.size();
    FUZZ_CHECK(std::memcmp(buffer.get() + header_part, message + header_part,
                           expected.payload.size()) == 0,
               "the input's payload bytes are unchanged");

    // Everything delivered is the caller's and goes back through the companion.
    if (second != unset_text)
        viqc_rtfree(second);
    if (first != unset_text)
        viqc_rtfree(first);
    if (package.contents != unset_bytes)
        viqc_release_package(&package);
    FUZZ_CHECK(live_blocks() == live_before, "every delivered block released, nothing else live");
    return expected;
}

std::optional<std::vector<unsigned char>> build_and_check(const std::string &first,
                                                          const std::string &second,
                                                          const std::string *payload,
                                                          std::optional<uint32_t> claimed_size)
{
    // The builder sees the texts up to their first NUL.
    const std::string first_text = first.c_str(), second_text = second.c_str();
    const auto first_block = exact_copy(first_text.c_str(), first_text.size() + 1);
    const auto second_block = exact_copy(second_text.c_str(), second_text.size() + 1);
    std::unique_ptr<unsigned char[]> payload_block;
    viqc_package package{nullptr, unset_mode, 0};
    if (claimed_size) {
        package.size = *claimed_size;
    } else if (payload != nullptr) {
        payload_block = exact_copy(payload->data(), payload->size());
        package.contents = payload_block.get();
        package.size = uint32_t(payload->size());
    }
    const viqc_package given = package;
    const bool has_package = claimed_size || payload != nullptr;

    const std::size_t header_length = 6 + first_text.size() + second_text.size();
    const bool too_long =
        header_length > NET_AUTHMSG_HEADER_MAX || package.size > UINT32_MAX - header_length;
    FUZZ_CHECK(!claimed_size || too_long, "a claimed size is only safe when refused");

    unsigned char *message = unset_bytes;
    uint32_t length = unset_size;
    const int allocations_before = allocations();
    const int trims_before = trims(), setups_before = setups();
    const std::size_t live_before = live_blocks();
    const uint32_t result = net_create_authmsg(reinterpret_cast<const char *>(first_block.get()),
                                               reinterpret_cast<const char *>(second_block.get()),
                                               has_package ? &package : nullptr, &message, &length);

    FUZZ_CHECK(std::memcmp(&package, &given, sizeof package) == 0, "the package is only read");
    FUZZ_CHECK(trims() == trims_before && setups() == setups_before, "the builder only allocates");
    if (too_long) {
        FUZZ_CHECK(result == NET_ERR_TOOLONG, "too long gives NET_ERR_TOOLONG");
        FUZZ_CHECK(message == nullptr && length == unset_size, "NULL stored, length not written");
        FUZZ_CHECK(allocations() == allocations_before, "nothing allocated");
        return std::nullopt;
    }
    FUZZ_CHECK(allocations() == allocations_before + 1, "one allocation");
    if (refuses(allocations_before + 1)) {
        FUZZ_CHECK(result == NET_ERR_NOMEM, "a refused allocation gives NET_ERR_NOMEM");
        FUZZ_CHECK(message == nullptr && length == unset_size, "NULL stored, length not written");
        return std::nullopt;
    }

    std::string expected = "VIQ " + first_text + " " + second_text + "\n";
    if (payload != nullptr)
        expected += *payload;
    FUZZ_CHECK(result == 0, "the message is built");
    FUZZ_CHECK(length == expected.size(), "the length out-parameter");
    FUZZ_CHECK(block_size(message) == int64_t(length), "one block of exactly the message");
    FUZZ_CHECK(std::memcmp(message, expected.data(), length) == 0, "the message bytes");
    std::vector<unsigned char> copy(message, message + length);
    viqc_rtfree(message);
    FUZZ_CHECK(live_blocks() == live_before, "nothing else live");
    return copy;
}

Fields split_fields(const unsigned char *data, std::size_t size)
{
    Fields fields;
    auto take_length = [&]() -> std::size_t {
        if (size < 2) {
            size = 0;
            return 0;
        }
        const std::size_t value = data[0] | std::size_t(data[1]) << 8;
        data += 2;
        size -= 2;
        return value;
    };
    auto take_text = [&](std::size_t wanted) {
        const std::size_t count = wanted < size ? wanted : size;
        std::string text(reinterpret_cast<const char *>(data), count);
        data += count;
        size -= count;
        return text;
    };
    const std::size_t first_length = take_length();
    const std::size_t second_length = take_length();
    fields.first = take_text(first_length);
    fields.second = take_text(second_length);
    fields.payload = take_text(size);
    return fields;
}

} // namespace viq::fuzz
