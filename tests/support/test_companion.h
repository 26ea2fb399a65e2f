/* SPDX-License-Identifier: MIT */
// The test companion: the one stand-in for libviqc that the unit tests, the
// fuzz targets and their replay programs link in its place. It defines the
// five exports of viqc.h and
//   - counts every call and records it in order, with what it was given;
//   - refuses the allocations it is told to refuse (the Nth, or those that a
//     bit mask picks);
//   - hands out blocks of exactly the size asked for, filled with 0xA5 and
//     followed by 8 canary bytes (poisoned under AddressSanitizer, so an
//     access past the end is reported at once; elsewhere a write into them
//     is found when the block is freed or the companion ends);
//   - keeps freed blocks until the companion ends, filled with 0xDD (and
//     poisoned), so that a use after free reads junk or is reported;
//   - trims as the shipped companion does (the same function), or as a test
//     chooses;
//   - stops the process, with a message, on a broken promise: a free of a
//     block that is not live, a write past a block, a null text to trim.
//
// One TestCompanion object at a time: the codec calls free functions, so the
// state is one per process and the object scopes it. Its destructor releases
// every block, live ones included.
//
// An allocation-failure sweep of a caller:
//   for (int n = 1;; ++n) {
//       TestCompanion companion;
//       companion.fail_allocation(n);
//       ... call, release what was delivered ...
//       check companion.live_blocks() == 0;
//       if (companion.allocations() < n) break; // the nth never came
//   }
#ifndef VIQ_TESTS_TEST_COMPANION_H
#define VIQ_TESTS_TEST_COMPANION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model.h"
#include <viq/viqc.h>

namespace viq::test
{

struct CompanionCall {
    enum Kind { rtalloc, rtfree, trim, setup, release } kind = rtalloc;
    uint32_t size = 0;                     // rtalloc: requested; setup: size argument
    const void *address = nullptr;         // rtalloc: result; rtfree: block; trim: text;
                                           // setup and release: contents
    const viqc_package *package = nullptr; // setup, release
    uint32_t mode = 0;                     // setup: mode argument; release: the package's
    std::string text;                      // trim: the text as it came in; setup: the `size`
                                           // bytes at `contents` when it was called
};

std::string describe(const CompanionCall &call);
std::string describe(const std::vector<CompanionCall> &calls);

// Calls by kind and size alone, so that they compare across runs whose
// addresses differ; a trim, free or release counts as size 0.
using KindsAndSizes = std::vector<std::pair<CompanionCall::Kind, uint32_t>>;
KindsAndSizes kinds_and_sizes(const std::vector<CompanionCall> &calls);

// The calls that a parse which succeeds with `reading` makes, in order: the
// header's trim, the second field's block, the first field's trim and
// block, the payload's block and its set-up.
KindsAndSizes parse_calls(const Reading &reading);

class TestCompanion
{
  public:
    // Trim::real trims as libviqc does. The codec must work with any trimming
    // that keeps the text's address and never lengthens it.
    explicit TestCompanion(Trim trim = Trim::real);
    ~TestCompanion();
    TestCompanion(const TestCompanion &) = delete;
    TestCompanion &operator=(const TestCompanion &) = delete;

    // Refuse the nth allocation from now on (1 is the next); 0 refuses none.
    void fail_allocation(int nth);
    // Refuse allocation n (counted from the companion's start) when bit n-1
    // of `mask` is set.
    void fail_allocations(uint64_t mask);
    // Whether allocation `nth` (counted from the companion's start) is refused.
    bool refuses(int nth) const;

    // After each trim, overwrite every byte behind the text's new end, up to
    // its old end: the codec must not rely on them.
    void scribble_behind_trims();
    // viqc_setup_package records its call and writes nothing, so that a test
    // sees which package members the codec writes itself.
    void setup_records_only();

    const std::vector<CompanionCall> &calls() const;
    // The number of calls of one kind; for rtalloc, refused ones included.
    int count(CompanionCall::Kind kind) const;
    int allocations() const;
    // Blocks handed out and not yet released.
    std::size_t live_blocks() const;
    // The size asked for when the live block at `block` was allocated, or -1
    // when `block` is not the start of a live block.
    int64_t block_size(const void *block) const;
};

} // namespace viq::test

#endif
