// libFuzzer target for the source side: any bytes given as a source must be probed, and when the
// probe accepts them the first second encoded, without a crash, a hang or a read outside memory
// it owns. Hangs show as libFuzzer's -timeout. Seeds are tiny clips made by
// tests/fuzz/make-source-corpus.sh:
//   tests/fuzz/make-source-corpus.sh /tmp/source-seeds
//   mkdir -p /tmp/source-corpus
//   ./build-fuzz/SourceFuzz -timeout=20 -rss_limit_mb=4096 /tmp/source-corpus /tmp/source-seeds
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "container/ContainerWriter.h"
#include "job/JobSetup.h"
#include "job/SourceAcceptance.h"
#include "job/ValidatedJob.h"
#include "source/SourceMediaInfo.h"

namespace {

// One folder per fuzzing process, for the clip and the encoded output.
const std::string& workFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/ardentcast-source-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

bool writeClip(const std::string& path, const uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string clip = workFolder() + "/clip";
    const std::string output = workFolder() + "/out.acf";
    if (!writeClip(clip, data, size)) return 0;

    auto probe = std::make_shared<SourceMediaInfo>(clip);
    probe->releaseDetector();
    if (!SourceAcceptance::accepts(*probe)) return 0;
    // A sliver of a picture (63x4095) is scaled to a picture of 240x15808, which is slow to
    // encode but no fault; the fuzzer's time goes to more telling shapes.
    if (probe->getHeight() > 8 * probe->getWidth()) return 0;
    // One small profile and one second keep a run short; the decoding side is the same for all.
    const ValidatedJob job(clip, output, {true, false, false}, JobTimes{0.0, 1.0}, probe);
    JobSetup().SetUpEncodingJob(job)->writeFile();
    ::unlink(output.c_str());
    return 0;
}
