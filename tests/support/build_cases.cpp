// SPDX-License-Identifier: MIT
#include "build_cases.h"

namespace viq::test
{

using namespace std::string_literals;

// Supplies rows of builder input, each with the exact bytes expected back. The table is made on
// the first call and shared by later ones, so references to its rows stay valid between calls.
const std::vector<BuildCase> &build_cases()
{
    // The s suffix keeps expected bytes after an embedded NUL. The long headers add up as 4 + 1000
    // + 1 + 1041 + 1 and 4 + 2041 + 1 + 1.
    static const std::vector<BuildCase> cases = {
        {"header alone", "alpha", "beta", nullptr, 0, "VIQ alpha beta\n"},
        {"three payload bytes, no NUL after", "alpha", "beta", "\x01\x02\x03", 3,
         "VIQ alpha beta\n\x01\x02\x03"},
        {"empty package adds nothing", "alpha", "beta", "", 0, "VIQ alpha beta\n"},
        {"both fields empty", "", "", nullptr, 0, "VIQ  \n"},
        {"payload of NULs and line feeds", "a", "b", "\0\n\0", 3, "VIQ a b\n\0\n\0"s},
        {"fields written unchanged", " a b ", "c\nd", nullptr, 0, "VIQ  a b  c\nd\n"},
        {"header of 2047 bytes", std::string(1000, 'f'), std::string(1041, 's'), "P", 1,
         "VIQ " + std::string(1000, 'f') + " " + std::string(1041, 's') + "\nP"},
        {"2047 bytes from the first field alone", std::string(2041, 'f'), "", nullptr, 0,
         "VIQ " + std::string(2041, 'f') + " \n"},
    };
    return cases;
}

void PrintTo(const BuildCase &c, std::ostream *out)
{
    *out << c.what;
}

} // namespace viq::test
