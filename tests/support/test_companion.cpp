// SPDX-License-Identifier: MIT
#include "test_companion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "trim_ascii_space.h"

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
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace viq::test
{
namespace
{

// Fills new blocks with a non-zero value, so code that counts on zeroed memory or forgets a
// terminator does not pass by luck.
constexpr unsigned char fresh_byte = 0xA5;
// Overwrites released contents, so a text read after its release no longer looks right even
// without AddressSanitizer.
constexpr unsigned char freed_byte = 0xDD;
constexpr unsigned char canary[] = {0xC5, 0x3A, 0x5C, 0xA3, 0xC5, 0x3A, 0x5C, 0xA3};

// An entry outlives the release of its block: `live` turns false, but the memory stays allocated
// until the companion ends. That is how a second free is told from a first one.
struct Block {
    uint32_t size;
    bool live;
};

// One per process, because the C functions below receive no context argument. TestCompanion's
// constructor and destructor reset it.
struct State {
    bool active = false;
    Trim trim = Trim::real;
    bool scribble = false;
    bool setup_stores = true;
    // Bit 0 stands for the companion's first allocation, bit 1 for the second, up to the 64th.
    uint64_t fail_mask = 0;
    // Also an absolute number; 0 refuses none.
    int fail_at = 0;
    int allocations = 0;
    std::vector<CompanionCall> calls;
    std::map<unsigned char *, Block> blocks;
};

State &state()
{
    static State instance;
    return instance;
}

// Ends the process at the call that broke a rule, so callers need no error path after it.
[[noreturn]] void broken(const char *what, const void *address)
{
    std::fprintf(stderr, "test companion: %s (%p)\n", what, address);
    std::abort();
}

// Lifts the poison just for the comparison and puts it back, so the same block can be checked when
// it is freed and again when the companion ends.
void check_canary(unsigned char *block, uint32_t size)
{
    ASAN_UNPOISON_MEMORY_REGION(block + size, sizeof canary);
    if (std::memcmp(block + size, canary, sizeof canary) != 0)
        broken("a write past the end of a block", block);
    ASAN_POISON_MEMORY_REGION(block + size, sizeof canary);
}

bool refused(const State &s, int nth)
{
    // A mask of 5 refuses allocations 1 and 3. The limit of 64 keeps the shift within the mask's
    // width, and nth >= 1 keeps a fail_at of 0 from matching.
    return nth >= 1 && (nth == s.fail_at || (nth <= 64 && (s.fail_mask >> (nth - 1) & 1u) != 0));
}

} // namespace

std::string describe(const CompanionCall &call)
{
    std::ostringstream out;
    switch (call.kind) {
    case CompanionCall::rtalloc:
        out << "rtalloc(" << call.size << ") -> " << call.address;
        break;
    case CompanionCall::rtfree:
        out << "rtfree(" << call.address << ")";
        break;
    case CompanionCall::trim:
        out << "trim(" << call.address << " \"" << call.text << "\")";
        break;
    case CompanionCall::setup:
        out << "setup(" << call.package << ", " << call.address << ", " << call.size << ", "
            << call.mode << ")";
        break;
    case CompanionCall::release:
        out << "release(" << call.package << ": " << call.address << ", mode " << call.mode << ")";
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
    for (const auto &call : calls) {
        // Trims, frees and releases carry no size and are listed with 0.
        const bool sized = call.kind == CompanionCall::rtalloc || call.kind == CompanionCall::setup;
        out.emplace_back(call.kind, sized ? call.size : 0);
    }
    return out;
}

// Derives the calls expected for a reading when no allocation is refused. For "VIQ alpha beta\n"
// with 3 payload bytes: trim, rtalloc 5, trim, rtalloc 6, rtalloc 3, setup 3. has_line is not
// consulted, so pass only readings that have a line.
KindsAndSizes parse_calls(const Reading &reading)
{
    KindsAndSizes calls;
    calls.emplace_back(CompanionCall::trim, 0);
    // The added 1 is for the terminator; the payload's block below has none.
    if (reading.second)
        calls.emplace_back(CompanionCall::rtalloc, uint32_t(reading.second->size() + 1));
    calls.emplace_back(CompanionCall::trim, 0);
    calls.emplace_back(CompanionCall::rtalloc, uint32_t(reading.first.size() + 1));
    if (!reading.payload.empty()) {
        calls.emplace_back(CompanionCall::rtalloc, uint32_t(reading.payload.size()));
        calls.emplace_back(CompanionCall::setup, uint32_t(reading.payload.size()));
    }
    return calls;
}

TestCompanion::TestCompanion(Trim trim)
{
    State &s = state();
    // Must precede the reset, which would drop the running companion's blocks and log.
    if (s.active)
        broken("two test companions at once", this);
    s = State{};
    s.active = true;
    s.trim = trim;
}

TestCompanion::~TestCompanion()
{
    State &s = state();
    // Blocks already freed by the codec are visited too, so a write behind one after its release
    // is still noticed.
    for (auto &[block, info] : s.blocks) {
        check_canary(block, info.size);
        // Covers the contents, poisoned if the block was freed, and the canary that check_canary()
        // has just poisoned again.
        ASAN_UNPOISON_MEMORY_REGION(block, info.size + sizeof canary);
        std::free(block);
    }
    // Also clears `active`, which lets the next companion start.
    s = State{};
}

void TestCompanion::fail_allocation(int nth)
{
    // Counts from the present: after 2 allocations, 1 selects number 3. The mask of
    // fail_allocations() counts from the companion's start instead, and both can be in force
    // together.
    state().fail_at = nth == 0 ? 0 : state().allocations + nth;
}

void TestCompanion::fail_allocations(uint64_t mask)
{
    state().fail_mask = mask;
}

// Asks by absolute number and leaves the counter alone, so a test can work out beforehand what
// will be refused.
bool TestCompanion::refuses(int nth) const
{
    return refused(state(), nth);
}

void TestCompanion::scribble_behind_trims()
{
    state().scribble = true;
}

void TestCompanion::setup_records_only()
{
    state().setup_stores = false;
}

const std::vector<CompanionCall> &TestCompanion::calls() const
{
    return state().calls;
}

int TestCompanion::count(CompanionCall::Kind kind) const
{
    int n = 0;
    for (const auto &call : state().calls)
        n += call.kind == kind ? 1 : 0;
    return n;
}

int TestCompanion::allocations() const
{
    return state().allocations;
}

// Counts blocks handed out and not yet freed, which shows what a caller still holds or has leaked.
std::size_t TestCompanion::live_blocks() const
{
    std::size_t n = 0;
    for (const auto &entry : state().blocks)
        n += entry.second.live ? 1 : 0;
    return n;
}

int64_t TestCompanion::block_size(const void *block) const
{
    const auto &blocks = state().blocks;
    const auto found = blocks.find(static_cast<unsigned char *>(const_cast<void *>(block)));
    // -1 covers an unknown address, a pointer into the middle of a block and a block already
    // freed. The signed 64-bit result has room for it beside the full range of sizes.
    return found == blocks.end() || !found->second.live ? -1 : int64_t(found->second.size);
}

} // namespace viq::test

using viq::test::CompanionCall;
using viq::test::state;

namespace
{

// `function` is the whole message printed before the abort. Without this check, a call outside a
// companion's lifetime would leave its traces in the next test's state.
viq::test::State &active_state(const char *function)
{
    auto &s = state();
    if (!s.active)
        viq::test::broken(function, nullptr);
    return s;
}

// Records a call of `kind` about `address`; the caller adds the rest.
CompanionCall &record(viq::test::State &s, CompanionCall::Kind kind, const void *address)
{
    CompanionCall call;
    call.kind = kind;
    call.address = address;
    s.calls.push_back(call);
    // The reference holds only until the next record, since the vector may move its elements as it
    // grows.
    return s.calls.back();
}

// Marks a live block freed, poisoned and kept until the companion ends.
void free_block(void *address)
{
    auto &s = state();
    auto *block = static_cast<unsigned char *>(address);
    // Only the exact address handed out matches; a pointer into the middle of a block ends in the
    // abort below.
    const auto found = s.blocks.find(block);
    if (found == s.blocks.end() || !found->second.live)
        viq::test::broken("a free of a block that is not live", address);
    viq::test::check_canary(block, found->second.size);
    // Has to happen before the poisoning, or AddressSanitizer would report the fill itself.
    std::memset(block, viq::test::freed_byte, found->second.size);
    ASAN_POISON_MEMORY_REGION(block, found->second.size);
    // Neither erased nor returned to the heap, so malloc cannot hand out the same address again
    // while the companion lives.
    found->second.live = false;
}

} // namespace

extern "C" void *VIQC_CALL viqc_rtalloc(uint32_t size)
{
    auto &s = active_state("viqc_rtalloc without a test companion");
    unsigned char *block = nullptr;
    // The counter moves on for a refused request as well, which keeps the numbering independent of
    // the outcome.
    if (!viq::test::refused(s, ++s.allocations)) {
        block =
            static_cast<unsigned char *>(std::malloc(std::size_t(size) + sizeof viq::test::canary));
        if (block == nullptr)
            viq::test::broken("the test host ran out of memory", nullptr);
        std::memset(block, viq::test::fresh_byte, size);
        std::memcpy(block + size, viq::test::canary, sizeof viq::test::canary);
        ASAN_POISON_MEMORY_REGION(block + size, sizeof viq::test::canary);
        s.blocks[block] = viq::test::Block{size, true};
    }
    // A refused request is logged with a null address and gets no entry in `blocks`.
    record(s, CompanionCall::rtalloc, block).size = size;
    return block;
}

extern "C" void VIQC_CALL viqc_rtfree(void *block)
{
    auto &s = active_state("viqc_rtfree without a test companion");
    // A null block is logged too, but nothing is freed for it.
    record(s, CompanionCall::rtfree, block);
    if (block != nullptr)
        free_block(block);
}

extern "C" void VIQC_CALL viqc_trim_string(char *text)
{
    auto &s = active_state("viqc_trim_string without a test companion");
    if (text == nullptr)
        viq::test::broken("a null text to trim", nullptr);
    // The log needs the text as it arrived, and the trim works in place.
    const std::string came_in = text;
    record(s, CompanionCall::trim, text).text = came_in;
    const std::size_t before = came_in.size();
    if (s.trim == viq::test::Trim::real) {
        viq::companion::trim_ascii_space(text);
    } else {
        // The model's trimmed() serves only the other two ways of trimming, and its result goes
        // back to the same address.
        const std::string kept = viq::test::trimmed(came_in, s.trim);
        std::memcpy(text, kept.c_str(), kept.size() + 1);
    }
    const std::size_t after = std::strlen(text);
    if (after > before)
        viq::test::broken("trimming lengthened a text", text);
    // Overwrites what the trim left behind the new terminator, up to and including the old one.
    // For "  ab" cut to "ab", the lengths are 4 and 2, so offsets 3 and 4 become 'J'. Code that
    // still relies on the old length then reads junk.
    if (s.scribble && after < before)
        std::memset(text + after + 1, 'J', before - after);
}

extern "C" int32_t VIQC_CALL viqc_setup_package(viqc_package *package, void *contents,
                                                uint32_t size, uint32_t mode)
{
    auto &s = active_state("viqc_setup_package without a test companion");
    if (package == nullptr)
        viq::test::broken("a null package to set up", nullptr);
    // Holding this reference is fine here because nothing else is logged before the function
    // returns.
    CompanionCall &call = record(s, CompanionCall::setup, contents);
    call.package = package;
    call.size = size;
    call.mode = mode;
    // What the block holds now: a package must be set up with its bytes in place.
    if (contents != nullptr && size != 0)
        call.text.assign(static_cast<const char *>(contents), size);
    if (s.setup_stores) {
        package->contents = contents;
        package->mode = mode;
        package->size = size;
    }
    // A failure here must not change what the codec reports.
    return -7;
}

extern "C" void VIQC_CALL viqc_release_package(viqc_package *package)
{
    auto &s = active_state("viqc_release_package without a test companion");
    if (package == nullptr)
        return;
    // Logged before the package is cleared below, while its contents and mode can still be read. A
    // null package leaves no entry.
    CompanionCall &call = record(s, CompanionCall::release, package->contents);
    call.package = package;
    call.mode = package->mode;
    // Other modes leave the contents alone. Owned contents must be a live block from viqc_rtalloc,
    // or free_block() aborts; clearing the package afterwards makes a second release free nothing.
    if (package->mode == VIQC_MODE_OWNED && package->contents != nullptr)
        free_block(package->contents);
    *package = viqc_package{nullptr, 0, 0};
}
