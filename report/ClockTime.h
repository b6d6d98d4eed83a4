#pragma once

#include <cstdint>
#include <string>

// "%02d:%02d:%02d" of hours, minutes and seconds; hours are not limited to two digits.
std::string FormatClockTime(int32_t seconds);
