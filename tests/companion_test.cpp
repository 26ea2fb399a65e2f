// SPDX-License-Identifier: MIT
// The companion runtime that ships beside the codec: its own contract.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIQ_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VIQ_TEST_SANITIZER_HEAP 1
#endif
#endif

#if defined(VIQ_TEST_SANITIZER_HEAP)
// From the sanitizer runtime's allocator interface, which GCC ships without
// its header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#elif defined(_WIN32)
#include <malloc.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include "guarded_buffer.h"
#include "model.h"
#include <viq/viqc.h>

namespace
{

using namespace std::string_literals;
using viq::test::GuardedBuffer;
using viq::test::Trim;
using viq::test::trimmed;

// The bytes of the C heap in use, as the sanitizer's allocator, glibc or
// msvcrt counts them, so that a test sees a block come and go without
// relying on a leak report at exit. nullopt where there is no such count.
std::optional<std::size_t> heap_in_use()
{
#if defined(VIQ_TEST_SANITIZER_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
    _HEAPINFO entry;
    entry._pentry = nullptr;
    std::size_t used = 0;
    int status;
    while ((status = _heapwalk(&entry)) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY)
            used += entry._size;
    }
    if (status != _HEAPEND)
        return std::nullopt;
    return used;
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return std::nullopt;
#endif
}

// Large enough to stand out from whatever else the process allocates, and
// small enough to come from the heap proper everywhere.
constexpr uint32_t counted_size = 48 * 1024;

TEST(CompanionTrim, RemovesAsciiWhiteSpaceFromBothEndsInPlace)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  abc  ", "abc"},
        {"\t\n\v\f\r abc \r\n", "abc"},
        {"   ", ""},
        {"a  b\tc", "a  b\tc"},     // inner white space stays
        {"\xa0x\x85", "\xa0x\x85"}, // 8-bit bytes are never white space
        {"x\x01", "x\x01"},
        {"\x08x\x0e", "\x08x\x0e"}, // the bytes just outside \t to \r stay
        {" \x08 ", "\x08"},
        {"\x1f\x7f", "\x1f\x7f"},
        {std::string(9, ' ') + "nine", "nine"}, // past the first bytes looked at one by one
        {std::string(8, '\t') + "eight\n", "eight"},
        // Every kind of white space past the first bytes looked at one by
        // one, where only the set handed to strspn recognises it, and every
        // kind at the end.
        {std::string(8, ' ') + "\t\n\v\f\r x\t\n\v\f\r ", "x"},
        {std::string(100000, ' ') + "x" + std::string(100000, '\t'), "x"},
    };
    for (const Case &c : cases) {
        std::string buffer = c.in;
        viqc_trim_string(buffer.data());
        EXPECT_EQ(std::string(buffer.c_str()), c.out) << '"' << c.in.substr(0, 20) << '"';
    }
    viqc_trim_string(nullptr);
}

// A text with nothing to trim is not written at all, not even its NUL: the
// parser reads it again at once, and a store there would hold those reads
// up. On read-only pages any store faults, and the test with it.
TEST(CompanionTrim, StoresNothingIntoATextWithNothingToTrim)
{
    for (const std::string &text :
         {""s, "alpha"s, "a \t b"s, "\xa0x\x85"s, std::string(100, 'x')}) {
        ASSERT_EQ(trimmed(text, Trim::real), text) << "a row with something to trim";
        GuardedBuffer buffer(text + '\0', GuardedBuffer::end_at_guard);
        buffer.make_read_only();
        viqc_trim_string(reinterpret_cast<char *>(buffer.data()));
    }
}

// Every byte value at either end, alone and around a letter, against the
// trim rule of the tests' model.
TEST(CompanionTrim, EveryByteValueAtEitherEndFollowsTheRule)
{
    for (int value = 1; value < 256; ++value) {
        const char c = char(value);
        for (const std::string &in : {std::string(1, c), c + "x"s, "x"s + c, c + "x"s + c,
                                      std::string(3, c) + "a b" + std::string(12, c)}) {
            std::string buffer = in;
            viqc_trim_string(buffer.data());
            EXPECT_EQ(std::string(buffer.c_str()), trimmed(in, Trim::real)) << "byte " << value;
        }
    }
}

TEST(CompanionAlloc, FreeGivesTheBlockBack)
{
    const auto before = heap_in_use();
    ASSERT_TRUE(before.has_value()) << "no count of the heap on this platform";
    void *block = viqc_rtalloc(counted_size);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(*heap_in_use(), *before + counted_size) << "the count sees the block";
    viqc_rtfree(block);
    EXPECT_LT(*heap_in_use(), *before + counted_size) << "viqc_rtfree released the block";
}

TEST(CompanionAlloc, ZeroBytesIsStillABlock)
{
    void *a = viqc_rtalloc(0);
    void *b = viqc_rtalloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    viqc_rtfree(a);
    viqc_rtfree(b);
    viqc_rtfree(nullptr);
}

// Two live blocks filled with different bytes must each keep their own, so
// neither lies within the other. That a block is as long as asked for is
// checked only by the asan build, which reports the fill if it runs past the
// end; elsewhere that overrun may go unseen.
TEST(CompanionAlloc, BlocksHoldWhatWasAskedForApart)
{
    constexpr std::size_t size = 4096;
    auto *a = static_cast<unsigned char *>(viqc_rtalloc(size));
    auto *b = static_cast<unsigned char *>(viqc_rtalloc(size));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::memset(a, 0x5a, size);
    std::memset(b, 0xa5, size);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(a), size), std::string(size, '\x5a'));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), size), std::string(size, '\xa5'));
    viqc_rtfree(a);
    viqc_rtfree(b);
}

TEST(CompanionPackage, SetUpStoresTheRecordAndReleaseClearsIt)
{
    void *block = viqc_rtalloc(3);
    viqc_package package{nullptr, 0, 0};
    EXPECT_EQ(viqc_setup_package(&package, block, 3, VIQC_MODE_OWNED), 0);
    EXPECT_EQ(package.contents, block);
    EXPECT_EQ(package.size, 3u);
    EXPECT_EQ(package.mode, VIQC_MODE_OWNED);

    viqc_release_package(&package);
    EXPECT_EQ(package.contents, nullptr);
    EXPECT_EQ(package.size, 0u);
    EXPECT_EQ(package.mode, 0u);
    viqc_release_package(&package); // a cleared package releases nothing twice
    viqc_release_package(nullptr);

    EXPECT_EQ(viqc_setup_package(nullptr, block, 3, VIQC_MODE_OWNED), -1);
}

TEST(CompanionPackage, ReleaseOfAnOwnedPackageFreesItsBlock)
{
    const auto before = heap_in_use();
    ASSERT_TRUE(before.has_value()) << "no count of the heap on this platform";
    viqc_package package{nullptr, 0, 0};
    ASSERT_EQ(
        viqc_setup_package(&package, viqc_rtalloc(counted_size), counted_size, VIQC_MODE_OWNED), 0);
    ASSERT_NE(package.contents, nullptr);
    EXPECT_GE(*heap_in_use(), *before + counted_size);
    viqc_release_package(&package);
    EXPECT_LT(*heap_in_use(), *before + counted_size) << "the owned block was released";
}

// In every mode but VIQC_MODE_OWNED the bytes are lent: the release clears
// the record and leaves the block, and its bytes, to the lender.
TEST(CompanionPackage, ReleaseInAnyOtherModeKeepsTheBlock)
{
    const std::string bytes(counted_size, '\x5a');
    for (uint32_t mode : {0u, 1u, 3u, 4u, 0x102u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        auto *block = static_cast<char *>(viqc_rtalloc(counted_size));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, bytes.data(), bytes.size());
        const auto lent = heap_in_use();
        ASSERT_TRUE(lent.has_value());
        viqc_package package{nullptr, 0, 0};
        ASSERT_EQ(viqc_setup_package(&package, block, counted_size, mode), 0);
        viqc_release_package(&package);
        EXPECT_EQ(package.contents, nullptr);
        EXPECT_EQ(package.size, 0u);
        EXPECT_EQ(package.mode, 0u);
        EXPECT_EQ(*heap_in_use(), *lent) << "the lent block is still in use";
        EXPECT_EQ(std::string(block, bytes.size()), bytes);
        viqc_rtfree(block);
    }
}

TEST(CompanionPackage, BorrowedBytesAreNotFreed)
{
    // Had the release freed this stack buffer, glibc or the asan build would
    // abort the process.
    char on_stack[4] = "abc";
    viqc_package package{nullptr, 0, 0};
    ASSERT_EQ(viqc_setup_package(&package, on_stack, 3, VIQC_MODE_LENT), 0);
    viqc_release_package(&package);
    EXPECT_EQ(package.contents, nullptr);

    // A block from the companion stays the caller's, bytes and all, after
    // the release. Had the release freed it, the asan build reports the read
    // below as a use after free; elsewhere glibc's free usually overwrites
    // the block's first bytes with its own links, which the comparison sees,
    // as it sees a release that wipes borrowed bytes.
    const std::string bytes(16, '\x5a');
    auto *block = static_cast<char *>(viqc_rtalloc(16));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, bytes.data(), bytes.size());
    ASSERT_EQ(viqc_setup_package(&package, block, 16, VIQC_MODE_LENT), 0);
    viqc_release_package(&package);
    EXPECT_EQ(package.contents, nullptr);
    EXPECT_EQ(std::string(block, bytes.size()), bytes);
    viqc_rtfree(block);
}

} // namespace
