#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reading UTF-8 one character at a time, for the texts that must be shown safely or converted.
namespace Utf8 {

// Length of the valid multi-byte UTF-8 sequence at text[pos], with its code point; 0 when there
// is none there (also for a plain ASCII byte, which callers take as it is).
std::size_t decodeAt(const std::string& text, std::size_t pos, uint32_t& codePoint);

}  // namespace Utf8
