/*
 * Builds the container that writes the output: descriptive properties first, then one stream per
 * ticked profile, in table order. The decoding pass and, unless single-pass is set, the chunk
 * scheduler are made once before the loop and handed to every stream. Each stream is fully
 * configured before it moves into the container, which the caller then owns.
 */
#include "job/JobSetup.h"

#include "base/ProcessorCores.h"
#include "container/AcfFormat.h"
#include "container/ContainerWriter.h"
#include "encode/ChunkScheduler.h"
#include "encode/TheoraSettings.h"
#include "encode/VorbisSettings.h"
#include "job/EncodingProfile.h"
#include "job/PathPieces.h"
#include "job/ProductInfo.h"
#include "job/ValidatedJob.h"
#include "pipeline/AVContentStream.h"
#include "pipeline/DecodingPass.h"

// The default factory makes a real AVContentStream; setStreamFactory() can replace it before
// SetUpEncodingJob() is called.
JobSetup::JobSetup()
    : streamFactory_([](const std::string& path, const SourceMediaInfo& probe) {
          return std::make_unique<AVContentStream>(path, probe);
      }) {}

std::unique_ptr<ContainerWriter> JobSetup::SetUpEncodingJob(const ValidatedJob& job) const {
    auto container = std::make_unique<ContainerWriter>(job.outputPath());
    container->setProperty("vendor", ProductInfo::kVendor);
    container->setProperty("encoder-edition", ProductInfo::kEdition);
    container->setProperty("encoder-version", ProductInfo::kVersion);
    container->setProperty("encoder-build", ProductInfo::kBuild);
    container->setProperty("encoder-build-date", ProductInfo::kBuildDate);
    container->setProperty("encoder-edition", "Free");

    const JobTimes& times = job.times();
    const JobGeometry& geometry = job.geometry();
    const auto& profiles = EncodingProfile::all();
    // The source is decoded once for every profile; bodies that are ready before their turn
    // wait in the output's folder.
    const auto pass =
        std::make_shared<DecodingPass>(job.sourcePath(), PathPieces::directoryOf(job.outputPath()));
    // One set of workers for the chunks of every profile, so the cores stay busy whatever the
    // profiles weigh.
    std::shared_ptr<ChunkScheduler> chunks;
    // In single-pass mode chunks stays null and no stream is given a scheduler. Otherwise a
    // positive setThreads() value wins over the usable core count.
    if (!singlePass_) {
        chunks =
            std::make_shared<ChunkScheduler>(threads_ > 0 ? threads_ : ProcessorCores::usable());
    }
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // The job's ticks, the profile table and the geometry share this index, so their orders
        // must agree.
        if (!job.profiles()[i]) continue;
        const EncodingProfile& profile = profiles[i];
        std::unique_ptr<AVContentStream> stream = streamFactory_(job.sourcePath(), job.source());
        stream->createAudioSink();
        stream->createVideoSink();
        if (chunks) stream->setChunkScheduler(chunks);
        // Zero stands for a time not given, so the setter is skipped and the stream keeps its own
        // default.
        if (times.startSeconds != 0.0) stream->setStartTime(times.startSeconds);
        if (times.endSeconds != 0.0) stream->setEndTime(times.endSeconds);

        // The width is the profile's own, but the height follows the source's shape; a height of 0
        // is not passed on.
        const int32_t height = geometry.outputPicture(i).height;
        if (TheoraSettings* video = stream->getVideoSettings()) {
            if (geometry.cropBottom() != 0) video->setCropBottom(geometry.cropBottom());
            if (geometry.cropLeft() != 0) video->setCropLeft(geometry.cropLeft());
            video->setWidth(profile.width);
            if (height != 0) video->setHeight(height);
            // The table counts in kbit/s, the settings in bit/s: 300 becomes 300000.
            video->setBitrate(profile.videoKbps * 1000);
            video->setFrameRate(profile.frameRate);
        }

        if (VorbisSettings* audio = stream->getAudioSettings()) {
            // Equal maximum, nominal and minimum ask for a constant bitrate.
            audio->setMaxBitrate(profile.audioKbps * 1000);
            audio->setNominalBitrate(profile.audioKbps * 1000);
            audio->setMinBitrate(profile.audioKbps * 1000);
            // JobProjection takes its sample rate and channels from the same call, which keeps the
            // projection in step with the job.
            const AudioFormat format = AudioFormat::forBitrate(profile.audioKbps);
            audio->setSampleRate(format.sampleRate);
            audio->setChannels(format.channels);
        }

        stream->setDecodingPass(pass);
        stream->setProperty(AcfFormat::Key::kContentName, profile.name);
        // The local pointer is empty after this move, so every setting has to come before it.
        container->addStream(std::move(stream));
    }
    return container;
}
