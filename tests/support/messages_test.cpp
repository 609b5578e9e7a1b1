/*
 * Checks that text without a translation comes back unchanged.
 */
#include <gtest/gtest.h>

#include "support/messages.h"

TEST(Messages, UntranslatedTextPassesThrough) {
    EXPECT_STREQ(zuk::translate("\nEnter pass phrase: "), "\nEnter pass phrase: ");
}
