// SPDX-License-Identifier: MIT
#include "parse_cases.h"

#include <viq/viqlib.h>

namespace viq::test
{

using namespace std::string_literals;

// Each row lists the message, the parser's result, then the second field ahead of the first, the
// payload and, where it is not Trim::real, the trimming. Messages and payloads that contain a NUL
// carry the s suffix, because a std::string made from a plain literal would stop at that NUL.
// Literals such as "\x0e" and "alpha" are written apart because a hex escape takes in as many hex
// digits as follow, and the "a" would become part of it.
const std::vector<ParseCase> &parse_cases()
{
    // Built on the first call and kept until the program ends, so references to rows stay valid.
    // Two rows traced: in "VIQ a b c" the last space is at 7, so the second field is "c" and the
    // first is positions 4 to 6, "a b". In "V Qabcd" the last space is at 1, before the first
    // field's offset, so the second field is "Qabcd" and the first runs from position 4 to the
    // end, "bcd".
    static const std::vector<ParseCase> cases = {
        {"alpha beta with three payload bytes", "VIQ alpha beta\n\x01\x02\x03", 0, "beta", "alpha",
         "\x01\x02\x03"},
        {"header alone", "VIQ alpha beta\n", 0, "beta", "alpha", ""},
        {"only the first line feed ends the header", "VIQ a b\n\n\nx\n", 0, "b", "a", "\n\nx\n"},
        {"payload with NULs and line feeds", "VIQ a b\n\0\n\0\xff"s, 0, "b", "a", "\0\n\0\xff"s},
        {"one word is both fields", "VIQ foo\n", 0, "foo", "foo", ""},
        {"empty first field", "VIQ  beta\n", 0, "beta", "", ""},
        {"spaces stay in the first field", "VIQ a b c\n", 0, "c", "a b", ""},
        {"second trim removes inner padding", "VIQ  a   b\n", 0, "b", "a", ""},
        {"keyword is not compared", "ABC alpha beta\n", 0, "beta", "alpha", ""},
        {"four characters are skipped", "XY_alpha beta\n", 0, "beta", "lpha", ""},
        {"no space from position 1 on", "XYZWabc\n", 0, std::nullopt, "abc", ""},
        {"space at position 0 never counts", " XYZWabc\n", 0, std::nullopt, "Wabc", "", Trim::none},
        {"empty second field does not survive", "VIQ alpha \n", 0, "alpha", "alpha", ""},
        {"header trimmed before splitting", "  VIQ alpha beta  \nP", 0, "beta", "alpha", "P"},
        {"tab does not separate", "VIQ a\tb c\td\n", 0, "c\td", "a\tb", ""},
        {"carriage return kept by a space trim", "VIQ alpha beta\r\n", 0, "beta\r", "alpha", "",
         Trim::spaces},
        {"carriage return removed by the companion's trim", "VIQ alpha beta\r\n", 0, "beta",
         "alpha", ""},
        // The bytes on either side of the white-space range \t to \r stay.
        {"backspace and shift-out are not white space",
         "\x08VIQ \x0e"
         "alpha beta\x08\n\x0e",
         0, "beta\x08",
         "\x0e"
         "alpha",
         "\x0e"},
        {"white space of every kind trimmed twice", "\t\v\fVIQ \r\t alpha\v beta \f\r\n", 0, "beta",
         "alpha", ""},
        {"NUL inside the header ends it", "VIQ alpha beta\0junk\nP"s, 0, "beta", "alpha", "P"},
        {"8-bit field bytes", "VIQ \xe9t\xe9 \xff\xfe\n", 0, "\xff\xfe", "\xe9t\xe9", ""},
        {"untrimmed header with no trimming", "VIQ alpha beta \n", 0, "", "alpha beta", "",
         Trim::none},
        // Headers shorter than the first field's offset: an empty first field.
        {"empty header", "\n", 0, std::nullopt, "", ""},
        {"empty header with payload", "\nxyz", 0, std::nullopt, "", "xyz"},
        {"all-space header", "     \nP", 0, std::nullopt, "", "P"},
        {"three-character header", "VIQ\n", 0, std::nullopt, "", ""},
        {"short header with a separator", "a b\n", 0, "b", "", ""},
        {"separator at position 1 of a long header", "V Qabcd\n", 0, "Qabcd", "bcd", ""},
        {"two-character header", "ab\n", 0, std::nullopt, "", ""},
        {"two-character header ending in its separator, untrimmed", "a \n", 0, "", "", "",
         Trim::none},
        {"short after trimming", "  a  \nP", 0, std::nullopt, "", "P"},
        {"four characters with an early separator", "ab c\n", 0, "c", "", ""},
        // No line feed: nothing happens.
        {"header without its line feed", "VIQ alpha beta", NET_ERR_NOLINE, std::nullopt,
         std::nullopt, ""},
        {"single byte", "V", NET_ERR_NOLINE, std::nullopt, std::nullopt, ""},
        {"empty message", "", NET_ERR_NOLINE, std::nullopt, std::nullopt, ""},
        {"header with a NUL but no line feed", "VIQ a\0b"s, NET_ERR_NOLINE, std::nullopt,
         std::nullopt, ""},
    };
    return cases;
}

// GoogleTest finds this overload by the argument's namespace and prints the row's description in
// place of its raw bytes.
void PrintTo(const ParseCase &c, std::ostream *out)
{
    *out << c.what;
}

std::size_t header_part(const std::string &message)
{
    const auto lf = message.find('\n');
    // The added 1 counts the line feed itself: "VIQ a b\nP" gives 8, and a message that is only
    // "\n" gives 1, so 0 is left to mean that there is none.
    return lf == std::string::npos ? 0 : lf + 1;
}

} // namespace viq::test
