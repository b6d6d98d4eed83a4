#pragma once

#include <string>

// The generated page declares iso-8859-1, while paths on this system are UTF-8.
namespace Latin1Text {

// UTF-8 text as iso-8859-1 bytes; a character outside that set becomes a numeric character
// reference ("&#8364;"). Bytes that are not valid UTF-8 are kept as they are: a name stored in a
// legacy 8-bit encoding is then most likely shown as its owner typed it.
std::string fromUtf8(const std::string& utf8);

}  // namespace Latin1Text
