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

TEST(CompanionAlloc, BlockHoldsWhatWasAskedFor)
{
    auto *block = static_cast<unsigned char *>(viqc_rtalloc(4096));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5a, 4096);
    EXPECT_EQ(block[4095], 0x5a);
    viqc_rtfree(block);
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
    // Freeing a stack buffer would abort the process.
    char borrowed[4] = "abc";
    viqc_package package{nullptr, 0, 0};
    ASSERT_EQ(viqc_setup_package(&package, borrowed, 3, 0), 0);
    viqc_release_package(&package);
    EXPECT_EQ(package.contents, nullptr);
    EXPECT_STREQ(borrowed, "abc");
}

} // namespace
