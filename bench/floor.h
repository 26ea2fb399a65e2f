// The floor: the least code that does the work that the message format
// requires, written plainly, with the same companion calls as the codec.
// Each benchmark case is reported as a ratio to its floor.
//
// Builder: two strlen, one viqc_rtalloc of the message's exact size, and
// the copies into it. Parser: one memchr for the line feed, the two
// viqc_trim_string calls on the same texts (the trim is the companion's,
// and required), a strlen after each (trimming returns no length), one
// memrchr for the last space, at most three exact viqc_rtalloc calls with
// one copy each, and viqc_setup_package for the payload.
//
// The companion's trim gets a floor of its own (floor_trim_string), measured
// in the trim/ cases: the parser's floor calls the real viqc_trim_string.
//
// The floor handles the benchmark's messages only: it leaves out what the
// codec must guard against but those messages never reach (a field longer
// than the header limit is not bounded while it is measured).
#ifndef VIQ_BENCH_FLOOR_H
#define VIQ_BENCH_FLOOR_H

#include <cstdint>

#include "viqc.h"

namespace viq::bench
{

uint32_t floor_create_authmsg(const char *first, const char *second, const viqc_package *package,
                              unsigned char **msg_out, uint32_t *len_out);

uint32_t floor_parse_authmsg(unsigned char *msg, int32_t len, char **second_out,
                             viqc_package *package, char **first_out);

// The companion's trim written plainly: strspn over the leading white space,
// strlen, a byte loop back over the trailing white space, one memmove.
void floor_trim_string(char *text);

} // namespace viq::bench

#endif
