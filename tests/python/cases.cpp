// SPDX-License-Identifier: MIT
// Hands the parser's table of cases and the rules' model to the Python
// module's tests, so that they check the module against the same table and
// the same model as the C tests rather than against a copy of their own.
//
//   viq_python_cases table   prints the table as a JSON array
//   viq_python_cases model   answers one JSON line for each line read:
//       build FIRST SECOND PAYLOAD  what the builder writes and what reads back
//       read MESSAGE                what the reader makes of a message
//
// Bytes travel as lower-case hex, "-" standing for none on the input lines.
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "model.h"
#include "parse_cases.h"

namespace
{

using viq::test::Reading;

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return '"' + out + '"';
}

std::string hex(const std::optional<std::string> &bytes)
{
    return bytes ? hex(*bytes) : "null";
}

std::string unhex(const std::string &text)
{
    std::string out;
    if (text == "-")
        return out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

std::string quoted(const char *text)
{
    std::string out = "\"";
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + '"';
}

std::string json(const Reading &reading)
{
    return "{\"has_line\": " + std::string(reading.has_line ? "true" : "false") +
           ", \"second\": " + hex(reading.second) + ", \"first\": " + hex(reading.first) +
           ", \"payload\": " + hex(reading.payload) + "}";
}

const char *trim_name(viq::test::Trim trim)
{
    switch (trim) {
    case viq::test::Trim::spaces:
        return "spaces";
    case viq::test::Trim::none:
        return "none";
    case viq::test::Trim::real:
        break;
    }
    return "real";
}

void table()
{
    const char *separator = "[\n";
    for (const auto &c : viq::test::parse_cases()) {
        std::cout << separator << "{\"what\": " << quoted(c.what)
                  << ", \"message\": " << hex(c.message) << ", \"result\": " << c.result
                  << ", \"second\": " << hex(c.second) << ", \"first\": " << hex(c.first)
                  << ", \"payload\": " << hex(c.payload) << ", \"trim\": \"" << trim_name(c.trim)
                  << "\"}";
        separator = ",\n";
    }
    std::cout << "\n]\n";
}

void model()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb, a, b, c;
        words >> verb >> a >> b >> c;
        if (verb == "build") {
            const std::string first = unhex(a), second = unhex(b), payload = unhex(c);
            const auto built = viq::test::built_message(first, second, payload);
            const auto promise = viq::test::round_trip(first, second, payload);
            std::cout << "{\"built\": " << hex(built) << ", \"reading\": "
                      << (built ? json(viq::test::read_message(*built)) : "null")
                      << ", \"promise\": " << (promise ? json(*promise) : "null") << "}\n";
        } else if (verb == "read") {
            std::cout << json(viq::test::read_message(unhex(a))) << "\n";
        } else {
            std::cout << "{\"error\": \"unknown request\"}\n";
        }
        std::cout.flush();
    }
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc == 2 ? argv[1] : "";
    if (what == "table") {
        table();
    } else if (what == "model") {
        model();
    } else {
        std::fprintf(stderr, "usage: viq_python_cases table|model\n");
        return 2;
    }
    return 0;
}
