#pragma once

#include <string>

// The maker's web addresses: one base address (scheme and host, fixed when the program is
// built) followed by a fixed path per entry. The host part is the text of the vendor link on the
// generated web page.
class VendorLinks {
public:
    // Trailing slashes of the base address are dropped so the paths never double them.
    explicit VendorLinks(std::string baseAddress);

    // The table built from the build setting, shared by the whole process.
    static const VendorLinks& standard();

    const std::string& GetBaseAddress() const { return base_; }
    const std::string& GetHostName() const { return host_; }
    const std::string& GetHomeAddress() const { return home_; }
    const std::string& GetSupportAddress() const { return support_; }
    const std::string& GetJavaDownloadAddress() const { return javaDownload_; }

    // The host of an address: without scheme, user information, port and path.
    static std::string hostOf(const std::string& address);

private:
    std::string base_;
    std::string host_;
    std::string home_;
    std::string support_;
    std::string javaDownload_;
};
