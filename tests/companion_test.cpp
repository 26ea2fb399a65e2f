// The companion runtime that ships beside the codec: its own contract.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "viqc.h"

namespace
{

using namespace std::string_literals;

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
        {std::string(100000, ' ') + "x" + std::string(100000, '\t'), "x"},
    };
    for (const Case &c : cases) {
        std::string buffer = c.in;
        viqc_trim_string(buffer.data());
        EXPECT_EQ(std::string(buffer.c_str()), c.out) << '"' << c.in.substr(0, 20) << '"';
    }
    viqc_trim_string(nullptr);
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

    viqc_release_package(&package); // frees the owned block: a leak checker sees it
    EXPECT_EQ(package.contents, nullptr);
    EXPECT_EQ(package.size, 0u);
    EXPECT_EQ(package.mode, 0u);
    viqc_release_package(&package); // a cleared package releases nothing twice
    viqc_release_package(nullptr);

    EXPECT_EQ(viqc_setup_package(nullptr, block, 3, VIQC_MODE_OWNED), -1);
}

TEST(CompanionPackage, BorrowedBytesAreNotFreed)
{
    // Had the release freed this stack buffer, glibc or the asan build would
    // abort the process.
    char on_stack[4] = "abc";
    viqc_package package{nullptr, 0, 0};
    ASSERT_EQ(viqc_setup_package(&package, on_stack, 3, 0), 0);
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
    ASSERT_EQ(viqc_setup_package(&package, block, 16, 0), 0);
    viqc_release_package(&package);
    EXPECT_EQ(package.contents, nullptr);
    EXPECT_EQ(std::string(block, bytes.size()), bytes);
    viqc_rtfree(block);
}

} // namespace
