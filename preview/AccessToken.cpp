/*
 * Draws 16 random bytes from the kernel, keeps them as hexadecimal text and compares candidates
 * with that text.
 */
#include "preview/AccessToken.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

AccessToken::AccessToken() {
    uint8_t bytes[16];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        // May deliver fewer bytes than asked, so the loop goes on behind those it has.
        const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
        have += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    for (const uint8_t byte : bytes) {
        text_ += kHex[byte >> 4];
        text_ += kHex[byte & 0x0F];
    }
}

bool AccessToken::matches(std::string_view candidate) const {
    // The length is no secret: every token has 32 digits.
    if (candidate.size() != text_.size()) return false;
    // Collects the differing bits of all characters without an early exit; volatile keeps the
    // compiler from adding one.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        difference = difference | static_cast<unsigned char>(text_[i] ^ candidate[i]);
    }
    return difference == 0;
}
