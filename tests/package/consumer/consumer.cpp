// SPDX-License-Identifier: MIT
// A C++17 program of a viqlib user, built against an installed package with
// <viq/viqlib.hpp> as its only include of the library: it round-trips one
// message in both forms and releases all it was handed.
#include <viq/viqlib.hpp>

#include <cstdio>
#include <string>
#include <string_view>

int main()
{
    using namespace std::string_literals;
    const std::string bytes = "\0\n\r\xff"s;
    try {
        viq::message message = viq::build("installed", "package", bytes);
        std::error_code ec;
        const viq::parsed_message got = viq::parse(message, ec);
        const bool same = !ec && message.size() == 26 && got.first.view() == "installed" &&
                          got.second && got.second->view() == "package" &&
                          std::string_view(reinterpret_cast<const char *>(got.payload.data()),
                                           got.payload.size()) == bytes;
        if (!same) {
            std::fprintf(stderr, "round trip differs (%s)\n", ec.message().c_str());
            return 2;
        }
    } catch (const std::system_error &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::puts("C++ round trip through the installed package ok");
    return 0;
}
