/*
 * Derives crops, aspect and output sizes from the source size rounded down to even numbers.
 */
#include "job/JobGeometry.h"

#include <algorithm>

#include "job/EncodingProfile.h"
#include "job/ProfileGeometry.h"

JobGeometry::JobGeometry(int32_t sourceWidth, int32_t sourceHeight)
    : delivered_{sourceWidth & ~1, sourceHeight & ~1},
      cropBottom_(ProfileGeometry::bottomCrop(delivered_.height)),
      cropLeft_(ProfileGeometry::alignUp(delivered_.width) - delivered_.width),
      aspect_(ProfileGeometry::croppedAspect(delivered_.width, delivered_.height)) {}

PictureSize JobGeometry::outputPicture(std::size_t profile) const {
    const int32_t width = EncodingProfile::all().at(profile).width;
    return {width, ProfileGeometry::outputHeight(width, aspect_)};
}

PictureSize JobGeometry::largestPicture(const std::array<bool, 3>& profiles) const {
    // Stays 0x0 when no profile is chosen; width and height may come from different profiles.
    PictureSize largest;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (!profiles[i]) continue;
        const PictureSize picture = outputPicture(i);
        largest.width = std::max(largest.width, picture.width);
        largest.height = std::max(largest.height, picture.height);
    }
    return largest;
}
