// SPDX-License-Identifier: MIT
// The C++ layer <viq/viqlib.hpp> through the shipped libraries (the DLLs on
// Windows), as a program uses it: every form of input builds and parses the
// same bytes, and errors come back alike in both forms. Leaks show under the
// `asan` preset's leak checker; tests/cpp_test.cpp counts blocks itself.
#include <viq/viqlib.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace
{

using namespace std::string_literals;
using namespace std::string_view_literals;

// What the types promise, checked where a wrong answer fails the build.
static_assert(!std::is_copy_constructible_v<viq::message> &&
              !std::is_copy_assignable_v<viq::message>);
// Each of these owns a block, and a copy would leave two owners releasing the same one, so
// ownership can pass only by a move.
static_assert(!std::is_copy_constructible_v<viq::text> &&
              !std::is_copy_constructible_v<viq::package>);
// A move that cannot throw leaves no moment at which a block has left one owner without reaching
// the next.
static_assert(std::is_nothrow_move_constructible_v<viq::message> &&
              std::is_nothrow_move_assignable_v<viq::message> &&
              std::is_nothrow_move_constructible_v<viq::text> &&
              std::is_nothrow_move_assignable_v<viq::text> &&
              std::is_nothrow_move_constructible_v<viq::package> &&
              std::is_nothrow_move_assignable_v<viq::package> &&
              std::is_nothrow_move_constructible_v<viq::parsed_message>);
// The operator looks at the whole expression, so turning the literals into fields and destroying
// the returned message must not throw either, not just the call itself.
static_assert(noexcept(viq::build("a", "b", viq::byte_view(), std::declval<std::error_code &>())));
static_assert(noexcept(viq::build("a", "b", std::declval<std::error_code &>())));
static_assert(noexcept(viq::parse(std::declval<viq::mutable_byte_view>(),
                                  std::declval<std::error_code &>())));
// The one-argument-shorter forms report by exception, so they must not be noexcept: an exception
// leaving a noexcept function ends in std::terminate() and no caller could catch it.
static_assert(!noexcept(viq::build("a", "b")));
static_assert(!noexcept(viq::parse(std::declval<viq::mutable_byte_view>())));
// Only one-byte elements are bytes, and only writable ones can be parsed in place.
static_assert(std::is_convertible_v<const std::vector<std::byte> &, viq::byte_view>);
// Testing for constructible, not just convertible, rules out an explicit conversion too. With
// wider elements, size() would count elements and not bytes.
static_assert(!std::is_constructible_v<viq::byte_view, const std::vector<int> &>);
static_assert(!std::is_constructible_v<viq::byte_view, const std::u16string &>);
static_assert(std::is_convertible_v<std::string &, viq::mutable_byte_view>);
static_assert(!std::is_constructible_v<viq::mutable_byte_view, const std::string &>);
// The std::string_view object itself can be written to here, but its data() gives const char *,
// and that is what decides.
static_assert(!std::is_constructible_v<viq::mutable_byte_view, std::string_view &>);
static_assert(!std::is_constructible_v<viq::mutable_byte_view, const viq::message &>);
// An expiring string is refused, since a view kept from it would point at characters that are gone
// when the statement ends.
static_assert(!std::is_constructible_v<viq::mutable_byte_view, std::string &&>);

// The s suffix keeps the characters after the embedded NUL, which a conversion from const char *
// would drop. The header line is 15 bytes and the payload 3, so the whole is 18, the size of the
// fixed arrays in the Parse test.
const std::string expected = "VIQ alpha beta\n\0\n\xff"s;

// Copies by length and not up to a NUL, so that payloads with zero bytes compare whole.
std::string string_of(viq::byte_view bytes)
{
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// A caller's own range type: data() and size(), nothing else.
struct Own {
    std::string bytes;
    const char *data() const
    {
        return bytes.data();
    }
    // The overload for a writable object: a mutable view needs a pointer to non-const characters,
    // which the const overload cannot give.
    char *data()
    {
        return bytes.data();
    }
    // Returns int on purpose of the test, so that a view has to accept a range whose size type is
    // signed and narrower than std::size_t.
    int size() const
    {
        return static_cast<int>(bytes.size());
    }
};

TEST(Build, EveryPayloadFormGivesTheSameMessage)
{
    const unsigned char c_array[] = {0, '\n', 0xff};
    const std::vector<unsigned char> uchars(c_array, c_array + 3);
    const std::vector<char> chars(c_array, c_array + 3);
    const std::vector<std::byte> bytes = {std::byte{0}, std::byte{'\n'}, std::byte{0xff}};
    const std::array<std::byte, 3> array = {std::byte{0}, std::byte{'\n'}, std::byte{0xff}};
    const std::string string = "\0\n\xff"s;
    const std::string_view view = string;
    const Own own{string};
    std::string received = expected;
    // Parsing edits its input, so it works on a copy of the expected bytes. The payload is a
    // member of a temporary result and is therefore moved out, as a package cannot be copied.
    const viq::package package = viq::parse(received).payload;

    // The conversion to byte_view happens here, once for each row. The views borrow, so the
    // containers above must stay alive and unchanged until the loop ends.
    const std::pair<const char *, viq::byte_view> payloads[] = {
        {"std::vector<unsigned char>", uchars},
        {"std::vector<char>", chars},
        {"std::vector<std::byte>", bytes},
        {"std::array<std::byte, 3>", array},
        {"std::string", string},
        {"std::string_view", view},
        {"a range type of the caller's", own},
        {"a C array", c_array},
        {"a pointer and a size", {string.data(), string.size()}},
        {"a parsed viq::package", package},
    };
    for (const auto &[what, payload] : payloads) {
        SCOPED_TRACE(what);
        EXPECT_EQ(string_of(viq::build("alpha", "beta", payload).view()), expected);
        // The code starts as an error, so that finding it clear afterwards proves that the call
        // wrote to it.
        std::error_code ec = std::make_error_code(std::errc::io_error);
        EXPECT_EQ(string_of(viq::build("alpha", "beta", payload, ec).view()), expected);
        EXPECT_FALSE(ec) << "a success clears the code";
    }
}

TEST(Build, EveryFieldFormGivesTheSameMessage)
{
    const std::string alpha = "alpha", beta = "beta";
    // A view whose characters are followed by more, not by a NUL.
    const std::string_view fields = "alphabetagamma";
    std::string received = "VIQ alpha beta\n";
    const viq::parsed_message parsed = viq::parse(received);
    // Each row holds a call and not a finished message, so build() overloads are chosen here by
    // the argument types and run in the loop. A builder that read a view up to a NUL would take
    // "alphabetagamma" as the first field instead of "alpha".
    const std::pair<const char *, std::function<viq::message()>> rows[] = {
        {"const char *", [] { return viq::build("alpha", "beta"); }},
        {"std::string", [&] { return viq::build(alpha, beta); }},
        {"std::string_view", [&] { return viq::build(fields.substr(0, 5), fields.substr(5, 4)); }},
        {"viq::text", [&] { return viq::build(parsed.first, parsed.second.value()); }},
        {"std::string and std::string_view",
         [&] { return viq::build(alpha, fields.substr(5, 4)); }},
    };
    for (const auto &[what, build] : rows) {
        SCOPED_TRACE(what);
        EXPECT_EQ(string_of(build().view()), "VIQ alpha beta\n");
    }
}

TEST(Parse, EveryWritableInputFormGivesTheSameFields)
{
    // The inputs live outside the lambdas because each lambda returns a view that only borrows
    // them.
    std::string string;
    std::vector<unsigned char> uchars;
    std::vector<std::byte> bytes;
    std::array<char, 18> array{};
    char c_array[18];
    Own own;
    viq::message message;
    // Each puts the message into its input afresh, since a parse edits it.
    const std::pair<const char *, std::function<viq::mutable_byte_view()>> inputs[] = {
        {"std::string", [&] { return viq::mutable_byte_view(string = expected); }},
        {"std::vector<unsigned char>",
         [&] {
             uchars.assign(expected.begin(), expected.end());
             return viq::mutable_byte_view(uchars);
         }},
        {"std::vector<std::byte>",
         [&] {
             bytes.resize(expected.size());
             std::memcpy(bytes.data(), expected.data(), expected.size());
             return viq::mutable_byte_view(bytes);
         }},
        {"std::array<char, 18>",
         [&] {
             // The copy takes at most 18 characters, exactly the whole message, and adds no NUL,
             // so the parser gets the end of its input from the view's size alone.
             expected.copy(array.data(), array.size());
             return viq::mutable_byte_view(array);
         }},
        {"a C array",
         [&] {
             expected.copy(c_array, sizeof c_array);
             return viq::mutable_byte_view(c_array);
         }},
        {"a pointer and a size",
         [&] {
             expected.copy(c_array, sizeof c_array);
             return viq::mutable_byte_view(c_array, sizeof c_array);
         }},
        {"a range type of the caller's",
         [&] {
             own.bytes = expected;
             return viq::mutable_byte_view(own);
         }},
        {"a viq::message",
         [&] {
             // The second round assigns over a message that already holds a block. The sv suffix
             // gives the payload its full length of 3 despite the leading NUL.
             message = viq::build("alpha", "beta", "\0\n\xff"sv);
             return viq::mutable_byte_view(message);
         }},
    };
    for (const auto &[what, input] : inputs) {
        for (bool throwing : {false, true}) {
            SCOPED_TRACE(std::string(what) + (throwing ? ", throwing form" : ", error_code form"));
            std::error_code ec;
            if (!throwing)
                ec = std::make_error_code(std::errc::io_error); // a success clears it
            // Only the chosen arm is evaluated, so input() runs once for each parse and the parser
            // sees bytes that no earlier parse has edited.
            const viq::parsed_message got =
                throwing ? viq::parse(input()) : viq::parse(input(), ec);
            EXPECT_FALSE(ec);
            EXPECT_EQ(got.first.view(), "alpha");
            // An ASSERT, because the next check dereferences the optional.
            ASSERT_TRUE(got.second.has_value());
            EXPECT_EQ(got.second->view(), "beta");
            EXPECT_EQ(string_of(got.payload.view()), "\0\n\xff"s);
        }
    }
}

TEST(Parse, AbsentSecondFieldAndPayloadAreEmpty)
{
    // The first four bytes are passed over without having to be "VIQ ", which leaves "abc" as the
    // first field. With no space after it there is no second field, and nothing follows the line
    // feed.
    std::string bytes = "XYZWabc\n";
    const viq::parsed_message got = viq::parse(bytes);
    EXPECT_STREQ(got.first.c_str(), "abc");
    EXPECT_FALSE(got.second.has_value());
    EXPECT_TRUE(got.payload.empty());
    EXPECT_EQ(got.payload.data(), nullptr);
}

// Through the real libraries, each failure arrives as the same code in both
// forms, and the throwing form throws std::system_error naming the call.
TEST(Errors, BothFormsGiveTheSameCode)
{
    // The first field alone is as long as the whole header may be, so the header is too long
    // before the rest is added.
    const std::string too_long(NET_AUTHMSG_HEADER_MAX, 'x');
    const struct {
        const char *what;
        // One function serves both forms: a pointer selects the error_code form, and null selects
        // the throwing one.
        std::function<void(std::error_code *)> call;
        std::error_code code;
        const char *name;
    } rows[] = {
        {"parse without a line feed",
         [](std::error_code *ec) {
             std::string bytes = "VIQ alpha beta";
             ec != nullptr ? viq::parse(bytes, *ec) : viq::parse(bytes);
         },
         viq::errc::noline, "viq::parse"},
        {"parse of nothing",
         [](std::error_code *ec) {
             // A default view holds no bytes, hence no line feed, and gives the same code as a
             // text that lacks one.
             viq::mutable_byte_view nothing;
             ec != nullptr ? viq::parse(nothing, *ec) : viq::parse(nothing);
         },
         viq::errc::noline, "viq::parse"},
        {"build of a header that is too long",
         [&](std::error_code *ec) {
             ec != nullptr ? viq::build(too_long, "b", *ec) : viq::build(too_long, "b");
         },
         viq::errc::toolong, "viq::build"},
        {"build with a NUL inside a field",
         [](std::error_code *ec) {
             // The explicit length keeps the NUL inside the field; from the literal alone the view
             // would end at "a".
             const std::string_view field("a\0b", 3);
             ec != nullptr ? viq::build(field, "b", *ec) : viq::build(field, "b");
         },
         std::make_error_code(std::errc::invalid_argument), "viq::build"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ec;
        row.call(&ec);
        EXPECT_EQ(ec, row.code);
        try {
            row.call(nullptr);
            // Reached only if the throwing form returned normally, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::system_error &error) {
            EXPECT_EQ(error.code(), row.code);
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the text begins with the name of the call.
            EXPECT_EQ(std::string(error.what()).rfind(row.name, 0), 0u) << error.what();
        }
    }
}

} // namespace
