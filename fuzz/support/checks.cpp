// SPDX-License-Identifier: MIT
#include "checks.h"

#include <cstring>
#include <memory>

#include "check.h"
#include "sentinels.h"
#include <viq/viqlib.h>

namespace viq::fuzz
{
namespace
{

using viq::test::unset_bytes;
using viq::test::unset_mode;
using viq::test::unset_size;
using viq::test::unset_text;

// A heap block of exactly `size` bytes holding a copy of `bytes`.
std::unique_ptr<unsigned char[]> exact_copy(const void *bytes, std::size_t size)
{
    // A size of 0 still gives a non-null block with no usable bytes, so the code under test gets a
    // real address even for empty input.
    std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
    // An empty input may come with a null address, which memcpy must not be given even for zero
    // bytes.
    if (size != 0)
        std::memcpy(block.get(), bytes, size);
    return block;
}

// A delivered text: a live block that holds exactly the expected text and its NUL.
void check_text(const TestCompanion &companion, const char *text, const std::string &expected,
                const char *what)
{
    // Still holding the sentinel means the parser never stored anything. This check comes first
    // because the next two need a real block.
    FUZZ_CHECK(text != nullptr && text != unset_text, what);
    // The text "ab" needs a block of 3 bytes. Checking the size first also keeps the memcmp below
    // inside the block.
    FUZZ_CHECK(companion.block_size(text) == int64_t(expected.size() + 1), what);
    FUZZ_CHECK(std::memcmp(text, expected.c_str(), expected.size() + 1) == 0, what);
}

} // namespace

// Works out the expected reading from the untouched message, runs the parser on a copy, then
// compares every output and companion counter with that reading and the refusals in force.
Reading parse_and_check(const TestCompanion &companion, const unsigned char *message,
                        std::size_t length)
{
    using viq::test::CompanionCall;
    // A greater length would turn negative in the cast to int32_t, and the parser would answer
    // NET_ERR_NOLINE whatever the bytes hold.
    FUZZ_CHECK(length <= INT32_MAX, "the input fits the parser's length");
    const Reading expected =
        viq::test::read_message(std::string(reinterpret_cast<const char *>(message), length));

    // The parser edits its buffer in place, so it gets a copy and `message` stays intact for the
    // comparisons below.
    auto buffer = exact_copy(message, length);
    // The outputs start at sentinels rather than NULL, so that "not written" can be told from
    // "NULL stored after a refusal".
    char *second = unset_text;
    char *first = unset_text;
    viqc_package package{unset_bytes, unset_mode, unset_size};

    // The companion may already have served a build in the same run, so the checks compare
    // differences from these counts, not totals.
    const int allocations_before = companion.allocations();
    const int trims_before = companion.count(CompanionCall::trim);
    const int setups_before = companion.count(CompanionCall::setup);
    const std::size_t live_before = companion.live_blocks();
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
        FUZZ_CHECK(companion.allocations() == allocations_before &&
                       companion.count(CompanionCall::trim) == trims_before &&
                       companion.count(CompanionCall::setup) == setups_before,
                   "the companion is not called");
        return expected;
    }

    // The outputs in the order in which they are allocated; the first refused
    // allocation ends the call.
    using viq::test::Output;
    const std::vector<Output> order = viq::test::outputs_in_order(expected);
    // The index one past the end stands for "nothing refused"; `i < failing` then holds for every
    // output in the loop below.
    std::size_t failing = order.size();
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Allocations are numbered from 1 across calls. After one build, three outputs are numbers
        // 2, 3 and 4; if number 3 is refused, `failing` becomes 1.
        if (companion.refuses(allocations_before + int(i) + 1)) {
            failing = i;
            break;
        }
    }
    const bool failed = failing < order.size();

    FUZZ_CHECK(result == (failed ? NET_ERR_NOMEM : 0u), "the result code");
    // The refused call is counted too: with three outputs and the second one refused, `failing` is
    // 1 and two allocations are expected.
    FUZZ_CHECK(companion.allocations() - allocations_before ==
                   int(failed ? failing + 1 : order.size()),
               "one allocation per output, none after a refusal");
    // The header is trimmed before the second field is allocated and the first field only after
    // it, so a refusal there leaves one trim. A refusal of the first field itself comes after
    // both.
    const bool second_refused = failed && order[failing] == Output::second;
    FUZZ_CHECK(companion.count(CompanionCall::trim) - trims_before == (second_refused ? 1 : 2),
               "header and first field trimmed");
    // The payload is the last output, so it is delivered only when no allocation at all was
    // refused.
    const bool payload_delivered = !expected.payload.empty() && !failed;
    FUZZ_CHECK(companion.count(CompanionCall::setup) - setups_before == (payload_delivered ? 1 : 0),
               "the package is set up once, after its copy");

    for (std::size_t i = 0; i < order.size(); ++i) {
        // Outputs before the failing one are delivered, the failing one holds NULL, and later ones
        // keep their sentinels.
        const bool stored = i < failing, refused = i == failing;
        switch (order[i]) {
        case Output::second:
            if (stored)
                check_text(companion, second, *expected.second, "second field delivered");
            else
                FUZZ_CHECK(second == (refused ? nullptr : unset_text), "second field state");
            break;
        case Output::first:
            if (stored)
                check_text(companion, first, expected.first, "first field delivered");
            else
                FUZZ_CHECK(first == (refused ? nullptr : unset_text), "first field state");
            break;
        case Output::payload:
            if (stored) {
                FUZZ_CHECK(package.mode == VIQC_MODE_OWNED, "owned package");
                FUZZ_CHECK(package.size == expected.payload.size(), "package size");
                FUZZ_CHECK(companion.block_size(package.contents) == int64_t(package.size),
                           "payload block of exactly its size");
                FUZZ_CHECK(std::memcmp(package.contents, expected.payload.data(),
                                       expected.payload.size()) == 0,
                           "payload delivered intact");
            } else {
                // The parser stores the copy's address in `contents` before it sets the package
                // up, so a refusal shows as NULL there while mode and size stay as they were.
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
    // Without payload the loop has no payload entry to visit, so the untouched package is checked
    // here.
    if (expected.payload.empty())
        FUZZ_CHECK(package.contents == unset_bytes && package.mode == unset_mode &&
                       package.size == unset_size,
                   "no payload leaves the package");

    // The payload bytes of the caller's buffer are never changed.
    const std::size_t header_part = length - expected.payload.size();
    // Only bytes behind the first line feed are compared, as the header is scratch. For "VIQ a
    // b\nxy" the length is 10, the payload 2 and the header part 8.
    FUZZ_CHECK(std::memcmp(buffer.get() + header_part, message + header_part,
                           expected.payload.size()) == 0,
               "the input's payload bytes are unchanged");

    // Everything delivered is the caller's and goes back through the companion.
    if (second != unset_text)
        viqc_rtfree(second);
    if (first != unset_text)
        viqc_rtfree(first);
    // After a refused payload `contents` is NULL, not the sentinel, so the release still runs; it
    // then has no block to free.
    if (package.contents != unset_bytes)
        viqc_release_package(&package);
    FUZZ_CHECK(companion.live_blocks() == live_before,
               "every delivered block released, nothing else live");
    return expected;
}

// Predicts refusal or success from the size rules and the companion's refusals, calls the builder
// once, and checks the matching outcome in the order in which the builder can stop: too long, out
// of memory, built.
std::optional<std::vector<unsigned char>>
build_and_check(const TestCompanion &companion, const std::string &first, const std::string &second,
                const std::string *payload, std::optional<uint32_t> claimed_size)
{
    // The builder sees the texts up to their first NUL.
    const std::string first_text = first.c_str(), second_text = second.c_str();
    const auto first_block = exact_copy(first_text.c_str(), first_text.size() + 1);
    const auto second_block = exact_copy(second_text.c_str(), second_text.size() + 1);
    std::unique_ptr<unsigned char[]> payload_block;
    viqc_package package{nullptr, unset_mode, 0};
    // A claimed size wins over `payload`: the package keeps its null address and the payload bytes
    // are not used.
    if (claimed_size) {
        package.size = *claimed_size;
    } else if (payload != nullptr) {
        payload_block = exact_copy(payload->data(), payload->size());
        package.contents = payload_block.get();
        package.size = uint32_t(payload->size());
    }
    const viqc_package given = package;
    // An empty payload still passes a package, of size 0, while a null `payload` passes no
    // package; both give a message that ends at the line feed.
    const bool has_package = claimed_size || payload != nullptr;

    const bool too_long = viq::test::too_long(first_text.size(), second_text.size(), package.size);
    // This must stop the run before the call, since a builder that accepted the claim would read
    // from null. With fields "a" and "b" the header is 8 bytes, so a claim of 4294967288 makes
    // 4294967296, one past the limit.
    FUZZ_CHECK(!claimed_size || too_long, "a claimed size is only safe when refused");

    unsigned char *message = unset_bytes;
    uint32_t length = unset_size;
    using viq::test::CompanionCall;
    const int allocations_before = companion.allocations();
    const int trims_before = companion.count(CompanionCall::trim);
    const int setups_before = companion.count(CompanionCall::setup);
    const std::size_t live_before = companion.live_blocks();
    const uint32_t result = net_create_authmsg(reinterpret_cast<const char *>(first_block.get()),
                                               reinterpret_cast<const char *>(second_block.get()),
                                               has_package ? &package : nullptr, &message, &length);

    // Comparing the whole record bytewise works because viqc_package has no padding, as the layout
    // check in viqc.h enforces.
    FUZZ_CHECK(std::memcmp(&package, &given, sizeof package) == 0, "the package is only read");
    FUZZ_CHECK(companion.count(CompanionCall::trim) == trims_before &&
                   companion.count(CompanionCall::setup) == setups_before,
               "the builder only allocates");
    if (too_long) {
        FUZZ_CHECK(result == NET_ERR_TOOLONG, "too long gives NET_ERR_TOOLONG");
        FUZZ_CHECK(message == nullptr && length == unset_size, "NULL stored, length not written");
        FUZZ_CHECK(companion.allocations() == allocations_before, "nothing allocated");
        return std::nullopt;
    }
    // A refused call counts as well, so this holds for both outcomes below.
    FUZZ_CHECK(companion.allocations() == allocations_before + 1, "one allocation");
    if (companion.refuses(allocations_before + 1)) {
        FUZZ_CHECK(result == NET_ERR_NOMEM, "a refused allocation gives NET_ERR_NOMEM");
        FUZZ_CHECK(message == nullptr && length == unset_size, "NULL stored, length not written");
        return std::nullopt;
    }

    // Dereferencing is allowed only because the too-long case, which includes every claimed size,
    // has already returned.
    const std::string expected =
        *viq::test::built_message(first_text, second_text, payload != nullptr ? *payload : "");
    FUZZ_CHECK(result == 0, "the message is built");
    FUZZ_CHECK(length == expected.size(), "the length out-parameter");
    FUZZ_CHECK(companion.block_size(message) == int64_t(length),
               "one block of exactly the message");
    FUZZ_CHECK(std::memcmp(message, expected.data(), length) == 0, "the message bytes");
    // The bytes are copied out before the block is released, so the caller owns no companion block
    // and the live count can be checked here.
    std::vector<unsigned char> copy(message, message + length);
    viqc_rtfree(message);
    FUZZ_CHECK(companion.live_blocks() == live_before, "nothing else live");
    return copy;
}

// Reads both lengths, then both texts, then the rest. The bytes 3, 0, 1, 0 followed by "abcde"
// give "abc", "d" and the payload "e".
Fields split_fields(const unsigned char *data, std::size_t size)
{
    Fields fields;
    auto take_length = [&]() -> std::size_t {
        // A lone leftover byte cannot form a length; it is dropped, and everything taken
        // afterwards is empty.
        if (size < 2) {
            size = 0;
            return 0;
        }
        // The low byte comes first: 2 then 1 gives 2 + 256 = 258. The largest length is 65535.
        const std::size_t value = data[0] | std::size_t(data[1]) << 8;
        data += 2;
        size -= 2;
        return value;
    };
    auto take_text = [&](std::size_t wanted) {
        // A length of 258 with 5 bytes left takes those 5 and leaves nothing for the later fields.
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
    // `size` is passed by value, so the lambda can reduce the original while taking all that is
    // left.
    fields.payload = take_text(size);
    return fields;
}

} // namespace viq::fuzz
