#include <gtest/gtest.h>

#include "support/charset.h"
#include "support/settings.h"

namespace {

TEST(CharsetTest, LocalSetDefaultsToNoConversion) {
    zuk::reset_settings();
    zuk::setup_charsets();
    EXPECT_EQ(zuk::settings().CHARSET, "noconv");
    for (int c = 0; c < 256; c++) {
        EXPECT_EQ(zuk::to_external(static_cast<uint8_t>(c)), c);
        EXPECT_EQ(zuk::to_local(static_cast<uint8_t>(c)), c);
    }
}

TEST(CharsetTest, NamesAreFoldedAndUnknownOnesReported) {
    zuk::reset_settings();
    zuk::settings().CHARSET = "LATIN1";
    testing::internal::CaptureStderr();
    zuk::setup_charsets();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(zuk::settings().CHARSET, "latin1");

    zuk::settings().CHARSET = "cp437";
    testing::internal::CaptureStderr();
    zuk::setup_charsets();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported character set: 'cp437'\n");
    EXPECT_EQ(zuk::settings().CHARSET, "noconv");
}

}  // namespace
