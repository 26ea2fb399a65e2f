// A companion that records every call the codec makes, hands out blocks
// that show an access past the requested size, can refuse a chosen
// allocation, and frees everything when the test ends.
//
// Each block is followed by 8 canary bytes. Under AddressSanitizer they are
// poisoned, so a read or write running past the requested size is reported
// at the first byte beyond it. In other builds only a write into the canary
// fails the test, when the companion is destroyed; a read past the end, or
// a write that skips the canary, is not caught there.
#ifndef VIQ_TESTS_RECORDING_COMPANION_H
#define VIQ_TESTS_RECORDING_COMPANION_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "viqc.h"

namespace viq::test
{

struct CompanionCall {
    enum Kind { rtalloc, trim, setup } kind = rtalloc;
    uint32_t size = 0;                     // rtalloc: requested; setup: size argument
    const void *address = nullptr;         // rtalloc: result; trim: text; setup: contents
    const viqc_package *package = nullptr; // setup
    uint32_t mode = 0;                     // setup
    std::string text;                      // trim: the text as it came in

    bool operator==(const CompanionCall &other) const;
};

std::string describe(const CompanionCall &call);
std::string describe(const std::vector<CompanionCall> &calls);

// Calls by kind and size alone, so that they compare across runs whose
// addresses differ; a trim counts as size 0.
using KindsAndSizes = std::vector<std::pair<CompanionCall::Kind, uint32_t>>;
KindsAndSizes kinds_and_sizes(const std::vector<CompanionCall> &calls);

// How the recording companion trims. The codec must work with any trimming
// that keeps the text's address and never lengthens it.
enum class Trim { spaces_both_ends, none };

// `text` as the recording companion's trim leaves it.
std::string trimmed(const std::string &text, Trim trim);

// One per test: installs a fresh recording companion and, on destruction,
// releases every block handed out while it lived.
class RecordingCompanion
{
  public:
    explicit RecordingCompanion(Trim trim = Trim::spaces_both_ends);
    ~RecordingCompanion();
    RecordingCompanion(const RecordingCompanion &) = delete;
    RecordingCompanion &operator=(const RecordingCompanion &) = delete;

    // Refuse the nth allocation from now on (1 is the next); 0 refuses none.
    void fail_allocation(int nth);
    // From now on viqc_setup_package records its call and writes nothing,
    // so a test sees which package members the codec writes itself.
    void setup_records_only();
    const std::vector<CompanionCall> &calls() const;
    int allocations() const;
};

} // namespace viq::test

#endif
