#pragma once

#include <string_view>

// Small text rules shared by the readers of HTTP requests.
namespace HttpText {

// Without the spaces and tabs around it.
std::string_view trimBlanks(std::string_view text);
// Equal but for the case of ASCII letters, as HTTP compares names.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// True for a value a Host field may have: a host name, an IPv4 address or an IP literal in
// brackets, with or without a port, or nothing (RFC 3986 host and port characters).
bool isHostValue(std::string_view value);

}  // namespace HttpText
