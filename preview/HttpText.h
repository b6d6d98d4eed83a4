#pragma once

#include <string_view>

// Small text rules shared by the readers of HTTP requests.
namespace HttpText {

// Without the spaces and tabs around it.
std::string_view trimBlanks(std::string_view text);
// Equal but for the case of ASCII letters, as HTTP compares names.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace HttpText
