#pragma once

#include <string>
#include <string_view>

// The secret first segment of every address the loopback server hands out: 128 random bits
// from the kernel, written as 32 hexadecimal digits. Other users of the machine can reach the
// port but cannot guess this, and a comparison takes the same time whichever character differs,
// so answer times do not tell them how much of a guess was right.
class AccessToken {
public:
    // Throws std::system_error when the kernel gives no random bytes.
    AccessToken();

    const std::string& text() const { return text_; }
    bool matches(std::string_view candidate) const;

private:
    std::string text_;
};
