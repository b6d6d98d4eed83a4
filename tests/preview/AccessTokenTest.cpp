// The loopback server's secret: random, and matched only in full.
#include <gtest/gtest.h>

#include <string>

#include "preview/AccessToken.h"

namespace {

TEST(AccessToken, IsRandomHexAndMatchesOnlyItself) {
    const AccessToken token;
    const AccessToken other;
    // 32 hexadecimal digits of 4 bits each make 128 bits.
    ASSERT_EQ(token.text().size(), 32u);
    EXPECT_EQ(token.text().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(token.text(), other.text());
    EXPECT_TRUE(token.matches(token.text()));
    EXPECT_FALSE(token.matches(other.text()));
    EXPECT_FALSE(token.matches(""));
    // A correct beginning is not enough, and neither is the full text with something after it.
    EXPECT_FALSE(token.matches(token.text().substr(0, 31)));
    EXPECT_FALSE(token.matches(token.text() + "0"));
    for (std::size_t i = 0; i < token.text().size(); ++i) {
        std::string wrong = token.text();
        // Replaces one digit by another valid one ('0' by '1', anything else by '0'), so length
        // and alphabet stay right and only that position can cause the refusal.
        wrong[i] = wrong[i] == '0' ? '1' : '0';
        EXPECT_FALSE(token.matches(wrong)) << "differs at " << i;
    }
}

}  // namespace
