#include <gtest/gtest.h>

#include "page/VendorLinks.h"

namespace {

struct HostCase {
    const char* base;
    const char* host;
};

TEST(VendorLinks, HostIsTheAddressWithoutSchemeUserPortAndPath) {
    const HostCase cases[] = {
        {"https://pelloria-labs.example", "pelloria-labs.example"},
        {"http://www.example.org:8080", "www.example.org"},
        {"https://user:secret@example.net/", "example.net"},
        {"https://example.com/some/where?x=1", "example.com"},
        {"http://[::1]:8000", "[::1]"},
        {"example.org", "example.org"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VendorLinks(c.base).GetHostName(), c.host) << c.base;
    }
}

TEST(VendorLinks, EntriesAppendTheirPathsToTheBaseWithoutDoubledSlashes) {
    for (const char* base :
         {"https://vendor.example", "https://vendor.example/", "https://vendor.example//"}) {
        const VendorLinks links(base);
        EXPECT_EQ(links.GetHomeAddress(), "https://vendor.example/ardentcast") << base;
        EXPECT_EQ(links.GetSupportAddress(), "https://vendor.example/ardentcast/support") << base;
        EXPECT_EQ(links.GetJavaDownloadAddress(),
                  "https://vendor.example/ardentcast/support/java_download")
            << base;
    }
}

TEST(VendorLinks, StandardTableFollowsTheBuildSetting) {
    const VendorLinks& links = VendorLinks::standard();
    EXPECT_EQ(links.GetBaseAddress(), VendorLinks(ARDENTCAST_VENDOR_BASE_ADDRESS).GetBaseAddress());
    EXPECT_EQ(links.GetHomeAddress(), links.GetBaseAddress() + "/ardentcast");
    EXPECT_FALSE(links.GetHostName().empty());
    EXPECT_EQ(links.GetHostName().find('/'), std::string::npos);
    EXPECT_EQ(&links, &VendorLinks::standard());
}

}  // namespace
