#pragma once

#include <string>

// Why the toolkit found no display, as far as can be told from outside it: DISPLAY unset, or the
// display that cannot be opened (Xlib adds the server's own reason for a refusal on standard
// error), or one that opens after all.
std::string whyNoDisplay();
