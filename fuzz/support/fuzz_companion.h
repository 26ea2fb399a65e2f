// The companion that the fuzz targets link: the real trimming and package
// record, behind an allocator that hands out blocks of exactly the size asked
// for (so a sanitizer sees any overrun), tracks every live block, and refuses
// the allocations that the fuzz input picks.
#ifndef VIQ_FUZZ_COMPANION_H
#define VIQ_FUZZ_COMPANION_H

#include <cstddef>
#include <cstdint>

namespace viq::fuzz
{

// How viqc_trim_string behaves. The codec must work with any trimming that
// keeps the text's address and never lengthens it, and must not rely on the
// bytes behind the trimmed text's new end.
enum class Trim {
    real,        // the shipped companion's trimming
    junk_behind, // the same, then every byte behind the new end overwritten
};

// Starts a fresh run: allocation n (1 is the next) fails when bit n-1 of
// `fail_mask` is set. Aborts when blocks of the previous run are still live.
void reset(uint64_t fail_mask = 0, Trim trim = Trim::real);

// Whether allocation `nth` since reset() is refused.
bool refuses(int nth);
// The number of viqc_rtalloc calls since reset(), failed ones included.
int allocations();
// The number of viqc_trim_string and viqc_setup_package calls since reset().
int trims();
int setups();

// The size asked for when the live block at `block` was allocated, or -1
// when `block` is not the start of a live block.
int64_t block_size(const void *block);
std::size_t live_blocks();

} // namespace viq::fuzz

#endif
