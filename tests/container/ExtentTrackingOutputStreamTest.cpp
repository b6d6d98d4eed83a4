#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "container/ContainerWriter.h"
#include "container/ExtentTrackingOutputStream.h"
#include "tests/support/MemoryOutputStream.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestContentStream.h"

namespace {

// Rewrites inside what is already there leave the count alone; appends after a seek to the end
// and writes past the end after a seek raise it; a failed write does not count.
TEST(ExtentTrackingOutputStream, CountsTheFileExtentNotTheBytesPassed) {
    std::atomic<int64_t> extent{0};
    auto memory = std::make_unique<MemoryOutputStream>(200);
    MemoryOutputStream* inner = memory.get();
    ExtentTrackingOutputStream out(std::move(memory), extent);
    const std::vector<uint8_t> bytes(100, 7);

    out.write(bytes.data(), 60);
    EXPECT_EQ(extent.load(), 60);
    out.seek(0);
    out.write(bytes.data(), 40);  // a header written over its reservation
    EXPECT_EQ(extent.load(), 60);
    out.write(bytes.data(), 30);  // from 40 to 70: past the old end
    EXPECT_EQ(extent.load(), 70);
    out.seek(-1);
    out.write(bytes.data(), 50);
    EXPECT_EQ(extent.load(), 120);
    out.write(bytes.data(), 50);  // 230 bytes passed: the memory "disk" is full at 200
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(extent.load(), 120);
    EXPECT_EQ(static_cast<int64_t>(inner->bytes().size()), 120);
}

// The header goes over its reservation and the padding is appended: both count once.
TEST(ExtentTrackingOutputStream, AFinishedJobReportsTheSizeOfItsFile) {
    TempDir dir;
    const std::string path = dir.file("sized.acf");
    ContainerWriter writer(path);
    EXPECT_EQ(writer.bytesWritten(), 0);
    writer.addStream(std::make_unique<TestContentStream>("LoFi", 390000, oggLikeBody(3000)));
    ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished) << writer.lastError();
    EXPECT_EQ(writer.bytesWritten(), static_cast<int64_t>(std::filesystem::file_size(path)));
}

}  // namespace
