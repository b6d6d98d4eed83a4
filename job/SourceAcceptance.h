#pragma once

#include <string>

class SourceMediaInfo;

// Whether a probed source can be encoded: both streams present and decodable, a usable size.
namespace SourceAcceptance {

bool accepts(const SourceMediaInfo& info);
// The message shown for a refused source.
std::string refusalMessage();

}  // namespace SourceAcceptance
