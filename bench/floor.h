/* SPDX-License-Identifier: MIT */
// The floor: the least code that does the work that the contract demands,
// written plainly. Each benchmark case is reported as a ratio to its floor.
// It is compiled into the benchmark alone.
//
// Builder: two strlen, one viqc_rtalloc of the message's exact size, and
// the copies into it. Parser: one memchr for the line feed, two trims of its
// own (floor_trim_string, never the companion's, so that the benchmark sees
// what the companion's trim costs), a strlen after each, one memrchr for the
// last space, the split in place, the allocations the contract requires
// (viqc_rtalloc, exact, one copy each), and viqc_setup_package for the
// payload.
//
// The floor handles the benchmark's messages only: it leaves out what the
// codec must guard against but those messages never reach (a field longer
// than the header limit is not bounded while it is measured).
#ifndef VIQ_BENCH_FLOOR_H
#define VIQ_BENCH_FLOOR_H

#include <cstdint>

#include <viq/viqc.h>

namespace viq::bench
{

uint32_t floor_create_authmsg(const char *first, const char *second, const viqc_package *package,
                              unsigned char **msg_out, uint32_t *len_out);

uint32_t floor_parse_authmsg(unsigned char *msg, int32_t len, char **second_out,
                             viqc_package *package, char **first_out);

// A trim as plain as it gets: a byte loop over the leading white space,
// strlen, a byte loop back over the trailing white space, one memmove and
// the new NUL, both only when the text changes.
void floor_trim_string(char *text);

} // namespace viq::bench

#endif
