// SPDX-License-Identifier: MIT
// Builds the message "VIQ alpha beta" with a three-byte payload and parses it
// back, once with exceptions and once with std::error_code, through
// <viq/viqlib.hpp>. Everything the library hands out is released by the
// objects that hold it; the program exits non-zero unless both round trips
// give back what went in.
#include <viq/viqlib.hpp>

#include <cstdio>
#include <string_view>
#include <system_error>

namespace
{

void print_bytes(viq::byte_view bytes)
{
    for (unsigned char byte : bytes)
        std::printf(" %02x", byte);
    std::printf("\n");
}

bool same(const viq::parsed_message &got, viq::byte_view payload)
{
    return got.first.view() == "alpha" && got.second && got.second->view() == "beta" &&
           std::string_view(reinterpret_cast<const char *>(got.payload.data()),
                            got.payload.size()) ==
               std::string_view(reinterpret_cast<const char *>(payload.data()), payload.size());
}

} // namespace

int main()
{
    const unsigned char payload[3] = {0x01, 0x02, 0x03};

    // With exceptions: each failure is a std::system_error.
    bool thrown_ok = false;
    try {
        viq::message message = viq::build("alpha", "beta", payload);
        std::printf("built %lu bytes:", static_cast<unsigned long>(message.size()));
        print_bytes(message.view());
        // The parser edits the header bytes in place; the message is ours.
        const viq::parsed_message got = viq::parse(message);
        std::printf("parsed first field \"%s\", second field \"%s\", %lu payload bytes:",
                    got.first.c_str(), got.second ? got.second->c_str() : "(none)",
                    static_cast<unsigned long>(got.payload.size()));
        print_bytes(got.payload.view());
        thrown_ok = same(got, payload);
    } catch (const std::system_error &error) {
        std::fprintf(stderr, "%s\n", error.what());
    }

    // Without: each call clears or sets the code, and gives an empty result
    // on failure.
    std::error_code ec;
    viq::message message = viq::build("alpha", "beta", payload, ec);
    viq::parsed_message got;
    if (!ec)
        got = viq::parse(message, ec);
    if (ec)
        std::fprintf(stderr, "%s: %s\n", ec.category().name(), ec.message().c_str());
    const bool code_ok = !ec && same(got, payload);

    std::printf("round trip with exceptions: %s; with std::error_code: %s\n",
                thrown_ok ? "same" : "DIFFERS", code_ok ? "same" : "DIFFERS");
    return thrown_ok && code_ok ? 0 : 1;
}
