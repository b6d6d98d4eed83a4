/*
 * Derives every address once, in the constructor, from the base address; the getters then only
 * hand out the stored strings. Each address extends an earlier one, so the order of the
 * assignments matters.
 */
#include "page/VendorLinks.h"

#ifndef ARDENTCAST_VENDOR_BASE_ADDRESS
#error "ARDENTCAST_VENDOR_BASE_ADDRESS must come from the build"
#endif

VendorLinks::VendorLinks(std::string baseAddress) : base_(std::move(baseAddress)) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
    host_ = hostOf(base_);
    home_ = base_ + "/ardentcast";
    support_ = home_ + "/support";
    javaDownload_ = support_ + "/java_download";
}

const VendorLinks& VendorLinks::standard() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const VendorLinks links(ARDENTCAST_VENDOR_BASE_ADDRESS);
    return links;
}

std::string VendorLinks::hostOf(const std::string& address) {
    std::string rest = address;
    const auto scheme = rest.find("://");
    if (scheme != std::string::npos) rest.erase(0, scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const auto at = rest.rfind('@');
    if (at != std::string::npos) rest.erase(0, at + 1);
    // A bracketed IPv6 literal keeps its colons; otherwise a colon starts the port.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        return close == std::string::npos ? rest : rest.substr(0, close + 1);
    }
    return rest.substr(0, rest.find(':'));
}
