/*
 * Stands in for the companion library by defining the C functions that the codec calls, and logs
 * the allocations, trims and package setups in one process-wide state. Constructing a
 * RecordingCompanion resets that state. The calls that follow add to its log and its list of
 * blocks, and the test reads the log back through the object. Destruction checks the canary behind
 * each block, frees the blocks and resets the state again, so a test must finish with its blocks
 * and its log before the companion goes.
 */
#include "recording_companion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#define VIQ_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIQ_TEST_ASAN 1
#endif
#endif

#if defined(VIQ_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#else
// Evaluating the arguments to void keeps them used in builds without the sanitizer.
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace viq::test
{
namespace
{

// The codec calls free functions, so the double's state is one per process;
// RecordingCompanion scopes it to a test.
struct State {
    Trim trim = Trim::spaces_both_ends;
    // Number of the allocation to refuse, counted from the companion's start. The first allocation
    // is number 1, so 0 matches none.
    int fail_at = 0;
    bool setup_stores = true;
    int allocations = 0;
    std::vector<CompanionCall> calls;
    // The sizes are kept because the destructor finds a block's canary at its address plus its
    // size.
    std::vector<std::pair<unsigned char *, uint32_t>> blocks; // with their sizes
};

// Bytes behind every block. They lie inside what malloc handed out, where
// AddressSanitizer would let any access through, so under it they are
// poisoned until the check. Without it they are checked when the test ends,
// which catches a write into them but no read.
constexpr unsigned char canary[] = {0xC5, 0x3A, 0x5C, 0xA3, 0xC5, 0x3A, 0x5C, 0xA3};

State &state()
{
    static State instance;
    return instance;
}

} // namespace

std::string trimmed(const std::string &text, Trim trim)
{
    if (trim == Trim::none)
        return text;
    // Only spaces count here, so a tab or carriage return at either end stays.
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// Addresses take part, so equal logs from two runs can still differ here; kinds_and_sizes() leaves
// the addresses out.
bool CompanionCall::operator==(const CompanionCall &other) const
{
    return kind == other.kind && size == other.size && address == other.address &&
           package == other.package && mode == other.mode && text == other.text;
}

std::string describe(const CompanionCall &call)
{
    std::ostringstream out;
    switch (call.kind) {
    case CompanionCall::rtalloc:
        out << "rtalloc(" << call.size << ") -> " << call.address;
        break;
    case CompanionCall::trim:
        out << "trim(" << call.address << " \"" << call.text << "\")";
        break;
    case CompanionCall::setup:
        out << "setup(" << call.package << ", " << call.address << ", " << call.size << ", "
            << call.mode << ")";
        break;
    }
    return out.str();
}

std::string describe(const std::vector<CompanionCall> &calls)
{
    std::string out;
    for (const auto &call : calls)
        out += describe(call) + "\n";
    return out;
}

KindsAndSizes kinds_and_sizes(const std::vector<CompanionCall> &calls)
{
    KindsAndSizes out;
    for (const auto &call : calls)
        out.emplace_back(call.kind, call.kind == CompanionCall::trim ? 0 : call.size);
    return out;
}

RecordingCompanion::RecordingCompanion(Trim trim)
{
    State &s = state();
    s = State{};
    s.trim = trim;
}

RecordingCompanion::~RecordingCompanion()
{
    State &s = state();
    for (const auto &[block, size] : s.blocks) {
        // Under AddressSanitizer the comparison itself would be reported if the canary were still
        // poisoned.
        ASAN_UNPOISON_MEMORY_REGION(block + size, sizeof canary);
        // A failed expectation does not stop the loop, so the remaining blocks are still checked
        // and freed.
        EXPECT_EQ(std::memcmp(block + size, canary, sizeof canary), 0)
            << "write past the end of a " << size << "-byte block";
        std::free(block);
    }
    s = State{};
}

void RecordingCompanion::setup_records_only()
{
    state().setup_stores = false;
}

void RecordingCompanion::fail_allocation(int nth)
{
    // Turns the relative number into an absolute one: after 3 allocations, 1 becomes 4. A later
    // call replaces the earlier choice.
    state().fail_at = nth == 0 ? 0 : state().allocations + nth;
}

// The reference is to the live log: later calls show up in it, and the companion's end empties it.
const std::vector<CompanionCall> &RecordingCompanion::calls() const
{
    return state().calls;
}

int RecordingCompanion::allocations() const
{
    return state().allocations;
}

} // namespace viq::test

using viq::test::canary;
using viq::test::CompanionCall;
using viq::test::state;

extern "C" void *VIQC_CALL viqc_rtalloc(uint32_t size)
{
    auto &s = state();
    unsigned char *block = nullptr;
    // A refused request is counted too, so the one after it goes through.
    if (++s.allocations != s.fail_at) {
        // Widening first keeps size + 8 from wrapping at 32 bits where std::size_t is larger.
        block = static_cast<unsigned char *>(std::malloc(std::size_t(size) + sizeof canary));
        std::memcpy(block + size, canary, sizeof canary);
        // Poisoning comes after the copy, which would otherwise be reported itself.
        ASAN_POISON_MEMORY_REGION(block + size, sizeof canary);
        s.blocks.emplace_back(block, size);
    }
    CompanionCall call;
    call.kind = CompanionCall::rtalloc;
    call.size = size;
    // Null for a refused request, which is logged like the others.
    call.address = block;
    s.calls.push_back(call);
    return block;
}

extern "C" void VIQC_CALL viqc_rtfree(void *block)
{
    // Blocks are released when the test ends; a caller's release is a no-op.
    (void)block;
}

extern "C" void VIQC_CALL viqc_trim_string(char *text)
{
    auto &s = state();
    CompanionCall call;
    call.kind = CompanionCall::trim;
    call.address = text;
    // Copies the text now, because the trim below overwrites it in place.
    call.text = text;
    s.calls.push_back(call);
    const std::string kept = viq::test::trimmed(text, s.trim);
    // The kept text is never longer than the original, so it fits together with its terminator.
    std::memcpy(text, kept.c_str(), kept.size() + 1);
}

extern "C" int32_t VIQC_CALL viqc_setup_package(viqc_package *package, void *contents,
                                                uint32_t size, uint32_t mode)
{
    CompanionCall call;
    call.kind = CompanionCall::setup;
    call.package = package;
    call.address = contents;
    call.size = size;
    call.mode = mode;
    state().calls.push_back(call);
    if (state().setup_stores) {
        package->contents = contents;
        package->mode = mode;
        package->size = size;
    }
    // A failure here must not change what the codec reports.
    return -7;
}

extern "C" void VIQC_CALL viqc_release_package(viqc_package *package)
{
    *package = viqc_package{};
}
