// SPDX-License-Identifier: MIT
#include "model.h"

namespace viq::test
{
namespace
{

const char *white_space(Trim trim)
{
    // Trim::none never gets here, since trimmed() returns before asking for a set.
    return trim == Trim::real ? " \t\n\v\f\r" : " ";
}

} // namespace

std::string trimmed(const std::string &text, Trim trim)
{
    if (trim == Trim::none)
        return text;
    // A text made up of trimmed characters alone, or an empty one, finds no start and becomes
    // empty.
    const std::size_t begin = text.find_first_not_of(white_space(trim));
    if (begin == std::string::npos)
        return std::string();
    // Once a start exists, so does a last kept character. For "  ab " they are 2 and 3, which
    // gives a length of 2.
    return text.substr(begin, text.find_last_not_of(white_space(trim)) - begin + 1);
}

bool Reading::operator==(const Reading &other) const
{
    return has_line == other.has_line && second == other.second && first == other.first &&
           payload == other.payload;
}

std::size_t separator_position(const std::string &header)
{
    const std::size_t split = header.rfind(' ');
    // Position 0 and "no space" both come back as 0, so callers have one value to test.
    return split == std::string::npos ? 0 : split;
}

Reading read_message(const std::string &message, Trim trim)
{
    Reading reading;
    const std::size_t lf = message.find('\n');
    if (lf == std::string::npos)
        return reading;
    reading.has_line = true;
    reading.payload = message.substr(lf + 1);

    const std::string line = message.substr(0, lf);
    // Without a NUL, find() returns npos and substr() keeps the whole line. The cut comes before
    // the trim, so white space just before the NUL goes too.
    const std::string header = trimmed(line.substr(0, line.find('\0')), trim);
    const std::size_t split = separator_position(header);
    const bool has_split = split != 0;
    if (has_split)
        reading.second = header.substr(split + 1);
    // On a shorter header substr(4) would throw; at exactly 4 bytes it yields an empty text.
    if (header.size() >= 4) {
        // In "VIQ foo" the last space is at 3, before the first field's offset, so the field runs
        // to the header's end and both fields read "foo".
        const std::size_t end = has_split && split >= 4 ? split : header.size();
        reading.first = trimmed(header.substr(4, end - 4), trim);
    }
    return reading;
}

std::vector<Output> outputs_in_order(const Reading &reading)
{
    std::vector<Output> order;
    // Tests presence, not length: an empty second field is still an output.
    if (reading.second)
        order.push_back(Output::second);
    order.push_back(Output::first);
    if (!reading.payload.empty())
        order.push_back(Output::payload);
    return order;
}

bool too_long(std::size_t first_length, std::size_t second_length, uint32_t payload_size)
{
    // The 6 bytes are "VIQ ", the separator and the line feed. Field lengths adding up to 2041
    // just fit. Testing the header first keeps the subtraction below from wrapping.
    const std::size_t header = 6 + first_length + second_length;
    return header > 2047 || payload_size > UINT32_MAX - header;
}

std::optional<std::string> built_message(const std::string &first, const std::string &second,
                                         const std::string &payload)
{
    // Going through c_str() cuts each text at its first NUL.
    const std::string first_text = first.c_str(), second_text = second.c_str();
    if (too_long(first_text.size(), second_text.size(), uint32_t(payload.size())))
        return std::nullopt;
    return "VIQ " + first_text + " " + second_text + "\n" + payload;
}

std::optional<Reading> round_trip(const std::string &first, const std::string &second,
                                  const std::string &payload)
{
    using namespace std::string_literals;
    // The s suffix keeps the leading NUL in the set; as a plain C string it would be empty.
    if (first.find_first_of("\0\n"s) != std::string::npos ||
        second.find_first_of("\0\n "s) != std::string::npos)
        return std::nullopt;
    // Only the end is trimmed, so "\tb\t" comes back as "\tb". An empty field gives npos as well.
    const std::size_t second_end = second.find_last_not_of(white_space(Trim::real));
    if (second_end == std::string::npos)
        return std::nullopt;
    Reading reading;
    reading.has_line = true;
    reading.first = trimmed(first, Trim::real);
    reading.second = second.substr(0, second_end + 1);
    reading.payload = payload;
    return reading;
}

} // namespace viq::test
