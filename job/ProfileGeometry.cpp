/*
 * Fits picture sizes to the 16-row grid, cropping the source down and raising the output up.
 */
#include "job/ProfileGeometry.h"

namespace ProfileGeometry {

int32_t alignUp(int32_t value) {
    return (value + kAlignment - 1) & ~(kAlignment - 1);
}

int32_t bottomCrop(int32_t sourceHeight) {
    const int32_t r = sourceHeight % kAlignment;
    return r == 0 ? 0 : kAlignment - r;
}

double croppedAspect(int32_t sourceWidth, int32_t sourceHeight) {
    return static_cast<double>(sourceWidth) / (sourceHeight - bottomCrop(sourceHeight));
}

int32_t outputHeight(int32_t profileWidth, double aspect) {
    // A 1920x1080 source has the aspect 1920 / 1072; width 320 then gives 178, raised to 192.
    auto h = static_cast<int32_t>(profileWidth / aspect);
    if (h % kAlignment != 0) h += kAlignment - h % kAlignment;
    return h;
}

}  // namespace ProfileGeometry
