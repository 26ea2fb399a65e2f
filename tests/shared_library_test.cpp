// SPDX-License-Identifier: MIT
// The shipped libraries as a caller meets them: loaded by name at run time,
// the exports found by name, a message round-tripped through the real
// companion.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

#include <viq/viqlib.h>

namespace
{

// Opens both libraries afresh for each test and reaches the codec and the companion only through
// pointers looked up in their handles. SetUp fills the handles and pointers, the test body uses
// them, and TearDown closes what was opened. One test builds a message, parses it and builds again
// from the parsed parts; the other parses a header that ends in CR LF. Blocks the codec hands out
// go back through the companion's functions while both libraries are still open.
class SharedLibraries : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        codec_ = dlopen("libviqlib.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(codec_, nullptr) << dlerror();
        companion_ = dlopen("libviqc.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(companion_, nullptr) << dlerror();
        create_ = reinterpret_cast<decltype(create_)>(dlsym(codec_, "net_create_authmsg"));
        parse_ = reinterpret_cast<decltype(parse_)>(dlsym(codec_, "net_parse_authmsg"));
        rtfree_ = reinterpret_cast<decltype(rtfree_)>(dlsym(companion_, "viqc_rtfree"));
        release_ = reinterpret_cast<decltype(release_)>(dlsym(companion_, "viqc_release_package"));
        ASSERT_TRUE(create_ && parse_ && rtfree_ && release_);
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion in SetUp failed, so either handle may still be
        // null.
        if (codec_ != nullptr)
            dlclose(codec_);
        if (companion_ != nullptr)
            dlclose(companion_);
    }

    void *codec_ = nullptr;
    void *companion_ = nullptr;
    // decltype takes each signature from the header without evaluating the name, so the pointers
    // follow the declarations.
    decltype(&net_create_authmsg) create_ = nullptr;
    decltype(&net_parse_authmsg) parse_ = nullptr;
    decltype(&viqc_rtfree) rtfree_ = nullptr;
    decltype(&viqc_release_package) release_ = nullptr;
};

TEST_F(SharedLibraries, RoundTripThroughTheRealCompanion)
{
    unsigned char payload[] = {0x01, 0x02, 0x03};
    viqc_package sent{payload, 0, sizeof payload};
    unsigned char *message = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(create_("alpha", "beta", &sent, &message, &length), 0u);
    // 15 header bytes, line feed included, plus 3 of payload.
    ASSERT_EQ(length, 18u);
    EXPECT_EQ(std::memcmp(message, "VIQ alpha beta\n\x01\x02\x03", 18), 0);

    char *second = nullptr, *first = nullptr;
    viqc_package received{nullptr, 0, 0};
    ASSERT_EQ(parse_(message, int32_t(length), &second, &received, &first), 0u);
    EXPECT_STREQ(first, "alpha");
    EXPECT_STREQ(second, "beta");
    ASSERT_EQ(received.size, 3u);
    EXPECT_EQ(std::memcmp(received.contents, payload, 3), 0);
    EXPECT_EQ(received.mode, VIQC_MODE_OWNED);

    // A parsed package can be sent on as it is.
    unsigned char *again = nullptr;
    uint32_t again_length = 0;
    ASSERT_EQ(create_(first, second, &received, &again, &again_length), 0u);
    EXPECT_EQ(again_length, 18u);
    EXPECT_EQ(std::memcmp(again, "VIQ alpha beta\n\x01\x02\x03", 18), 0);

    // The second build reads first, second and received, so they are released only after it.
    rtfree_(again);
    rtfree_(message);
    rtfree_(first);
    rtfree_(second);
    release_(&received);
}

TEST_F(SharedLibraries, RealTrimRemovesCarriageReturn)
{
    // A peer that ends its header with CR LF still yields clean fields.
    unsigned char message[] = "VIQ alpha beta\r\n";
    char *second = nullptr, *first = nullptr;
    viqc_package received{nullptr, 0, 0};
    // The literal's own NUL is not counted, which leaves 16 bytes, all header. With no payload,
    // received keeps its null contents and is not released.
    ASSERT_EQ(parse_(message, int32_t(sizeof message - 1), &second, &received, &first), 0u);
    EXPECT_STREQ(second, "beta");
    EXPECT_STREQ(first, "alpha");
    EXPECT_EQ(received.contents, nullptr);
    rtfree_(first);
    rtfree_(second);
}

} // namespace
