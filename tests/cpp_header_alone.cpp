// SPDX-License-Identifier: MIT
// <viq/viqlib.hpp> with nothing before it, compiled (not run) by each C++
// compiler at hand with every warning an error. Warnings inside templates
// show only when they are instantiated, so every call form is used here.
#include <viq/viqlib.hpp>

#include <array>
#include <vector>

std::size_t use_every_form(std::vector<unsigned char> &bytes, const std::array<std::byte, 4> &array,
                           const char *text, std::error_code &ec)
{
    const unsigned char c_array[] = {1, 2};
    viq::message a = viq::build(text, std::string(text), bytes);
    viq::message b = viq::build(std::string_view(text), text, array, ec);
    viq::message c = viq::build(text, text, c_array);
    viq::message d = viq::build(text, text, {bytes.data(), bytes.size()}, ec);
    viq::message e = viq::build(text, text, ec);
    viq::parsed_message parsed = viq::parse(bytes);
    viq::parsed_message again = viq::parse(a, ec);
    viq::message f = viq::build(parsed.first, *again.second, again.payload);
    return b.size() + c.size() + d.size() + e.size() + f.size() +
           viq::to_error_code(NET_ERR_NOMEM).message().size();
}
