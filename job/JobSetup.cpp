#include "job/JobSetup.h"

#include <algorithm>
#include <cstdlib>

#include "container/AcfFormat.h"
#include "container/ContainerWriter.h"
#include "encode/TheoraSettings.h"
#include "encode/VorbisSettings.h"
#include "job/AVContentStream.h"
#include "job/DecodingPass.h"
#include "job/EncodingProfile.h"
#include "job/PathPieces.h"
#include "job/ProductInfo.h"
#include "job/ProfileGeometry.h"

JobSetup::JobSetup()
    : streamFactory_([](const std::string& path, const SourceMediaInfo& probe) {
          return std::make_unique<AVContentStream>(path, probe);
      }) {}

std::unique_ptr<ContainerWriter> JobSetup::SetUpEncodingJob(const JobSettings& settings,
                                                            const SourceMediaInfo& probe) {
    auto container = std::make_unique<ContainerWriter>(settings.outputPath);
    container->setProperty("vendor", ProductInfo::kVendor);
    container->setProperty("encoder-edition", ProductInfo::kEdition);
    container->setProperty("encoder-version", ProductInfo::kVersion);
    container->setProperty("encoder-build", ProductInfo::kBuild);
    container->setProperty("encoder-build-date", ProductInfo::kBuildDate);
    container->setProperty("encoder-edition", "Free");

    const double startTime = std::strtod(settings.startTimeText.c_str(), nullptr);
    const double endTime = std::strtod(settings.endTimeText.c_str(), nullptr);
    // The decoding layer delivers whole chroma samples: an odd last column or row is dropped, so
    // the geometry is that of the even picture the sinks receive.
    const int32_t sourceWidth = settings.sourceWidth & ~1;
    const int32_t sourceHeight = settings.sourceHeight & ~1;
    const int32_t cropBottom = ProfileGeometry::bottomCrop(sourceHeight);
    // Widths that are not a multiple of 16 get a margin at the left of the converted picture;
    // cropping it keeps the picture free of a black bar and in shape.
    const int32_t cropLeft = ProfileGeometry::alignUp(sourceWidth) - sourceWidth;
    const double aspect = ProfileGeometry::croppedAspect(sourceWidth, sourceHeight);

    const auto& profiles = EncodingProfile::all();
    // The source is decoded once for every profile; bodies that are ready before their turn
    // wait in the output's folder.
    const auto pass = std::make_shared<DecodingPass>(settings.sourcePath,
                                                     PathPieces::directoryOf(settings.outputPath));
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (!settings.profiles[i]) continue;
        const EncodingProfile& profile = profiles[i];
        std::unique_ptr<AVContentStream> stream = streamFactory_(settings.sourcePath, probe);
        stream->createAudioSink();
        stream->createVideoSink();
        if (startTime != 0.0) stream->setStartTime(startTime);
        if (endTime != 0.0) stream->setEndTime(endTime);

        const int32_t height = ProfileGeometry::outputHeight(profile.width, aspect);
        if (TheoraSettings* video = stream->getVideoSettings()) {
            if (cropBottom != 0) video->setCropBottom(cropBottom);
            if (cropLeft != 0) video->setCropLeft(cropLeft);
            video->setWidth(profile.width);
            if (height != 0) video->setHeight(height);
            video->setBitrate(profile.videoKbps * 1000);
            video->setFrameRate(profile.frameRate);
        }
        largestWidth_ = std::max(largestWidth_, profile.width);
        largestHeight_ = std::max(largestHeight_, height);

        if (VorbisSettings* audio = stream->getAudioSettings()) {
            audio->setMaxBitrate(profile.audioKbps * 1000);
            audio->setNominalBitrate(profile.audioKbps * 1000);
            audio->setMinBitrate(profile.audioKbps * 1000);
            const AudioFormat format = AudioFormat::forBitrate(profile.audioKbps);
            audio->setSampleRate(format.sampleRate);
            audio->setChannels(format.channels);
        }

        stream->setDecodingPass(pass);
        stream->setProperty(AcfFormat::Key::kContentName, profile.name);
        container->addStream(std::move(stream));
    }
    return container;
}
