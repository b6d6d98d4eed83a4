#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "job/JobSettings.h"

class AVContentStream;
class ContainerWriter;
class SourceMediaInfo;

// Turns validated settings into a ready-to-run container: six vendor entries and one configured
// AV stream per ticked profile. Keeps the largest output size set up so far, which sizes the
// player on the web page.
class JobSetup {
public:
    // Makes the AV stream of one profile from the source and its probe.
    using StreamFactory = std::function<std::unique_ptr<AVContentStream>(
        const std::string& path, const SourceMediaInfo& probe)>;

    JobSetup();
    void setStreamFactory(StreamFactory factory) { streamFactory_ = std::move(factory); }

    // Precondition: JobInputValidator accepted the settings, and probe is what the source's
    // probe found (the profiles take the source's streams from it rather than opening it again).
    std::unique_ptr<ContainerWriter> SetUpEncodingJob(const JobSettings& settings,
                                                      const SourceMediaInfo& probe);

    int32_t largestOutputWidth() const { return largestWidth_; }
    int32_t largestOutputHeight() const { return largestHeight_; }

private:
    StreamFactory streamFactory_;
    int32_t largestWidth_ = 0;
    int32_t largestHeight_ = 0;
};
