/*
 * Implements the companion's entry points over one process-wide record, which the query functions
 * read back. Allocation adds a block to the live map and release takes it out, so the map shows
 * what is still owed. Call reset() between runs, once everything is released: it restarts the
 * numbering by which refusals are chosen.
 */
#include "fuzz_companion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "check.h"
#include "viqc.h"

// The shipped trimming (real_companion.cpp), under another name.
extern "C" void VIQC_CALL viqc_real_trim_string(char *text);

namespace viq::fuzz
{
namespace
{

struct State {
    uint64_t fail_mask = 0;
    Trim trim = Trim::real;
    int allocations = 0;
    int trims = 0;
    int setups = 0;
    // Maps each block's address to the size requested, which is 0 for an empty request although
    // one byte is allocated.
    std::unordered_map<const void *, uint32_t> live;
};

State &state()
{
    static State instance;
    return instance;
}

} // namespace

void reset(uint64_t fail_mask, Trim trim)
{
    State &s = state();
    // The map is checked and not cleared, so a leak stops the next run instead of vanishing.
    FUZZ_CHECK(s.live.empty(), "blocks of the previous run were never released");
    s.fail_mask = fail_mask;
    s.trim = trim;
    s.allocations = 0;
    s.trims = 0;
    s.setups = 0;
}

bool refuses(int nth)
{
    // The range test comes first because shifting by 64 or more is undefined. Mask 5 refuses
    // allocations 1 and 3; those past 64 succeed.
    return nth >= 1 && nth <= 64 && (state().fail_mask >> (nth - 1) & 1u) != 0;
}

int allocations()
{
    return state().allocations;
}

int trims()
{
    return state().trims;
}

int setups()
{
    return state().setups;
}

int64_t block_size(const void *block)
{
    const auto &live = state().live;
    const auto found = live.find(block);
    return found == live.end() ? -1 : int64_t(found->second);
}

std::size_t live_blocks()
{
    return state().live.size();
}

} // namespace viq::fuzz

using viq::fuzz::state;

extern "C" void *VIQC_CALL viqc_rtalloc(uint32_t size)
{
    auto &s = state();
    if (viq::fuzz::refuses(++s.allocations))
        return nullptr;
    // Exactly the size asked for; a zero-byte request still gets a distinct
    // block, as the shipped companion promises.
    void *block = std::malloc(size != 0 ? size : 1);
    // A genuine shortage aborts, so NULL always means a chosen refusal.
    FUZZ_CHECK(block != nullptr, "the fuzz host ran out of memory");
    s.live.emplace(block, size);
    return block;
}

extern "C" void VIQC_CALL viqc_rtfree(void *block)
{
    if (block == nullptr)
        return;
    // Erasing first catches a double release or an inner pointer before free sees it.
    FUZZ_CHECK(state().live.erase(block) == 1, "viqc_rtfree of a block that is not live");
    std::free(block);
}

extern "C" void VIQC_CALL viqc_trim_string(char *text)
{
    auto &s = state();
    ++s.trims;
    FUZZ_CHECK(text != nullptr, "the codec trims a null text");
    const std::size_t before = std::strlen(text);
    viqc_real_trim_string(text);
    const std::size_t after = std::strlen(text);
    FUZZ_CHECK(after <= before, "trimming lengthened the text");
    // Shortening 10 characters to 4 overwrites offsets 5 to 10, the old NUL included, and keeps
    // the new NUL at 4.
    if (s.trim == viq::fuzz::Trim::junk_behind && after < before)
        std::memset(text + after + 1, 'J', before - after);
}

extern "C" int32_t VIQC_CALL viqc_setup_package(viqc_package *package, void *contents,
                                                uint32_t size, uint32_t mode)
{
    ++state().setups;
    FUZZ_CHECK(package != nullptr, "the codec sets up a null package");
    package->contents = contents;
    package->mode = mode;
    package->size = size;
    // What the companion reports must not change what the codec returns.
    return -1;
}
