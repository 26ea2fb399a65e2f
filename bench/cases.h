/* SPDX-License-Identifier: MIT */
// The messages that the benchmark measures, shared with
// tests/bench_cases_test.cpp so that the tests check exactly what the
// benchmark times. A header alone: the tests need no Google Benchmark.
#ifndef VIQ_BENCH_CASES_H
#define VIQ_BENCH_CASES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace viq::bench
{

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// Payload bytes of every value, line feeds and NULs included.
inline std::vector<unsigned char> payload_bytes(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

struct BuildCase {
    std::string name;
    std::string first, second;
    bool has_package;
    std::vector<unsigned char> payload;
};

struct ParseCase {
    std::string name;
    std::vector<unsigned char> message;
};

inline std::vector<BuildCase> build_cases()
{
    return {
        // "VIQ alpha beta\n" and three payload bytes: 18 bytes.
        {"build/alpha_beta", "alpha", "beta", true, payload_bytes(3)},
        {"build/payload_64KiB", "alpha", "beta", true, payload_bytes(64 * KiB)},
        {"build/payload_1MiB", "alpha", "beta", true, payload_bytes(1 * MiB)},
        // 4 + 1000 + 1 + 1041 + 1 = 2047 bytes, the longest header; no package.
        {"build/header_2047", std::string(1000, 'f'), std::string(1041, 's'), false, {}},
    };
}

inline std::vector<unsigned char> bytes_of(const std::string &text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

inline std::vector<unsigned char> with_payload(const std::string &header, std::size_t payload)
{
    std::vector<unsigned char> message = bytes_of(header);
    const std::vector<unsigned char> bytes = payload_bytes(payload);
    message.insert(message.end(), bytes.begin(), bytes.end());
    return message;
}

// A header of `size` bytes, line feed included and nothing behind it, whose
// first field opens with size/2 spaces and then alternates a letter and a
// space: "VIQ " + spaces + "x x ... x" + " second\n".
inline std::vector<unsigned char> long_header(std::size_t size)
{
    const std::string head = "VIQ " + std::string(size / 2, ' ');
    const std::string tail = " second\n";
    std::string inner(size - head.size() - tail.size(), 'x');
    for (std::size_t i = 1; i + 1 < inner.size(); i += 2)
        inner[i] = ' ';
    return bytes_of(head + inner + tail);
}

// `size` bytes of which none is a line feed.
inline std::vector<unsigned char> no_line_feed(std::size_t size)
{
    std::vector<unsigned char> message = with_payload("VIQ alpha beta", size - 14);
    for (unsigned char &byte : message) {
        if (byte == '\n')
            byte = 'x';
    }
    return message;
}

inline std::vector<ParseCase> parse_cases()
{
    return {
        {"parse/alpha_beta", with_payload("VIQ alpha beta\n", 3)},
        {"parse/payload_64KiB", with_payload("VIQ alpha beta\n", 64 * KiB)},
        {"parse/payload_1MiB", with_payload("VIQ alpha beta\n", 1 * MiB)},
        {"parse/header_2047",
         bytes_of("VIQ " + std::string(1000, 'f') + " " + std::string(1041, 's') + "\n")},
        {"parse/long_header_64KiB", long_header(64 * KiB)},
        {"parse/long_header_1MiB", long_header(1 * MiB)},
        {"parse/no_lf_64KiB", no_line_feed(64 * KiB)},
        {"parse/no_lf_1MiB", no_line_feed(1 * MiB)},
    };
}

// The companion's trim on its own: fields of a few bytes, bare and padded as
// a peer may send them, and the text that the parser's second trim gets in
// the long-header case, from the first field's offset up to the last space,
// NUL-terminated.
struct TrimCase {
    std::string name;
    std::vector<unsigned char> text; // NUL included
};

inline std::vector<TrimCase> trim_cases()
{
    auto text = [](const std::string &bytes) {
        std::vector<unsigned char> with_nul = bytes_of(bytes);
        with_nul.push_back('\0');
        return with_nul;
    };
    std::vector<TrimCase> cases = {
        {"trim/alpha", text("alpha")},
        {"trim/padded_alpha", text("  alpha \r")},
    };
    for (std::size_t size : {64 * KiB, 1 * MiB}) {
        std::vector<unsigned char> header = long_header(size);
        std::vector<unsigned char> field(header.begin() + 4, header.end() - 8); // drop " second\n"
        field.push_back('\0');
        cases.push_back({size == MiB ? "trim/first_field_1MiB" : "trim/first_field_64KiB", field});
    }
    return cases;
}

} // namespace viq::bench

#endif
