/*
 * Compares an output with its source and its line, cheapest test first: presence, readability as a
 * container, age, profiles, then the recorded settings text. The first test that fails names the
 * state, so an output both older and made with other settings reports Older.
 */
#include "batch/BatchResume.h"

#include <sys/stat.h>

#include <array>

#include "container/AcfFormat.h"
#include "container/ContainerReader.h"
#include "job/EncodingProfile.h"

namespace {

// Strictly newer, down to the nanosecond: equal times give false, so an output stamped the same as
// its source counts as Older and is made again.
bool isNewer(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// The profiles the file holds, by the names its AV streams carry.
std::optional<std::array<bool, 3>> profilesOf(const ContainerReader& reader) {
    std::array<bool, 3> profiles{false, false, false};
    for (const ContainerReader::Stream& stream : reader.streams()) {
        if (!stream.isAV()) continue;
        const int index = EncodingProfile::indexOf(
            stream.property(AcfFormat::Key::kContentName).value_or(std::string()));
        // One unknown or unnamed AV stream voids the whole answer; the empty result then differs
        // from the line's profiles, which leads to OtherSettings.
        if (index < 0) return std::nullopt;
        profiles[static_cast<std::size_t>(index)] = true;
    }
    return profiles;
}

}  // namespace

BatchResume::State BatchResume::check(const BatchItem& item,
                                      const std::optional<std::string>& recorded) {
    const JobSettings& settings = item.settings;
    struct stat outputInfo;
    if (::stat(settings.outputPath.c_str(), &outputInfo) != 0) return State::Missing;
    ContainerReader reader;
    if (!S_ISREG(outputInfo.st_mode) || !reader.open(settings.outputPath)) {
        return State::Incomplete;
    }
    struct stat sourceInfo;
    if (::stat(settings.sourcePath.c_str(), &sourceInfo) == 0 && !isNewer(outputInfo, sourceInfo)) {
        return State::Older;
    }
    if (profilesOf(reader) != settings.profiles) return State::OtherSettings;
    if (recorded && *recorded != item.settingsText()) return State::OtherSettings;
    return State::Done;
}
