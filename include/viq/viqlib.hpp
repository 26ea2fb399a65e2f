// SPDX-License-Identifier: MIT
// viqlib for C++17: owning types and std::error_code over <viq/viqlib.h>.
//
//     viq::message sent = viq::build("alpha", "beta", payload);      // throws
//     viq::parsed_message got = viq::parse(received);                // throws
//     std::error_code ec;
//     viq::message again = viq::build("alpha", "beta", payload, ec); // noexcept
//     viq::parsed_message back = viq::parse(received, ec);           // noexcept
//
// Header-only over net_create_authmsg, net_parse_authmsg, viqc_rtfree and
// viqc_release_package: a program links viqlib and viqc as a C program does,
// in CMake through viq::cpp (which asks for C++17 and brings viq::viqlib),
// elsewhere with -std=c++17 and `pkg-config viqlib`'s flags.
//
// Ownership. Each block the library hands out is held by one viq::message,
// viq::text or viq::package, which releases it through the companion exactly
// once. They move and do not copy; a moved-from or released object holds
// nothing. release() hands the raw block to the caller, who then releases it
// through the companion. What a C call stored before it failed is released
// before the wrapper returns or throws.
//
// Errors. Without a trailing std::error_code & a call throws
// std::system_error and nothing else; with one it is noexcept, clears the
// code on success, and on failure sets it and returns an empty object. Both
// forms give the same code for the same input:
//
//   viq::errc::nomem    (NET_ERR_NOMEM)    the companion refused a block
//   viq::errc::toolong  (NET_ERR_TOOLONG)  build: the header would exceed
//                                          NET_AUTHMSG_HEADER_MAX bytes, or the
//                                          payload or message 0xFFFFFFFF;
//                                          parse: more than INT32_MAX bytes
//   viq::errc::noline   (NET_ERR_NOLINE)   parse: no line feed in the bytes
//   std::errc::invalid_argument            build: a field holds a NUL byte or
//                                          is a null const char *
//   std::errc::not_enough_memory           build: the C++ heap refused the
//                                          copy of a std::string_view field
//
// A length beyond what the C interface carries (int32_t for a parse, uint32_t
// for a payload) is NET_ERR_TOOLONG too, found before any byte is read or
// block allocated. NET_ERR_NOMEM compares equal to std::errc::not_enough_memory
// and NET_ERR_TOOLONG to std::errc::value_too_large.
//
// Inputs. A payload or parse input is any contiguous range of one-byte
// elements (std::vector, std::array, std::string, std::string_view, a type
// with data() and size(), a C array, {pointer, size}), borrowed through
// viq::byte_view or viq::mutable_byte_view and never copied. A C array
// counts all its elements: a string literal brings its NUL along, so pass
// text payloads as std::string_view. A field is a const char *, std::string,
// std::string_view or viq::text; only a view is copied, into a std::string,
// for the NUL that the C interface needs. That copy and a thrown exception's
// text are all the C++ heap the layer takes.
//
// Threads: no state is shared; distinct objects may be used on distinct
// threads at once. The error category is one object per module (executable
// or DLL): compare codes within the module that made them.
#ifndef VIQLIB_HPP
#define VIQLIB_HPP

// Visual C++ keeps __cplusplus at 199711L unless told otherwise; _MSVC_LANG
// carries its real standard.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "<viq/viqlib.hpp> needs C++17 or later (-std=c++17, /std:c++17; CMake: link viq::cpp)"
#else // the rest would only bury that line under errors of its own

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "viqlib.h"

namespace viq
{

// The library's result codes; value() of their std::error_code is the C
// result code cast to int.
enum class errc : int {
    nomem = static_cast<int>(NET_ERR_NOMEM),
    toolong = static_cast<int>(NET_ERR_TOOLONG),
    noline = static_cast<int>(NET_ERR_NOLINE),
};

namespace detail
{

class category final : public std::error_category
{
  public:
    const char *name() const noexcept override
    {
        return "viqlib";
    }
    std::string message(int value) const override
    {
        switch (static_cast<errc>(value)) {
        case errc::nomem:
            return "NET_ERR_NOMEM: the companion runtime refused to allocate a block";
        case errc::toolong:
            return "NET_ERR_TOOLONG: the message would not fit its limits";
        case errc::noline:
            return "NET_ERR_NOLINE: no line feed among the received bytes, so no header";
        }
        if (value == 0)
            return "success";
        static const char digits[] = "0123456789abcdef";
        std::string text = "unknown viqlib result 0x00000000";
        auto code = static_cast<std::uint32_t>(value);
        for (std::size_t at = text.size(); code != 0; code >>= 4)
            text[--at] = digits[code & 0xFu];
        return text;
    }
    std::error_condition default_error_condition(int value) const noexcept override
    {
        switch (static_cast<errc>(value)) {
        case errc::nomem:
            return std::errc::not_enough_memory;
        case errc::toolong:
            return std::errc::value_too_large;
        default:
            return std::error_condition(value, *this);
        }
    }
};

} // namespace detail

// The category "viqlib", one object per module.
inline const std::error_category &viqlib_category() noexcept
{
    static const detail::category instance;
    return instance;
}

inline std::error_code make_error_code(errc code) noexcept
{
    return std::error_code(static_cast<int>(code), viqlib_category());
}

// The code of a C function's result: empty for 0, else in the viqlib category.
inline std::error_code to_error_code(std::uint32_t result) noexcept
{
    return result == 0 ? std::error_code()
                       : std::error_code(static_cast<int>(result), viqlib_category());
}

} // namespace viq

template <> struct std::is_error_code_enum<viq::errc> : std::true_type {
};

namespace viq
{

namespace detail
{

// Whether elements of type T may be seen as Byte: one byte each, of no type
// with behaviour of its own, and writable wherever Byte is.
template <typename Byte, typename T>
inline constexpr bool holds_v = sizeof(T) == 1 && std::is_trivially_copyable_v<T> &&
                                (std::is_const_v<Byte> || !std::is_const_v<T>);

// Whether Range, as a forwarding reference deduces it, is a contiguous range
// of such elements through data() and size(). Writable bytes come only from
// an lvalue, so that the parser's edits land where the caller looks.
template <typename Byte, typename Range, typename = void> struct is_range_of : std::false_type {
};
template <typename Byte, typename Range>
struct is_range_of<Byte, Range,
                   std::void_t<decltype(*std::declval<Range &>().data()),
                               decltype(std::size_t(std::declval<Range &>().size()))>>
    : std::bool_constant<
          std::is_pointer_v<decltype(std::declval<Range &>().data())> &&
          holds_v<Byte, std::remove_pointer_t<decltype(std::declval<Range &>().data())>> &&
          (std::is_const_v<Byte> || std::is_lvalue_reference_v<Range>)> {
};

} // namespace detail

// Bytes of the caller's, borrowed and never copied (C++17 has no std::span):
// read-only as viq::byte_view, writable as viq::mutable_byte_view, which
// viq::parse takes since the parser edits the header in place.
template <typename Byte> class basic_byte_view
{
    using address = std::conditional_t<std::is_const_v<Byte>, const void *, void *>;

  public:
    constexpr basic_byte_view() noexcept = default;
    basic_byte_view(address data, std::size_t size) noexcept
        : data_(static_cast<Byte *>(data)), size_(size)
    {
    }
    template <typename T, std::size_t N, typename = std::enable_if_t<detail::holds_v<Byte, T>>>
    basic_byte_view(T (&array)[N]) noexcept : basic_byte_view(array, N)
    {
    }
    template <typename Range,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Range>, basic_byte_view> &&
                                          detail::is_range_of<Byte, Range>::value>>
    basic_byte_view(Range &&range) noexcept(noexcept(range.data(), range.size()))
        : basic_byte_view(range.data(), std::size_t(range.size()))
    {
    }

    Byte *data() const noexcept
    {
        return data_;
    }
    std::size_t size() const noexcept
    {
        return size_;
    }
    bool empty() const noexcept
    {
        return size_ == 0;
    }
    Byte *begin() const noexcept
    {
        return data_;
    }
    Byte *end() const noexcept
    {
        return data_ + size_;
    }
    Byte &operator[](std::size_t at) const noexcept
    {
        return data_[at];
    }

  private:
    Byte *data_ = nullptr;
    std::size_t size_ = 0;
};

using byte_view = basic_byte_view<const unsigned char>;
using mutable_byte_view = basic_byte_view<unsigned char>;

namespace detail
{

// A block from viqc_rtalloc and the count of its bytes that matter, released
// with viqc_rtfree exactly once: the body of viq::message and viq::text.
template <typename Char> class owned_block
{
  public:
    owned_block(owned_block &&other) noexcept
        : block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    owned_block &operator=(owned_block &&other) noexcept
    {
        owned_block taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~owned_block()
    {
        viqc_rtfree(block_);
    }

    void swap(owned_block &other) noexcept
    {
        std::swap(block_, other.block_);
        std::swap(size_, other.size_);
    }
    std::size_t size() const noexcept
    {
        return size_;
    }
    bool empty() const noexcept
    {
        return size_ == 0;
    }
    // Hands the block (NULL when none is held) to the caller, who releases
    // it with viqc_rtfree; read size() first. The object then holds nothing.
    Char *release() noexcept
    {
        size_ = 0;
        return std::exchange(block_, nullptr);
    }

  protected:
    owned_block() noexcept = default;
    owned_block(Char *block, std::size_t size) noexcept : block_(block), size_(size) {}

    Char *block_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace detail

// A built message: header and payload, with no terminating NUL.
class message : public detail::owned_block<unsigned char>
{
  public:
    message() noexcept = default;
    // Takes over `block`, a block of `size` bytes from viqc_rtalloc.
    explicit message(unsigned char *block, std::uint32_t size) noexcept : owned_block(block, size)
    {
    }

    // The message's bytes; viq::parse(message) parses them in place.
    unsigned char *data() noexcept
    {
        return block_;
    }
    const unsigned char *data() const noexcept
    {
        return block_;
    }
    byte_view view() const noexcept
    {
        return byte_view(block_, size_);
    }
};

// A field text from the parser, NUL-terminated. An empty object reads as "".
class text : public detail::owned_block<char>
{
  public:
    text() noexcept = default;
    // Takes over `block`, a NUL-terminated block from viqc_rtalloc, or NULL.
    explicit text(char *block) noexcept
        : owned_block(block, block != nullptr ? std::strlen(block) : 0)
    {
    }

    const char *c_str() const noexcept
    {
        return block_ != nullptr ? block_ : "";
    }
    std::string_view view() const noexcept
    {
        return std::string_view(c_str(), size_);
    }
    operator std::string_view() const noexcept
    {
        return view();
    }
};

// A payload package from the parser, released with viqc_release_package.
// Empty (no bytes, nothing to release) when the message has no payload.
class package
{
  public:
    package() noexcept = default;
    // Takes over the record, to be released with viqc_release_package.
    explicit package(const viqc_package &record) noexcept : record_(record) {}
    package(package &&other) noexcept : record_(other.release()) {}
    package &operator=(package &&other) noexcept
    {
        package taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~package()
    {
        viqc_release_package(&record_);
    }

    void swap(package &other) noexcept
    {
        std::swap(record_, other.record_);
    }
    unsigned char *data() noexcept
    {
        return static_cast<unsigned char *>(record_.contents);
    }
    const unsigned char *data() const noexcept
    {
        return static_cast<const unsigned char *>(record_.contents);
    }
    std::size_t size() const noexcept
    {
        return record_.size;
    }
    bool empty() const noexcept
    {
        return record_.size == 0;
    }
    byte_view view() const noexcept
    {
        return byte_view(record_.contents, record_.size);
    }
    // The record itself, e.g. to pass to net_create_authmsg.
    const viqc_package &record() const noexcept
    {
        return record_;
    }
    // Hands the record to the caller, who releases it with
    // viqc_release_package. The package then holds nothing.
    viqc_package release() noexcept
    {
        return std::exchange(record_, viqc_package{});
    }

  private:
    viqc_package record_{};
};

// What viq::parse delivers; each member can be moved out.
struct parsed_message {
    text first;
    std::optional<text> second; // absent when the header has no second field
    package payload;            // empty when no bytes follow the header
};

namespace detail
{

// A field as the NUL-terminated characters that the C builder reads, or NULL
// for one it must not see: a null pointer, or characters that hold a NUL, at
// which the builder would stop short.
inline const char *c_field(const char *chars, std::string &) noexcept
{
    return chars;
}
inline const char *c_field(const text &chars, std::string &) noexcept
{
    return chars.c_str();
}
inline const char *c_field(const std::string &chars, std::string &) noexcept
{
    return chars.find('\0') == std::string::npos ? chars.c_str() : nullptr;
}
// Throws what std::string's copy throws.
inline const char *c_field(std::string_view chars, std::string &copy)
{
    if (chars.find('\0') != std::string_view::npos)
        return nullptr;
    copy.assign(chars);
    return copy.c_str();
}

} // namespace detail

// Builds "VIQ <first> <second>\n" followed by the payload's bytes (or by
// nothing). The fields are written as given: a space or line feed inside
// them is written as it is, and the message then reads back differently.
// Each field is a const char *, std::string, std::string_view or viq::text.
template <typename First, typename Second>
message build(const First &first, const Second &second, byte_view payload,
              std::error_code &ec) noexcept
{
    std::string first_copy;
    std::string second_copy;
    const char *first_chars = nullptr;
    const char *second_chars = nullptr;
    try {
        first_chars = detail::c_field(first, first_copy);
        if (first_chars != nullptr)
            second_chars = detail::c_field(second, second_copy);
    } catch (const std::length_error &) {
        // Longer than any std::string, and so than any header.
        ec = errc::toolong;
        return message();
    } catch (const std::bad_alloc &) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return message();
    }
    if (second_chars == nullptr) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return message();
    }
    if constexpr (sizeof(std::size_t) > sizeof(std::uint32_t)) {
        if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
            ec = errc::toolong;
            return message();
        }
    }

    viqc_package record{};
    record.contents = const_cast<unsigned char *>(payload.data());
    record.size = static_cast<std::uint32_t>(payload.size());
    unsigned char *block = nullptr;
    std::uint32_t size = 0;
    const std::uint32_t result =
        net_create_authmsg(first_chars, second_chars, &record, &block, &size);
    // The C builder stores NULL on failure; whatever it stored is owned here.
    message built(block, result == 0 ? size : 0);
    ec = to_error_code(result);
    return ec ? message() : std::move(built);
}

template <typename First, typename Second>
message build(const First &first, const Second &second, std::error_code &ec) noexcept
{
    return build(first, second, byte_view(), ec);
}

template <typename First, typename Second>
message build(const First &first, const Second &second, byte_view payload = byte_view())
{
    std::error_code ec;
    message built = build(first, second, payload, ec);
    if (ec)
        throw std::system_error(ec, "viq::build");
    return built;
}

// Parses the bytes, which it edits in place: after any call that finds a line
// feed, the bytes up to and including it are scratch; the payload bytes
// behind it are never changed and nothing outside the range is touched. The
// fields and payload come back as new blocks. On failure every block already
// handed out is released and the result is empty.
inline parsed_message parse(mutable_byte_view bytes, std::error_code &ec) noexcept
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        ec = errc::toolong;
        return parsed_message();
    }
    // The C parser wants a valid address even for no bytes.
    unsigned char none = 0;
    char *second = nullptr;
    char *first = nullptr;
    viqc_package payload{};
    const std::uint32_t result =
        net_parse_authmsg(bytes.data() != nullptr ? bytes.data() : &none,
                          static_cast<std::int32_t>(bytes.size()), &second, &payload, &first);
    // Owned before the result is looked at: on failure these release what
    // the parser stored before it stopped.
    parsed_message parsed{text(first), std::nullopt, package(payload)};
    if (second != nullptr)
        parsed.second.emplace(second);
    ec = to_error_code(result);
    return ec ? parsed_message() : std::move(parsed);
}

inline parsed_message parse(mutable_byte_view bytes)
{
    std::error_code ec;
    parsed_message parsed = parse(bytes, ec);
    if (ec)
        throw std::system_error(ec, "viq::parse");
    return parsed;
}

} // namespace viq

#endif // C++17
#endif // VIQLIB_HPP
