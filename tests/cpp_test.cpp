// SPDX-License-Identifier: MIT
// The C++ layer <viq/viqlib.hpp> over the codec's own objects and the test
// companion, which counts the blocks still live and stops the process on a
// release of a block that is not live: the parser's table through
// viq::parse, the length checks, the field forms, the owners' moves and
// releases, and every call run again with each of its allocations refused
// in turn.
#include <viq/viqlib.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "guarded_buffer.h"
#include "outputs.h"
#include "parse_cases.h"
#include "test_companion.h"

// The C++ heap, refused once on request: the copy of a std::string_view
// field is the one block the layer takes from it.
namespace
{
// Works once: operator new clears it as it refuses. A test that still finds it set knows that no
// allocation took place in between.
bool refuse_next_new = false;
}

// Out of line, as the deletes below are: inlined, GCC sees malloc() and
// free() meet operator new and delete, and warns of a mismatch that the
// replacement pair does not have.
[[gnu::noinline]] void *operator new(std::size_t size)
{
    // The flag is cleared before the throw, so whatever handles the exception can allocate again.
    if (std::exchange(refuse_next_new, false))
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like a full heap, while operator new has to give
    // a valid pointer even for size 0.
    if (void *block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}
// The blocks come from malloc() above, so they have to go back through free(). Replacing operator
// new without its deletes would mix two heaps.
[[gnu::noinline]] void operator delete(void *block) noexcept
{
    std::free(block);
}
// Compilers may call this form when they know the size of the object; free() does not need it.
[[gnu::noinline]] void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}

namespace viq::test
{
namespace
{

using namespace std::string_literals;

std::string string_of(viq::byte_view bytes)
{
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// A call's form: nullptr for the throwing one, else the error_code of the
// noexcept one.
using Form = std::error_code *;

// Lets one test body exercise both forms. The error_code goes last, after the caller's own
// arguments, which keep their types so that overloads resolve as in a direct call.
template <typename... Args> viq::message build_in(Form form, Args &&...args)
{
    if (form != nullptr)
        return viq::build(std::forward<Args>(args)..., *form);
    return viq::build(std::forward<Args>(args)...);
}

viq::parsed_message parse_in(Form form, viq::mutable_byte_view bytes)
{
    if (form != nullptr)
        return viq::parse(bytes, *form);
    return viq::parse(bytes);
}

// Tells a body of several steps whether to stop. In the throwing form it is false by design, since
// a failure there has already left the body as an exception.
bool failed(Form form)
{
    return form != nullptr && *form;
}

// Runs `call` in one form and gives the code it reported. Any exception other
// than std::system_error leaves the test as a failure.
std::error_code run_in(const std::function<void(Form)> &call, bool throwing)
{
    std::error_code ec;
    try {
        call(throwing ? nullptr : &ec);
    } catch (const std::system_error &error) {
        // A std::system_error out of the error_code form is recorded as a failure, yet its code is
        // still returned so that the caller's checks can go on.
        EXPECT_TRUE(throwing) << "the error_code form threw";
        return error.code();
    }
    return ec;
}

// ---------------------------------------------------------------- parse table

struct Parsed {
    // Holds copies of the strings and not the owners, so it stays readable after the parse result
    // has released its blocks.
    std::error_code ec;
    std::string first;
    std::optional<std::string> second;
    std::string payload;
    std::size_t live = 0; // blocks held by the result
};

// Takes the message by value because the parse edits it, and the table's own case is needed
// unchanged for the other form.
Parsed parse_with(const TestCompanion &companion, bool throwing, std::string message)
{
    Parsed out;
    // Declared outside the try block: if the parse throws, the assignment never happens and the
    // fields below are read from an empty result.
    viq::parsed_message parsed;
    try {
        parsed = throwing ? viq::parse(message) : viq::parse(message, out.ec);
    } catch (const std::system_error &error) {
        out.ec = error.code();
    }
    // Counted while the result is still alive. On return it is destroyed, and the caller then
    // expects a count of zero.
    out.live = companion.live_blocks();
    out.first = parsed.first.view();
    if (parsed.second)
        out.second = std::string(parsed.second->view());
    out.payload = string_of(parsed.payload.view());
    return out;
}

class ParseTable : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseTable, BothFormsGiveTheFieldsAndCodeOfTheCParser)
{
    const ParseCase &c = GetParam();
    for (bool throwing : {false, true}) {
        SCOPED_TRACE(throwing ? "throwing form" : "error_code form");
        // A fresh companion for each form starts the count of live blocks from zero.
        TestCompanion companion(c.trim);
        const Parsed got = parse_with(companion, throwing, c.message);
        EXPECT_EQ(got.ec, viq::to_error_code(c.result));
        EXPECT_EQ(got.first, c.first.value_or(""));
        EXPECT_EQ(got.second, c.second);
        EXPECT_EQ(got.payload, c.payload);
        // A success holds one block for the first field, one for a second field if present and one
        // for a payload that is not empty. Two fields and a payload make 3, a lone first field
        // makes 1, and a failure must hold none.
        const std::size_t blocks =
            c.result != 0 ? 0 : (c.second ? 1 : 0) + 1 + (c.payload.empty() ? 0 : 1);
        EXPECT_EQ(got.live, blocks) << "the result holds each block it was handed";
        EXPECT_EQ(companion.live_blocks(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, ParseTable, ::testing::ValuesIn(parse_cases()),
                         case_name<ParseCase>);

// ---------------------------------------------------------------- sweep

struct Call {
    const char *what;
    int allocations; // when none fails
    std::function<void(Form)> run;
};

const std::vector<Call> &calls()
{
    // Built on the first call and shared after that, so a reference to it can be returned and
    // walked by the sweep.
    static const std::vector<Call> table = {
        {"build with a payload", 1,
         [](Form form) {
             const unsigned char payload[] = {1, 2, 3};
             build_in(form, "alpha", "beta", payload);
         }},
        {"build without a payload", 1, [](Form form) { build_in(form, "alpha", "beta"); }},
        {"build from views", 1,
         [](Form form) {
             // The fields are "alpha" and "beta", and the payload is all ten characters. The count
             // stays 1 because the copies of the views come from the C++ heap, which the companion
             // does not count.
             const std::string_view fields = "alpha beta";
             build_in(form, fields.substr(0, 5), fields.substr(6), fields);
         }},
        {"parse with both fields and a payload", 3,
         [](Form form) {
             std::string bytes = "VIQ alpha beta\n\x01\x02\x03";
             parse_in(form, bytes);
         }},
        {"parse without a second field", 2,
         [](Form form) {
             // One block for "abc" and one for the payload "P"; the absent second field takes
             // none.
             std::string bytes = "XYZWabc\nP";
             parse_in(form, bytes);
         }},
        {"parse without a payload", 2,
         [](Form form) {
             std::string bytes = "VIQ alpha beta\n";
             parse_in(form, bytes);
         }},
        // Each step fails with the results of the earlier ones still alive.
        {"build, parse and build the parsed message again", 5,
         [](Form form) {
             // The five allocations are one for the build, three for the parse and one for the
             // second build. Refusing the fifth therefore fails while four blocks are alive.
             const unsigned char payload[] = {0, '\n', 0xff};
             viq::message sent = build_in(form, "alpha", "beta", payload);
             // Without this return the error_code form would go on to parse an empty message, and
             // the code under test would be overwritten.
             if (failed(form))
                 return;
             viq::parsed_message got = parse_in(form, sent);
             // Also keeps value() below from throwing on a result that has no second field.
             if (failed(form))
                 return;
             build_in(form, got.first, got.second.value(), got.payload);
         }},
    };
    return table;
}

TEST(AllocationFailureSweep, EveryCallReleasesEverythingWhicheverAllocationFails)
{
    int runs = 0;
    for (const Call &call : calls()) {
        SCOPED_TRACE(call.what);
        {
            TestCompanion companion;
            EXPECT_FALSE(run_in(call.run, false));
            // An ASSERT, since the loops below take this count as the number of allocations that
            // can be refused.
            ASSERT_EQ(companion.allocations(), call.allocations);
            EXPECT_EQ(companion.live_blocks(), 0u);
        }
        for (bool throwing : {false, true}) {
            // One past the last allocation: a run in which nothing fails.
            for (int failing = 1; failing <= call.allocations + 1; ++failing) {
                SCOPED_TRACE(std::string(throwing ? "throwing form" : "error_code form") +
                             ", allocation " + std::to_string(failing) + " refused");
                // Allocations are numbered from 1 for each companion, so each run needs its own.
                TestCompanion companion;
                companion.fail_allocation(failing);
                const std::error_code ec = run_in(call.run, throwing);
                if (failing <= call.allocations) {
                    EXPECT_EQ(ec, viq::errc::nomem);
                    // The same code must also match the portable condition, so that a caller can
                    // test for it without naming viq::errc.
                    EXPECT_EQ(ec, std::errc::not_enough_memory);
                } else {
                    EXPECT_FALSE(ec) << ec.message();
                }
                EXPECT_EQ(companion.live_blocks(), 0u);
                // The seven calls make 15 allocations in all; with one extra run each and two
                // forms this comes to (15 + 7) * 2 = 44 runs.
                ++runs;
            }
        }
    }
    if (!HasFailure())
        std::cout << "allocation-failure sweep: " << calls().size() << " calls, " << runs
                  << " runs, 0 live blocks after each\n";
}

// ---------------------------------------------------------------- lengths

TEST(Lengths, ParseInputBeyondInt32IsTooLongBeforeAnyByteIsRead)
{
    // Typed as std::size_t so that adding 1 below is unsigned arithmetic and gives 2147483648,
    // where int32_t would overflow.
    constexpr std::size_t int32_max = std::numeric_limits<int32_t>::max();
    std::vector<std::size_t> sizes = {int32_max + 1, std::numeric_limits<std::size_t>::max()};
    // Cut down to 32 bits, 4294967296 becomes 0, so a length narrowed before the check would pass
    // for an empty input. With a 32-bit size_t the sum itself would wrap to 0, which is a
    // different case, so it is left out.
    if constexpr (sizeof(std::size_t) > sizeof(uint32_t))
        sizes.push_back(std::size_t(std::numeric_limits<uint32_t>::max()) + 1);
    // Any read of these bytes faults.
    const GuardedBuffer nothing = GuardedBuffer::inaccessible(16);
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        for (bool throwing : {false, true}) {
            TestCompanion companion;
            // The view claims far more than the 16 bytes behind it, which is harmless only because
            // the length is refused first.
            const std::error_code ec = run_in(
                [&](Form form) { parse_in(form, viq::mutable_byte_view(nothing.data(), size)); },
                throwing);
            EXPECT_EQ(ec, viq::errc::toolong);
            EXPECT_EQ(ec, std::errc::value_too_large);
            EXPECT_EQ(companion.allocations(), 0) << describe(companion.calls());
        }
    }
}

TEST(Lengths, PayloadBeyondUint32IsTooLongBeforeAnyByteIsRead)
{
    if constexpr (sizeof(std::size_t) <= sizeof(uint32_t)) {
        GTEST_SKIP() << "a 32-bit size_t cannot hold a longer payload";
    } else {
        const GuardedBuffer nothing = GuardedBuffer::inaccessible(16);
        // Narrowed to uint32_t too early, the first size would turn into 0 and build a message
        // without a payload, with no error at all.
        for (std::size_t size : {std::size_t(std::numeric_limits<uint32_t>::max()) + 1,
                                 std::numeric_limits<std::size_t>::max()}) {
            SCOPED_TRACE(size);
            for (bool throwing : {false, true}) {
                TestCompanion companion;
                const std::error_code ec = run_in(
                    [&](Form form) {
                        build_in(form, "a", "b", viq::byte_view(nothing.data(), size));
                    },
                    throwing);
                EXPECT_EQ(ec, viq::errc::toolong);
                EXPECT_EQ(companion.allocations(), 0) << describe(companion.calls());
            }
        }
    }
}

// ---------------------------------------------------------------- fields

// A field in each form that a table row can hold: viq::text, which does not
// copy, goes through the sweep above and the library's own tests.
using Field = std::variant<const char *, std::string, std::string_view>;

// Visiting both variants together calls build() with the types they actually hold, so all nine
// pairings of field forms are reached from one line.
viq::message build_fields(Form form, const Field &first, const Field &second)
{
    return std::visit([form](const auto &f, const auto &s) { return build_in(form, f, s); }, first,
                      second);
}

// Every form reaches the C builder whole, a std::string_view through its
// copy: the header limit falls at the same length for every mix of forms.
TEST(Lengths, HeaderLimitIsTheSameForEveryFieldForm)
{
    enum FieldForm { c_string, string, view };
    // The number of characters that the two fields may share once the fixed part of the header is
    // taken off.
    constexpr std::size_t room = NET_AUTHMSG_HEADER_MAX - NET_AUTHMSG_HEADER_OVERHEAD;
    // Subtracting the half instead of halving twice keeps the sum exact for an odd room: 7 splits
    // into 3 and 4, and the row with one more gives 4 + 4 = 8.
    const std::pair<std::size_t, std::size_t> lengths[] = {
        {room, 0},     {0, room},     {room / 2, room - room / 2},     // fills the header exactly
        {room + 1, 0}, {0, room + 1}, {room / 2 + 1, room - room / 2}, // one byte too many
    };
    for (FieldForm first_form : {c_string, string, view}) {
        for (FieldForm second_form : {c_string, string, view}) {
            for (const auto &[first_length, second_length] : lengths) {
                SCOPED_TRACE(std::to_string(first_form) + "/" + std::to_string(second_form) + " " +
                             std::to_string(first_length) + "+" + std::to_string(second_length));
                // The characters behind a view's end are not a NUL.
                const std::string first(first_length, 'f'), first_padded = first + 'X';
                const std::string second(second_length, 's'), second_padded = second + 'X';
                // The const char * and view forms borrow from the strings above, which must
                // therefore outlive the build; only the std::string form is a copy.
                auto field = [](FieldForm form, const std::string &text,
                                const std::string &padded) -> Field {
                    if (form == c_string)
                        return text.c_str();
                    if (form == string)
                        return text;
                    // Ends the view just before the added 'X'. A builder reading past the end
                    // would count one character too many and fail at the exact limit.
                    return std::string_view(padded).substr(0, text.size());
                };
                TestCompanion companion;
                std::error_code ec;
                const viq::message built = build_fields(&ec, field(first_form, first, first_padded),
                                                        field(second_form, second, second_padded));
                if (first_length + second_length <= room) {
                    EXPECT_FALSE(ec) << ec.message();
                    EXPECT_EQ(string_of(built.view()), "VIQ " + first + " " + second + "\n");
                } else {
                    EXPECT_EQ(ec, viq::errc::toolong);
                    // The length is checked before the message block is requested, so a refused
                    // header leaves nothing to release.
                    EXPECT_EQ(companion.allocations(), 0);
                }
            }
        }
    }
}

TEST(Fields, NulOrNullIsAnInvalidArgumentAndAllocatesNothing)
{
    // Six characters long; treated as a C string it would shrink to "al" and be sent without
    // complaint.
    const std::string with_nul = "al\0pha"s;
    // The view of "alpha" with its NUL counts 6 characters, so a NUL at the very end is refused
    // like one in the middle. The casts give the null pointers the type that selects the const
    // char * alternative.
    const struct {
        const char *what;
        Field first, second;
    } rows[] = {
        {"std::string first with a NUL", with_nul, "beta"},
        {"std::string_view second with a NUL", "alpha", std::string_view(with_nul)},
        {"NUL as the last character", std::string_view("alpha\0", 6), "beta"},
        {"null const char * first", static_cast<const char *>(nullptr), "beta"},
        {"null const char * second", "alpha", static_cast<const char *>(nullptr)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        for (bool throwing : {false, true}) {
            TestCompanion companion;
            const std::error_code ec =
                run_in([&](Form form) { build_fields(form, row.first, row.second); }, throwing);
            EXPECT_EQ(ec, std::errc::invalid_argument);
            EXPECT_EQ(companion.allocations(), 0);
        }
    }
}

// The copy of a view is the layer's one use of the C++ heap; its refusal is
// a code like any other, not std::bad_alloc, and not a call to terminate()
// from the noexcept form.
TEST(Fields, ViewThatTheHeapCannotCopyIsNotEnoughMemory)
{
    // Longer than a std::string holds without the heap.
    const std::string_view long_view = "a field too long for a short string's own buffer";
    for (bool throwing : {false, true}) {
        SCOPED_TRACE(throwing ? "throwing form" : "error_code form");
        TestCompanion companion;
        const std::error_code ec = run_in(
            [&](Form form) {
                // Set inside the call, right before the build, so that no allocation made while
                // setting up the test uses up the refusal.
                refuse_next_new = true;
                build_in(form, "alpha", long_view);
            },
            throwing);
        // Checks and resets in one step: were the flag left set, the next unrelated allocation
        // would throw.
        EXPECT_FALSE(std::exchange(refuse_next_new, false)) << "the view was not copied";
        // Comparing with an error_code and not a condition also fixes the category: this is the
        // generic code, not viq::errc::nomem, which stands for a refusal inside the C codec.
        EXPECT_EQ(ec, std::make_error_code(std::errc::not_enough_memory));
        EXPECT_EQ(companion.allocations(), 0);
    }
}

// ---------------------------------------------------------------- owners

// How each owner is made holding one block, and how its raw block goes back
// to the companion after release().
template <typename Owner> struct Owned;

template <> struct Owned<viq::message> {
    static viq::message make()
    {
        return viq::build("alpha", "beta");
    }
    static void free_raw(viq::message &owner)
    {
        viqc_rtfree(owner.release());
    }
    static void readopt(viq::message &owner)
    {
        // The size is read first because release() empties the owner, and the order in which two
        // arguments of one call are evaluated is not fixed.
        const auto size = static_cast<uint32_t>(owner.size());
        // By the time of the assignment the owner is already empty, so it frees nothing and simply
        // takes the block back.
        owner = viq::message(owner.release(), size);
    }
    static bool holds(const viq::message &owner)
    {
        return owner.data() != nullptr;
    }
};

template <> struct Owned<viq::text> {
    static viq::text make()
    {
        std::string bytes = "VIQ alpha beta\n";
        // Only the first field is moved out. The temporary result then releases the second, which
        // leaves the one block that the tests count on.
        return std::move(viq::parse(bytes).first);
    }
    static void free_raw(viq::text &owner)
    {
        viqc_rtfree(owner.release());
    }
    static void readopt(viq::text &owner)
    {
        owner = viq::text(owner.release());
    }
    static bool holds(const viq::text &owner)
    {
        // Enough as a test of ownership here because make() always gives a text that is not empty.
        return !owner.empty();
    }
};

template <> struct Owned<viq::package> {
    static viq::package make()
    {
        // The line feed comes first, so both fields are empty or absent and the payload is the
        // block that stays once the temporary result is gone.
        std::string bytes = "\npayload";
        return std::move(viq::parse(bytes).payload);
    }
    static void free_raw(viq::package &owner)
    {
        // The record is passed on by value and then freed through its address, so a local copy is
        // needed.
        viqc_package record = owner.release();
        viqc_release_package(&record);
    }
    static void readopt(viq::package &owner)
    {
        owner = viq::package(owner.release());
    }
    static bool holds(const viq::package &owner)
    {
        return owner.data() != nullptr;
    }
};

template <typename Owner> class Owners : public ::testing::Test
{
};
using OwnerTypes = ::testing::Types<viq::message, viq::text, viq::package>;
TYPED_TEST_SUITE(Owners, OwnerTypes);

TYPED_TEST(Owners, MovesHandTheBlockOnAndMovedFromObjectsFreeNothing)
{
    using O = Owned<TypeParam>;
    // Declared before the owners, so it is destroyed after them and is still there when they
    // release their blocks.
    TestCompanion companion;
    {
        TypeParam a = O::make();
        ASSERT_EQ(companion.live_blocks(), 1u);
        TypeParam b(std::move(a));
        // Reads a moved-from object deliberately: it must be empty, or its destructor would
        // release the block a second time.
        EXPECT_FALSE(O::holds(a));
        TypeParam c;
        c = std::move(b);
        EXPECT_FALSE(O::holds(b));
        a = std::move(c); // a moved-from object takes a block again
        EXPECT_TRUE(O::holds(a));
        EXPECT_EQ(companion.live_blocks(), 1u);
    }
    EXPECT_EQ(companion.live_blocks(), 0u);
}

TYPED_TEST(Owners, MoveAssignmentReleasesTheBlockItHeld)
{
    using O = Owned<TypeParam>;
    TestCompanion companion;
    TypeParam a = O::make();
    TypeParam b = O::make();
    ASSERT_EQ(companion.live_blocks(), 2u);
    // Two blocks were live; the one that a held is released here and the one from b takes its
    // place, which leaves 1.
    a = std::move(b);
    EXPECT_EQ(companion.live_blocks(), 1u);
}

TYPED_TEST(Owners, ReleaseHandsTheBlockToTheCaller)
{
    using O = Owned<TypeParam>;
    TestCompanion companion;
    {
        TypeParam a = O::make();
        TypeParam b = O::make();
        // After release() the owner no longer frees the block, so the test has to return it with
        // the matching C call.
        O::free_raw(a); // a block released twice stops the test
        EXPECT_FALSE(O::holds(a));
        EXPECT_EQ(companion.live_blocks(), 1u);
        O::readopt(b); // released, then taken over again
        EXPECT_TRUE(O::holds(b));
        // Taking the block over again neither allocates nor frees, so the count stays as it was.
        EXPECT_EQ(companion.live_blocks(), 1u);
    }
    EXPECT_EQ(companion.live_blocks(), 0u);
}

TEST(ParseResult, MembersMoveOutAndOutliveIt)
{
    TestCompanion companion;
    {
        std::string bytes = "VIQ alpha beta\nPQ";
        // Declared outside the inner scope so that they outlive the result they are moved from.
        viq::text first, second;
        viq::package payload;
        {
            viq::parsed_message parsed = viq::parse(bytes);
            first = std::move(parsed.first);
            second = std::move(parsed.second.value());
            payload = std::move(parsed.payload);
        }
        // The result is already destroyed, and the two fields and the payload are still live, so
        // its destructor released nothing that had moved out.
        EXPECT_EQ(companion.live_blocks(), 3u);
        EXPECT_EQ(first.view(), "alpha");
        EXPECT_STREQ(second.c_str(), "beta");
        EXPECT_EQ(string_of(payload.view()), "PQ");
    }
    EXPECT_EQ(companion.live_blocks(), 0u);
}

TEST(ParseResult, ExceptionInTheCallersCodeReleasesLiveResults)
{
    TestCompanion companion;
    try {
        const std::string_view payload = "payload";
        viq::message sent = viq::build("alpha", "beta", payload);
        viq::parsed_message got = viq::parse(sent);
        // One block for the sent message and three for the parsed one, all alive when the
        // exception is thrown.
        ASSERT_EQ(companion.live_blocks(), 4u);
        // Unwinding destroys the result and then the message before the handler is entered, so the
        // count below must be zero.
        throw std::runtime_error("the caller's own failure");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(companion.live_blocks(), 0u);
}

// ---------------------------------------------------------------- errors

TEST(ErrorCategory, EachResultCodeHasItsValueMessageAndCondition)
{
    const std::error_category &category = viq::viqlib_category();
    EXPECT_STREQ(category.name(), "viqlib");
    const struct {
        uint32_t result;
        viq::errc code;
        const char *name;
        // Empty where no std::errc matches, as for a missing line feed.
        std::optional<std::errc> portable;
    } rows[] = {
        {NET_ERR_NOMEM, viq::errc::nomem, "NET_ERR_NOMEM", std::errc::not_enough_memory},
        {NET_ERR_TOOLONG, viq::errc::toolong, "NET_ERR_TOOLONG", std::errc::value_too_large},
        {NET_ERR_NOLINE, viq::errc::noline, "NET_ERR_NOLINE", std::nullopt},
    };
    std::vector<std::string> messages;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::error_code ec = viq::to_error_code(row.result);
        // Compared by address, since error categories are equal only if they are the same object.
        EXPECT_EQ(&ec.category(), &category);
        EXPECT_EQ(ec.value(), static_cast<int>(row.result));
        EXPECT_EQ(ec, row.code);
        EXPECT_EQ(viq::make_error_code(row.code), ec);
        EXPECT_NE(ec.message().find(row.name), std::string::npos) << ec.message();
        messages.push_back(ec.message());
        for (std::errc portable : {std::errc::not_enough_memory, std::errc::value_too_large,
                                   std::errc::invalid_argument})
            EXPECT_EQ(ec == portable, row.portable == portable);
    }
    std::sort(messages.begin(), messages.end());
    // Sorting brings equal messages together, and std::unique then returns the end only if there
    // were none, so each code must have its own text.
    EXPECT_EQ(std::unique(messages.begin(), messages.end()), messages.end());

    EXPECT_FALSE(viq::to_error_code(0));
    // As an int this value is negative, -2147483647, but the message still has to show the
    // unsigned hexadecimal form.
    EXPECT_EQ(viq::to_error_code(0x80000001u).message(), "unknown viqlib result 0x80000001");
}

} // namespace
} // namespace viq::test
