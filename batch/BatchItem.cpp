#include "batch/BatchItem.h"

#include <cstdlib>

#include "job/EncodingProfile.h"

namespace {

// "007" and "7" are one time; the manifest has checked that the text is whole seconds.
std::string secondsOf(const std::string& text) {
    return std::to_string(std::strtoll(text.c_str(), nullptr, 10));
}

}  // namespace

std::string BatchItem::settingsText() const {
    std::string profiles;
    const auto& all = EncodingProfile::all();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (settings.profiles[i])
            profiles += (profiles.empty() ? "" : ",") + std::string(all[i].name);
    }
    return "profiles=" + profiles + " start=" + secondsOf(settings.startTimeText) +
           " end=" + secondsOf(settings.endTimeText) + " html=" + (html ? "1" : "0") +
           // Without pages the toolbar shapes nothing.
           " toolbar=" + (toolbar || !html ? "1" : "0");
}
