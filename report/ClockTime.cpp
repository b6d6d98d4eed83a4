/*
 * Splits seconds by whole divisions: 3725 gives 62 minutes, then 1 hour, hence 01:02:05.
 */
#include "report/ClockTime.h"

#include <cstdio>

std::string FormatClockTime(int32_t seconds) {
    const int32_t minutes = seconds / 60;
    const int32_t hours = minutes / 60;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes % 60, seconds % 60);
    return text;
}
