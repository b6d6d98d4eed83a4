#pragma once

#include <functional>
#include <memory>
#include <string>

class AVContentStream;
class ContainerWriter;
class SourceMediaInfo;
class ValidatedJob;

// Turns a validated job into a ready-to-run container: six vendor entries and one configured AV
// stream per chosen profile, all fed by one decoding pass over the source, their videos encoded
// as chunks on one set of workers.
class JobSetup {
public:
    // Makes the AV stream of one profile from the source and the job's probe of it.
    using StreamFactory = std::function<std::unique_ptr<AVContentStream>(
        const std::string& path, const SourceMediaInfo& probe)>;

    JobSetup();
    void setStreamFactory(StreamFactory factory) { streamFactory_ = std::move(factory); }
    // Chunk encoders that may run at once; 0 (the default): one per core the process may use.
    void setThreads(int threads) { threads_ = threads; }
    // Every profile's video in one piece, each on a thread of its own, as before chunks: to
    // compare the two.
    void setSinglePass(bool singlePass) { singlePass_ = singlePass; }

    std::unique_ptr<ContainerWriter> SetUpEncodingJob(const ValidatedJob& job) const;

private:
    StreamFactory streamFactory_;
    int threads_ = 0;
    bool singlePass_ = false;
};
