#pragma once

#include <cstdint>

// How a source's shape turns into the picture sizes of the profiles. Theora pictures are
// multiples of 16 in both directions.
namespace ProfileGeometry {

constexpr int32_t kAlignment = 16;

int32_t alignUp(int32_t value);
// Rows removed at the bottom of every frame: 16 - (height mod 16), or 0 when aligned.
int32_t bottomCrop(int32_t sourceHeight);
// Width / (height - bottomCrop).
double croppedAspect(int32_t sourceWidth, int32_t sourceHeight);
// Profile width / aspect, truncated, raised to a multiple of 16.
int32_t outputHeight(int32_t profileWidth, double aspect);

}  // namespace ProfileGeometry
