#pragma once

#include <array>
#include <cstdint>

// A picture's width and height in pixels.
struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The picture sizes of one job, worked out once from the probed source for the job set-up, the
// projection and the page step alike.
class JobGeometry {
public:
    // The source's own picture size, as the probe reports it.
    JobGeometry(int32_t sourceWidth, int32_t sourceHeight);

    // The decoding layer delivers whole chroma samples: an odd last column or row is dropped, so
    // every size here is that of the even picture the sinks receive.
    PictureSize deliveredPicture() const { return delivered_; }
    // Rows removed at the bottom of every frame to whole 16-row blocks.
    int32_t cropBottom() const { return cropBottom_; }
    // Widths that are not a multiple of 16 get a margin at the left of the converted picture;
    // cropping it keeps the picture free of a black bar and in shape.
    int32_t cropLeft() const { return cropLeft_; }
    // Width / cropped height.
    double aspect() const { return aspect_; }
    // The output picture of the profile with this index (0 Modem, 1 LoFi, 2 HiFi).
    PictureSize outputPicture(std::size_t profile) const;
    // The largest output width and height among the chosen profiles.
    PictureSize largestPicture(const std::array<bool, 3>& profiles) const;

private:
    PictureSize delivered_;
    int32_t cropBottom_ = 0;
    int32_t cropLeft_ = 0;
    double aspect_ = 0.0;
};
