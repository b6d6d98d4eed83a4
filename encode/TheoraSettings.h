/*
 * An abstract set of setter and getter pairs with no state of its own. TheoraEncoderSink
 * implements it, keeping some values in its codec info and others in its own members.
 * CheckMediaType() there builds the scaler and the final codec info from them, so sizes, crop,
 * rate and bitrate have to be set before it, and a getter may afterwards return an adjusted value.
 */
#pragma once

#include <cstdint>

// How the job setup configures the video sink and the AV stream reads back the final values.
class TheoraSettings {
public:
    virtual ~TheoraSettings() = default;
    virtual void setDeinterlace(bool value) = 0;
    virtual bool getDeinterlace() const = 0;
    // 0 means the source's size. Accepting a media type rounds up to a multiple of 16, so 1000
    // reads back as 1008.
    virtual void setWidth(int32_t value) = 0;
    virtual int32_t getWidth() const = 0;
    virtual void setHeight(int32_t value) = 0;
    virtual int32_t getHeight() const = 0;
    // Crops count in pixels of the padded picture; a negative one, or crops that leave nothing,
    // make the sink refuse the media type.
    virtual void setCropLeft(int32_t value) = 0;
    virtual int32_t getCropLeft() const = 0;
    virtual void setCropRight(int32_t value) = 0;
    virtual int32_t getCropRight() const = 0;
    virtual void setCropTop(int32_t value) = 0;
    virtual int32_t getCropTop() const = 0;
    virtual void setCropBottom(int32_t value) = 0;
    virtual int32_t getCropBottom() const = 0;
    // 0.0 means the source rate; the getter then returns the source rate.
    virtual void setFrameRate(double value) = 0;
    // A target above the source rate is discarded on acceptance, and the source rate is returned.
    virtual double getFrameRate() const = 0;
    virtual void setAspectNumerator(uint32_t value) = 0;
    virtual uint32_t getAspectNumerator() const = 0;
    virtual void setAspectDenominator(uint32_t value) = 0;
    virtual uint32_t getAspectDenominator() const = 0;
    // In bit/s. The rate-control flags are applied only for a value above 0.
    virtual void setBitrate(int32_t value) = 0;
    virtual int32_t getBitrate() const = 0;
    virtual void setQuality(int32_t value) = 0;
    virtual int32_t getQuality() const = 0;
    // Non-zero lets the rate control drop frames.
    virtual void setDropFrames(int32_t value) = 0;
    virtual int32_t getDropFrames() const = 0;
    virtual void setQualityOnly(int32_t value) = 0;
    virtual int32_t getQualityOnly() const = 0;
    virtual void setKeyframeAuto(int32_t value) = 0;
    virtual int32_t getKeyframeAuto() const = 0;
    virtual void setKeyframeFrequency(uint32_t value) = 0;
    virtual uint32_t getKeyframeFrequency() const = 0;
    // Also the unit of chunk length in chunked encoding.
    virtual void setKeyframeFrequencyForce(uint32_t value) = 0;
    virtual uint32_t getKeyframeFrequencyForce() const = 0;
    // Replaced on acceptance by 1.5 times the bitrate.
    virtual void setKeyframeDataTargetBitrate(uint32_t value) = 0;
    virtual uint32_t getKeyframeDataTargetBitrate() const = 0;
    virtual void setKeyframeAutoThreshold(int32_t value) = 0;
    virtual int32_t getKeyframeAutoThreshold() const = 0;
    virtual void setKeyframeMinDistance(uint32_t value) = 0;
    virtual uint32_t getKeyframeMinDistance() const = 0;
    virtual void setNoiseSensitivity(int32_t value) = 0;
    virtual int32_t getNoiseSensitivity() const = 0;
    virtual void setSharpness(int32_t value) = 0;
    virtual int32_t getSharpness() const = 0;
    // Frame size and offsets are overwritten on acceptance, with the output size and zeros.
    virtual void setFrameWidth(uint32_t value) = 0;
    virtual uint32_t getFrameWidth() const = 0;
    virtual void setFrameHeight(uint32_t value) = 0;
    virtual uint32_t getFrameHeight() const = 0;
    virtual void setOffsetX(uint32_t value) = 0;
    virtual uint32_t getOffsetX() const = 0;
    virtual void setOffsetY(uint32_t value) = 0;
    virtual uint32_t getOffsetY() const = 0;
};
