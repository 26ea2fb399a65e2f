/* SPDX-License-Identifier: MIT */
// The rules of the message, each stated once, plainly and apart from the
// code under test: how a text is trimmed, what a reader makes of a message,
// what the builder writes, and what comes back from a round trip. The unit
// tests, the fuzz targets and the benchmark's check all compare against
// these.
#ifndef VIQ_TESTS_MODEL_H
#define VIQ_TESTS_MODEL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace viq::test
{

// How a companion trims. The shipped one removes ASCII white space (space,
// tab, line feed, vertical tab, form feed, carriage return) from both ends;
// the codec must work with any trimming that keeps the text's address and
// never lengthens it, so the tests also try these.
enum class Trim {
    real,   // ASCII white space from both ends, as libviqc does
    spaces, // spaces alone, from both ends
    none,   // the text stays as it is
};

// The trim rule: `text` as a companion trimming by `trim` leaves it.
std::string trimmed(const std::string &text, Trim trim);

// What a reader makes of a message.
struct Reading {
    bool has_line = false;             // false: no line feed, nothing is read
    std::optional<std::string> second; // nullopt: the header has no separator
    std::string first;
    std::string payload;

    bool operator==(const Reading &other) const;
};

// The parse rule: the first line feed ends the header, a NUL ends it
// earlier; the header is trimmed; the second field follows its last space
// (position 0 never counts); the first field runs from position 4 to that
// space, or to the header's end when the space lies before position 4, and
// is trimmed again; a header shorter than 4 bytes has an empty first field.
Reading read_message(const std::string &message, Trim trim = Trim::real);

// The split rule inside the parse rule: the position of the last space of
// the trimmed `header`, position 0 never counting; 0 when there is none.
std::size_t separator_position(const std::string &header);

// The parser's outputs of a reading, in the order in which they are
// allocated and stored: the second field when there is a separator, the
// first field, and the payload when there is one.
enum class Output { second, first, payload };
std::vector<Output> outputs_in_order(const Reading &reading);

// The build rule: "VIQ <first> <second>\n" and the payload, the texts taken
// up to their first NUL; nullopt when the header would be longer than 2047
// bytes or the message longer than 0xFFFFFFFF.
std::optional<std::string> built_message(const std::string &first, const std::string &second,
                                         const std::string &payload);
bool too_long(std::size_t first_length, std::size_t second_length, uint32_t payload_size);

// The round-trip rule, for fields within the message rules (no NUL or line
// feed in either, no space in the second): the first field comes back
// without the white space at its ends, the second without that at its end
// (its start lies inside the header and stays), the payload unchanged.
// nullopt outside those rules, and when nothing of the second field would
// remain: the header then ends in its separator, and the reader splits at
// a space before it.
std::optional<Reading> round_trip(const std::string &first, const std::string &second,
                                  const std::string &payload);

} // namespace viq::test

#endif
