// SPDX-License-Identifier: MIT
// viqlib for C++17: owning types and std::error_code over the C interface of
// <viq/viqlib.h>.
//
//     #include <viq/viqlib.hpp>
//
//     viq::message sent = viq::build("alpha", "beta", payload); // throws
//     viq::parsed_message got = viq::parse(received);           // throws
//
//     std::error_code ec;
//     viq::message again = viq::build("alpha", "beta", payload, ec); // noexcept
//     viq::parsed_message back = viq::parse(received, ec);           // noexcept
//
// Header-only: it calls net_create_authmsg, net_parse_authmsg, viqc_rtfree
// and viqc_release_package and nothing else, so a program links viqlib and
// viqc as a C program does (viq::viqlib in CMake, `pkg-config viqlib`).
//
// Ownership. Every block the library hands out is held by exactly one
// object of viq::message, viq::text or viq::package, which releases it
// through the companion (viqc_rtfree, viqc_release_package) exactly once,
// never through delete or free(). The three are movable and not copyable; a
// moved-from or released object holds nothing, and destroying it or moving
// into it again is safe. release() hands the raw block to the caller, who
// then releases it through the companion. Whatever a C call stored before it
// failed is released before the wrapper returns or throws.
//
// Errors. Every call has two forms, as std::filesystem has them:
//   - without a std::error_code argument it throws std::system_error, and
//     only that: the layer allocates nothing on the C++ heap, and the
//     companion's refusal is NET_ERR_NOMEM, never std::bad_alloc (only the
//     exception's own text takes C++ heap, as for any std::system_error);
//   - with a trailing std::error_code & it is noexcept, clears the code on
//     success, and on failure sets it and returns an empty object.
// Both forms give the same code for the same input:
//
//   code                                   when
//   viq::errc::nomem    (NET_ERR_NOMEM)    the companion refused a block
//   viq::errc::toolong  (NET_ERR_TOOLONG)  build: the header would exceed
//                                          NET_AUTHMSG_HEADER_MAX bytes, or
//                                          the payload or whole message
//                                          0xFFFFFFFF; parse: more than
//                                          INT32_MAX bytes
//   viq::errc::noline   (NET_ERR_NOLINE)   parse: no line feed in the bytes
//   std::errc::invalid_argument            build: a field holds a NUL byte,
//                                          or is a null const char *
//
// A length that the C interface cannot carry (a parse input longer than its
// int32_t, a payload longer than its uint32_t) is NET_ERR_TOOLONG, the code
// the builder itself gives for a message beyond its limits, so callers
// test one code for "too long" whichever side found it. It is found before
// any byte is read or any block allocated, and no length is ever cut to fit.
// The viqlib category's codes compare equal to the portable conditions
// where one fits: NET_ERR_NOMEM == std::errc::not_enough_memory and
// NET_ERR_TOOLONG == std::errc::value_too_large.
//
// Inputs are never copied on the way in: a payload or parse input is any
// contiguous range of one-byte elements (std::vector of unsigned char, char
// or std::byte, std::array, std::string, std::string_view, a type of your
// own with data() and size(), a C array, or {pointer, size}), read through
// viq::byte_view or viq::mutable_byte_view. A C array counts all its
// elements: a string literal brings its terminating NUL along, so pass
// text payloads as std::string_view. The only copy is of a std::string_view
// field, which the C interface needs NUL-terminated: it goes into a buffer
// on the stack, never the heap.
//
// Threads: no state is shared; distinct objects may be used on distinct
// threads at once, as the C functions may.
//
// The error category is one object per module (executable or DLL) that
// includes this header: compare codes within the module that made them.
#ifndef VIQLIB_HPP
#define VIQLIB_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "viqlib.h"

namespace viq
{

// ---------------------------------------------------------------- errors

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

// The std::error_code of a result code that a C function returned: empty for
// 0, otherwise the code in the viqlib category.
inline std::error_code to_error_code(std::uint32_t result) noexcept
{
    if (result == 0)
        return std::error_code();
    return std::error_code(static_cast<int>(result), viqlib_category());
}

} // namespace viq

namespace std
{
template <> struct is_error_code_enum<viq::errc> : true_type {
};
} // namespace std

namespace viq
{

// ---------------------------------------------------------------- views

namespace detail
{

template <typename T>
inline constexpr bool is_byte_v = sizeof(T) == 1 && std::is_trivially_copyable_v<T>;

template <typename Range>
using data_t = std::remove_pointer_t<decltype(std::declval<Range &>().data())>;

// A contiguous range of one-byte elements: data() gives a pointer to them
// and size() their count.
template <typename Range, typename = void> struct is_byte_range : std::false_type {
};
template <typename Range>
struct is_byte_range<Range, std::void_t<decltype(std::declval<Range &>().data()),
                                        decltype(std::size_t(std::declval<Range &>().size()))>>
    : std::bool_constant<std::is_pointer_v<decltype(std::declval<Range &>().data())> &&
                         is_byte_v<std::remove_cv_t<data_t<Range>>>> {
};

// The same, and its elements may be written.
template <typename Range, typename = void> struct is_mutable_byte_range : std::false_type {
};
template <typename Range>
struct is_mutable_byte_range<Range, std::enable_if_t<is_byte_range<Range>::value>>
    : std::bool_constant<!std::is_const_v<data_t<Range>>> {
};

} // namespace detail

// Read-only bytes of the caller's, borrowed and never copied: C++17 has no
// std::span. Converts from every byte range, C arrays and {pointer, size}.
class byte_view
{
  public:
    constexpr byte_view() noexcept = default;
    byte_view(const void *data, std::size_t size) noexcept
        : data_(static_cast<const unsigned char *>(data)), size_(size)
    {
    }
    template <typename T, std::size_t N, typename = std::enable_if_t<detail::is_byte_v<T>>>
    byte_view(const T (&array)[N]) noexcept : byte_view(array, N)
    {
    }
    template <typename Range,
              typename = std::enable_if_t<detail::is_byte_range<const Range>::value>>
    byte_view(const Range &range) noexcept(noexcept(range.data(), range.size()))
        : byte_view(range.data(), std::size_t(range.size()))
    {
    }

    const unsigned char *data() const noexcept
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
    const unsigned char *begin() const noexcept
    {
        return data_;
    }
    const unsigned char *end() const noexcept
    {
        return data_ + size_;
    }
    unsigned char operator[](std::size_t at) const noexcept
    {
        return data_[at];
    }

  private:
    const unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
};

// Writable bytes of the caller's, borrowed and never copied: what
// viq::parse takes, since the parser edits the header in place. Converts
// from lvalue byte ranges whose data() is writable, C arrays and
// {pointer, size}.
class mutable_byte_view
{
  public:
    constexpr mutable_byte_view() noexcept = default;
    mutable_byte_view(void *data, std::size_t size) noexcept
        : data_(static_cast<unsigned char *>(data)), size_(size)
    {
    }
    template <typename T, std::size_t N,
              typename = std::enable_if_t<detail::is_byte_v<T> && !std::is_const_v<T>>>
    mutable_byte_view(T (&array)[N]) noexcept : mutable_byte_view(array, N)
    {
    }
    template <typename Range,
              typename = std::enable_if_t<detail::is_mutable_byte_range<Range>::value>>
    mutable_byte_view(Range &range) noexcept(noexcept(range.data(), range.size()))
        : mutable_byte_view(range.data(), std::size_t(range.size()))
    {
    }

    unsigned char *data() const noexcept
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
    unsigned char *begin() const noexcept
    {
        return data_;
    }
    unsigned char *end() const noexcept
    {
        return data_ + size_;
    }
    unsigned char &operator[](std::size_t at) const noexcept
    {
        return data_[at];
    }

  private:
    unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
};

// ---------------------------------------------------------------- owners

// A built message: the block from net_create_authmsg, header and payload
// with no terminating NUL, released with viqc_rtfree. Movable, not copyable.
class message
{
  public:
    message() noexcept = default;
    // Takes over `block`, a block of `size` bytes from viqc_rtalloc.
    explicit message(unsigned char *block, std::uint32_t size) noexcept : block_(block), size_(size)
    {
    }
    message(message &&other) noexcept : block_(other.block_), size_(other.size_)
    {
        other.block_ = nullptr;
        other.size_ = 0;
    }
    message &operator=(message &&other) noexcept
    {
        message taken(std::move(other));
        swap(taken);
        return *this;
    }
    message(const message &) = delete;
    message &operator=(const message &) = delete;
    ~message()
    {
        viqc_rtfree(block_);
    }

    void swap(message &other) noexcept
    {
        std::swap(block_, other.block_);
        std::swap(size_, other.size_);
    }

    // The message's bytes. viq::parse(message) parses them in place.
    unsigned char *data() noexcept
    {
        return block_;
    }
    const unsigned char *data() const noexcept
    {
        return block_;
    }
    std::size_t size() const noexcept
    {
        return size_;
    }
    bool empty() const noexcept
    {
        return size_ == 0;
    }
    byte_view view() const noexcept
    {
        return byte_view(block_, size_);
    }

    // Hands the block to the caller, who releases it with viqc_rtfree; read
    // size() first. The message then holds nothing.
    unsigned char *release() noexcept
    {
        unsigned char *block = block_;
        block_ = nullptr;
        size_ = 0;
        return block;
    }

  private:
    unsigned char *block_ = nullptr;
    std::uint32_t size_ = 0;
};

// A field text from the parser: a NUL-terminated block released with
// viqc_rtfree. Movable, not copyable. An empty object reads as "".
class text
{
  public:
    text() noexcept = default;
    // Takes over `block`, a NUL-terminated block from viqc_rtalloc, or NULL.
    explicit text(char *block) noexcept
        : block_(block), size_(block != nullptr ? std::strlen(block) : 0)
    {
    }
    text(text &&other) noexcept : block_(other.block_), size_(other.size_)
    {
        other.block_ = nullptr;
        other.size_ = 0;
    }
    text &operator=(text &&other) noexcept
    {
        text taken(std::move(other));
        swap(taken);
        return *this;
    }
    text(const text &) = delete;
    text &operator=(const text &) = delete;
    ~text()
    {
        viqc_rtfree(block_);
    }

    void swap(text &other) noexcept
    {
        std::swap(block_, other.block_);
        std::swap(size_, other.size_);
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
    std::size_t size() const noexcept
    {
        return size_;
    }
    bool empty() const noexcept
    {
        return size_ == 0;
    }

    // Hands the block (NULL when the text holds none) to the caller, who
    // releases it with viqc_rtfree. The text then holds nothing.
    char *release() noexcept
    {
        char *block = block_;
        block_ = nullptr;
        size_ = 0;
        return block;
    }

  private:
    char *block_ = nullptr;
    std::size_t size_ = 0;
};

// A payload package from the parser, released with viqc_release_package.
// Empty (no bytes, nothing to release) when the message has no payload.
// Movable, not copyable.
class package
{
  public:
    package() noexcept = default;
    // Takes over the record, to be released with viqc_release_package.
    explicit package(const viqc_package &record) noexcept : record_(record) {}
    package(package &&other) noexcept : record_(other.record_)
    {
        other.record_ = viqc_package{};
    }
    package &operator=(package &&other) noexcept
    {
        package taken(std::move(other));
        swap(taken);
        return *this;
    }
    package(const package &) = delete;
    package &operator=(const package &) = delete;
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
        viqc_package record = record_;
        record_ = viqc_package{};
        return record;
    }

  private:
    viqc_package record_{};
};

// A field text as the caller passes it to viq::build: a NUL-terminated
// const char *, a std::string, a std::string_view or a viq::text. It refers
// to the caller's characters and copies nothing.
class field_ref
{
  public:
    field_ref(const char *chars) noexcept : data_(chars) {}
    field_ref(const std::string &chars) noexcept
        : data_(chars.c_str()), size_(chars.size()), sized_(true)
    {
    }
    // A view's characters may be followed by anything: viq::build copies
    // them to add the NUL.
    field_ref(std::string_view chars) noexcept
        : data_(chars.data() != nullptr ? chars.data() : ""), size_(chars.size()), sized_(true),
          terminated_(false)
    {
    }
    field_ref(const text &field) noexcept : data_(field.c_str()), size_(field.size()), sized_(true)
    {
    }

    // NULL only for a null const char *.
    const char *data() const noexcept
    {
        return data_;
    }
    // Every form but const char * knows its size without reading it; a
    // const char * field is read by the C builder alone.
    bool sized() const noexcept
    {
        return sized_;
    }
    std::size_t size() const noexcept
    {
        return size_;
    }
    // Whether a NUL follows the characters, as the C interface needs.
    bool terminated() const noexcept
    {
        return terminated_;
    }

  private:
    const char *data_;
    std::size_t size_ = 0;
    bool sized_ = false;
    bool terminated_ = true;
};

// What viq::parse delivers; each member can be moved out.
struct parsed_message {
    text first;
    std::optional<text> second; // absent when the header has no second field
    package payload;            // empty when no bytes follow the header
};

// ---------------------------------------------------------------- calls

// Builds "VIQ <first> <second>\n" followed by the payload's bytes (or by
// nothing). The fields are written as given: a space or line feed inside
// them is written as it is, and the message then reads back differently.
// Fails with std::errc::invalid_argument when a field holds a NUL byte or is
// a null pointer, with errc::toolong when the header would exceed
// NET_AUTHMSG_HEADER_MAX bytes or the message 0xFFFFFFFF, and with
// errc::nomem when the companion refuses the block; then the message is
// empty.
inline message build(field_ref first, field_ref second, byte_view payload,
                     std::error_code &ec) noexcept
{
    if (first.data() == nullptr || second.data() == nullptr ||
        (first.sized() && std::memchr(first.data(), '\0', first.size()) != nullptr) ||
        (second.sized() && std::memchr(second.data(), '\0', second.size()) != nullptr)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return message();
    }
    if constexpr (sizeof(std::size_t) > sizeof(std::uint32_t)) {
        if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
            ec = errc::toolong;
            return message();
        }
    }

    // A std::string_view field gets its NUL in a copy on the stack. Beyond
    // field_room characters together ("VIQ", two spaces and the line feed
    // take the rest) such fields make the header too long whatever the
    // other field holds, as the C builder would find.
    constexpr std::size_t field_room = NET_AUTHMSG_HEADER_MAX - NET_AUTHMSG_HEADER_OVERHEAD;
    char copies[field_room + 2];
    std::size_t copied = 0;
    std::size_t used = 0;
    auto terminated = [&](const field_ref &field) -> const char * {
        if (field.terminated())
            return field.data();
        if (field.size() > field_room - copied)
            return nullptr;
        char *copy = copies + used;
        std::memcpy(copy, field.data(), field.size());
        copy[field.size()] = '\0';
        copied += field.size();
        used += field.size() + 1;
        return copy;
    };
    const char *first_text = terminated(first);
    const char *second_text = first_text != nullptr ? terminated(second) : nullptr;
    if (second_text == nullptr) {
        ec = errc::toolong;
        return message();
    }

    viqc_package record{};
    record.contents = const_cast<unsigned char *>(payload.data());
    record.size = static_cast<std::uint32_t>(payload.size());
    unsigned char *block = nullptr;
    std::uint32_t size = 0;
    const std::uint32_t result =
        net_create_authmsg(first_text, second_text, &record, &block, &size);
    // The C builder stores NULL on failure; whatever it stored is owned here.
    message built(block, result == 0 ? size : 0);
    ec = to_error_code(result);
    if (ec)
        return message();
    return built;
}

inline message build(field_ref first, field_ref second, std::error_code &ec) noexcept
{
    return build(first, second, byte_view(), ec);
}

inline message build(field_ref first, field_ref second, byte_view payload = byte_view())
{
    std::error_code ec;
    message built = build(first, second, payload, ec);
    if (ec)
        throw std::system_error(ec, "viq::build");
    return built;
}

// Parses the bytes, which it edits in place: after any call that finds a
// line feed, the bytes up to and including it are scratch; the payload
// bytes behind it are never changed and nothing outside the range is
// touched. The fields and payload come back as new blocks. Fails with
// errc::noline when no byte is a line feed, errc::toolong for more than
// INT32_MAX bytes (before any byte is read), and errc::nomem when the
// companion refuses a block; then every block already handed out is
// released and the result is empty.
inline parsed_message parse(mutable_byte_view bytes, std::error_code &ec) noexcept
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        ec = errc::toolong;
        return parsed_message();
    }
    // The C parser wants a valid address even for no bytes.
    unsigned char none = 0;
    unsigned char *data = bytes.data() != nullptr ? bytes.data() : &none;
    char *second = nullptr;
    char *first = nullptr;
    viqc_package payload{};
    const std::uint32_t result =
        net_parse_authmsg(data, static_cast<std::int32_t>(bytes.size()), &second, &payload, &first);
    // Owned before the result is looked at: on failure these release what
    // the parser stored before it stopped.
    parsed_message parsed{text(first), std::nullopt, package(payload)};
    if (second != nullptr)
        parsed.second.emplace(second);
    ec = to_error_code(result);
    if (ec)
        return parsed_message();
    return parsed;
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

#endif // VIQLIB_HPP
