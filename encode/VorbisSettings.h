#pragma once

#include <cstdint>

// How the job setup configures the audio sink and the AV stream reads back the final values.
class VorbisSettings {
public:
    virtual ~VorbisSettings() = default;
    virtual void setMaxBitrate(int32_t value) = 0;
    virtual int32_t getMaxBitrate() const = 0;
    virtual void setNominalBitrate(int32_t value) = 0;
    virtual int32_t getNominalBitrate() const = 0;
    virtual void setMinBitrate(int32_t value) = 0;
    virtual int32_t getMinBitrate() const = 0;
    // 0 means the source value; reads back the source value once a type is accepted.
    virtual void setSampleRate(int32_t value) = 0;
    virtual int32_t getSampleRate() const = 0;
    virtual void setChannels(int32_t value) = 0;
    virtual int32_t getChannels() const = 0;
    virtual void setGain(float value) = 0;
    virtual float getGain() const = 0;
};
