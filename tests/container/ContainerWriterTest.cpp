/*
 * Runs whole container jobs and checks the result code, the last error, the stored bytes and what
 * is left on disk. A test points a writer at a memory output, a real file, or an output that fails
 * or pauses on demand, adds streams, calls writeFile() and often reads the file back through
 * ContainerReader. The expectations rest on one order of steps: open the output, prepare the
 * streams, reserve the header, write the AV bodies and then the seek index bodies, go back for the
 * final header, pad, commit.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "container/ByteEncoding.h"
#include "container/ContainerReader.h"
#include "container/ContainerWriter.h"
#include "container/CryptedFileOutputStream.h"
#include "container/HeaderScrambler.h"
#include "container/SeekIndexStream.h"
#include "tests/support/ForwardingOutputStream.h"
#include "tests/support/MemoryOutputStream.h"
#include "tests/support/MemoryTarget.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestContentStream.h"

namespace {

const std::string kFeatureMask = "0000000000000000-0000000000000000-0000000000000000";
// What the writer adds by itself when the job sets no security key, expiry date or encoder type.
// The order matters, because the tests compare serialized bytes. An entry is split at its first
// '='.
const std::vector<std::string> kWriterProperties = {
    "security-model=2", "use-security=false", "encoder-type=0", "feature-mask=" + kFeatureMask};

// Makes the scrambling and crx keys reproducible for one test.
class FixedRandom {
public:
    // Byte i is 0xA0 + 13 * i cut to eight bits: 0xA0, 0xAD, 0xBA and so on, wrapping at i = 8,
    // where 264 becomes 8. Each request starts again at i = 0, so two requests of the same length
    // get the same bytes.
    FixedRandom() {
        setRandomSource([](uint8_t* out, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(0xA0 + i * 13);
        });
    }
    // The source belongs to the whole process, so it is reset here; otherwise later tests would go
    // on with the fixed bytes. The object has to live as long as the job that draws from it.
    ~FixedRandom() { setRandomSource(nullptr); }
};

// A real file that starts refusing writes after `failAfter` bytes, like a disk that fills up;
// `openError` makes it fail from the start, like a file that cannot be opened.
class FailingFileOutputStream : public OutputStream {
public:
    // The check looks at error_ and not at openError, which has been moved from by then. From here
    // on an empty error_ means that file_ exists, and lastError() relies on that.
    FailingFileOutputStream(const std::string& path, int64_t failAfter, std::string openError = {})
        : path_(path), failAfter_(failAfter), error_(std::move(openError)) {
        if (error_.empty()) file_ = std::make_unique<CryptedFileOutputStream>(path);
    }
    void mark() override { file_->mark(); }
    int64_t bytesSinceMark() const override { return file_->bytesSinceMark(); }
    int64_t tell() const override { return file_ ? file_->tell() : 0; }
    void write(const uint8_t* buffer, int64_t length) override {
        if (!file_) return;
        // tell() counts the bytes written so far, a header written a second time included, so the
        // limit applies to the total output and not to the file position. A block that would cross
        // it is dropped whole: with a limit of 10, a first write of 11 bytes stores nothing.
        if (file_->tell() + length > failAfter_) {
            // The first reason stays. Since error_ is never cleared, failed() remains true even if
            // a later, shorter block would still fit.
            if (error_.empty()) error_ = "cannot write " + path_ + ": No space left on device";
            return;
        }
        file_->write(buffer, length);
    }
    void commit() override {
        // Once a write was refused the commit is withheld, so an incomplete file cannot take the
        // place of the destination.
        if (file_ && !failed()) file_->commit();
    }
    void close() override {
        if (file_) file_->close();
    }
    bool canSeek() const override { return true; }
    void seek(int64_t offset) override {
        if (file_) file_->seek(offset);
    }
    void setCipher(int32_t mode, const uint8_t* key, int32_t length) override {
        if (file_) file_->setCipher(mode, key, length);
    }
    bool failed() const override { return !error_.empty() || (file_ && file_->failed()); }
    std::string lastError() const override { return error_.empty() ? file_->lastError() : error_; }

private:
    std::string path_;
    int64_t failAfter_;
    std::string error_;
    std::unique_ptr<CryptedFileOutputStream> file_;
};

// The writer owns the stream and keeps it after writeFile(), so tests may look at the returned
// pointer once the job has ended, but not after the writer is destroyed.
TestContentStream* addTestStream(ContainerWriter& writer, const std::string& name, int64_t bitrate,
                                 std::vector<uint8_t> body = {},
                                 std::vector<SeekEntry> entries = {}) {
    auto stream =
        std::make_unique<TestContentStream>(name, bitrate, std::move(body), std::move(entries));
    // Taken before the move, which leaves the unique_ptr null.
    TestContentStream* view = stream.get();
    writer.addStream(std::move(stream));
    return view;
}

ContainerReader readBack(const MemoryTarget& target) {
    ContainerReader reader;
    const auto& bytes = target.stream->bytes();
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile
    // in a function that has to return one. After a failure the caller goes on with a reader that
    // did not open.
    EXPECT_TRUE(reader.openMemory(bytes.data(), bytes.size())) << reader.error();
    return reader;
}

// The index is the position in the stream table, where the primary stream comes first, and not the
// order of the addStream() calls. The body is joined from however many pieces the reader hands
// over.
std::vector<uint8_t> bodyOf(ContainerReader& reader, std::size_t index) {
    std::vector<uint8_t> body;
    EXPECT_TRUE(reader.readBody(index, [&body](const uint8_t* bytes, std::size_t n) {
        body.insert(body.end(), bytes, bytes + n);
        return true;
    }));
    return body;
}

TEST(ContainerWriter, EmptyStreamListGivesTheSmallestFileByteForByte) {
    FixedRandom random;
    ContainerWriter writer("unused.acf");
    MemoryTarget target;
    target.attachTo(writer);
    writer.setProperty("vendor", "Pelloria Labs");
    ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished);
    EXPECT_TRUE(target.stream->closed());

    // A copy, because the header part is unscrambled in place further down.
    std::vector<uint8_t> file = target.stream->bytes();
    PropertySet expectedProperties;
    expectedProperties.setProperty("vendor", "Pelloria Labs");
    for (const std::string& entry : kWriterProperties) {
        const auto equals = entry.find('=');
        // Set after "vendor", since the serialized form keeps the order of insertion and the
        // writer puts its own entries last.
        expectedProperties.setProperty(entry.substr(0, equals), entry.substr(equals + 1));
    }
    // The fixed part takes 64 bytes: 6 for the tag, 4 + 4 + 8 + 2 for the numbers and 40 for the
    // key. Behind the properties come 4 bytes for the stream count and the 3 bytes of "eoh".
    const int64_t headerLength = 64 + expectedProperties.serializedSize() + 4 + 3;
    // With no stream the bodies total 0, so the padding has its full length of 524288 bytes.
    ASSERT_EQ(static_cast<int64_t>(file.size()), headerLength + 524288);

    std::vector<uint8_t> expected(static_cast<std::size_t>(headerLength));
    // Each put call moves position forward, so the calls below have to follow the layout from its
    // first byte to its last.
    int64_t position = 0;
    putBytes(expected.data(), position, "hframe", 6);
    putInt32(1, expected.data(), position);
    putInt32(5, expected.data(), position);
    putInt64(headerLength, expected.data(), position);
    putInt16(1, expected.data(), position);
    // Repeats the formula of FixedRandom and has to change with it. It also pins that the 40 key
    // bytes come from a single request: two requests of 20 would repeat the first half.
    const std::vector<uint8_t> key = [] {
        std::vector<uint8_t> k(40);
        for (std::size_t i = 0; i < 40; ++i) k[i] = static_cast<uint8_t>(0xA0 + i * 13);
        return k;
    }();
    putBytes(expected.data(), position, key.data(), 40);
    expectedProperties.serialize(expected.data(), position);
    putInt32(0, expected.data(), position);
    putBytes(expected.data(), position, "eoh", 3);

    // The first 64 bytes are stored as they are; the rest only scrambled.
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 64, file.begin()));
    EXPECT_FALSE(std::equal(expected.begin() + 64, expected.end(), file.begin() + 64));
    // The key is stored in the plain first 64 bytes, which is what lets a reader undo the rest.
    // The two checks above need the stored form and the comparison below the plain one, so this
    // line cannot move.
    HeaderScrambler(key.data()).unscramble(file.data() + 64, headerLength - 64);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin()));
    EXPECT_TRUE(
        std::all_of(file.begin() + headerLength, file.end(), [](uint8_t b) { return b == 0; }));
}

// The file's bytes are fixed: a job with a fixed random source must give the bytes stored in
// tests/container/golden (kept without the zero padding, which is checked apart). Set
// ARDENTCAST_UPDATE_GOLDEN=1 to store them again, only for a deliberate change of format.
TEST(ContainerWriter, FixedRandomSourceGivesTheStoredBytes) {
    FixedRandom random;
    ContainerWriter writer("unused.acf");
    MemoryTarget target;
    target.attachTo(writer);
    writer.setProperty("vendor", "Pelloria Labs");
    writer.setProperty("encoder-edition", "Free");
    // The three streams differ in bitrate, body length and seek entries, and HiFi has an empty
    // body. LoFi is stored first, as 296000 is nearest to 390000.
    addTestStream(writer, "Modem", 52000, oggLikeBody(700),
                  {{0, 1, 0, 0}, {300, 0, 4410, 100}, {400, 0, 8820, 200}, {500, 0, 9000, 210}});
    addTestStream(writer, "LoFi", 296000, oggLikeBody(1300), {{0, 1, 0, 0}, {900, 1, 25, 1000}});
    addTestStream(writer, "HiFi", 560000, oggLikeBody(0));
    ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished) << writer.lastError();

    const std::vector<uint8_t>& file = target.stream->bytes();
    ContainerReader reader = readBack(target);
    // Leaves out the padding, so the stored file holds the header, the AV bodies and the seek
    // index bodies.
    const auto contentEnd = static_cast<std::size_t>(reader.fileSize() - reader.paddingLength());
    const std::string content(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(contentEnd));
    const std::string golden = ARDENTCAST_SOURCE_DIR "/tests/container/golden/three-profiles.acf";
    // The variable counts as soon as it is set, even to an empty value. The file is then written
    // just before it is read back, so the comparison below passes whatever the writer produced.
    if (std::getenv("ARDENTCAST_UPDATE_GOLDEN")) writeFile(golden, content);
    ASSERT_TRUE(fileExists(golden));
    // Compared inside EXPECT_TRUE, so a mismatch prints this message and not two long binary
    // strings.
    EXPECT_TRUE(readFile(golden) == content) << "the writer's bytes changed";
    // The reader has checked that the padding is zero; its length follows from the bodies.
    const int64_t bodies = static_cast<int64_t>(contentEnd) - reader.headerLength();
    // The formula holds here because the bodies stay far below 524288 bytes. For much larger
    // totals it would turn negative: 600000 gives -73728, while the expected padding for that size
    // is 0.
    EXPECT_EQ(reader.paddingLength(), (524288 - bodies + 1023) / 1024 * 1024);
}

// A security key turns use-security to true and brings its own entry, and an expiry date adds
// another; kWriterProperties shows the list with neither. The comparison is between ordered lists,
// so the place of an entry counts as much as its value.
TEST(ContainerWriter, WriterPropertiesFollowJobPropertiesAndReflectItsSettings) {
    ContainerWriter writer("unused.acf");
    MemoryTarget target;
    target.attachTo(writer);
    writer.setProperty("encoder-edition", "Free");
    writer.setSecurityKey("s3cret");
    writer.setContentExpiryDate("2030-01-01");
    // A negative type is expected to come back unchanged, as decimal text.
    writer.setEncoderType(-3);
    ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished);
    ContainerReader reader = readBack(target);
    EXPECT_EQ(
        reader.properties().entries(),
        (std::vector<std::string>{"encoder-edition=Free", "security-model=2", "use-security=true",
                                  "security-key=s3cret", "content-expire-date=2030-01-01",
                                  "encoder-type=-3", "feature-mask=" + kFeatureMask}));
}

struct TableEntry {
    std::string name;
    std::string contentId;
    std::string refId;  // seek index streams only
};

// A missing name or id becomes "?", which matches no expected value and so fails the test. A
// missing reference id becomes an empty string, because AV streams normally have none.
std::vector<TableEntry> streamTable(const ContainerReader& reader) {
    std::vector<TableEntry> table;
    for (const auto& stream : reader.streams()) {
        table.push_back({stream.property("content-name").value_or("?"),
                         stream.property("content-id").value_or("?"),
                         stream.property("content-ref-id").value_or("")});
    }
    return table;
}

TEST(ContainerWriter, PrimaryStreamChoiceAndContentIds) {
    struct Case {
        const char* name;
        std::vector<int64_t> bitrates;  // streams are named A, B, C in this order
        std::vector<std::string> order;
    };
    // In the first case the distances to 390000 are 338000, 94000 and 170000, so B moves to the
    // front. In the second both are 100000 and A stays. In the last, 2^32 + 390000 cut to 32 bits
    // is exactly 390000 and beats 390001, which is 1 away.
    const std::vector<Case> cases = {
        {"closest to 390000 goes first", {52000, 296000, 560000}, {"B", "A", "C"}},
        {"equally close: the earlier wins", {290000, 490000}, {"A", "B"}},
        {"zero and negative never qualify", {0, -400000}, {"A", "B"}},
        {"a qualifying stream after non-qualifying ones", {-5, 0, 1}, {"C", "A", "B"}},
        {"only the low 32 bits count", {390001, (int64_t{1} << 32) + 390000}, {"B", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerWriter writer("unused.acf");
        MemoryTarget target;
        target.attachTo(writer);
        const std::size_t n = c.bitrates.size();
        for (std::size_t i = 0; i < n; ++i) {
            addTestStream(writer, std::string(1, static_cast<char>('A' + i)), c.bitrates[i],
                          oggLikeBody(100));
        }
        ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished);
        // The writer adds one seek index stream for each of the n test streams, which makes 2 * n.
        // After a finished job the current index stands one past the last stream.
        EXPECT_EQ(writer.streamCount(), static_cast<int32_t>(2 * n));
        EXPECT_EQ(writer.currentStreamIndex(), writer.streamCount());

        const std::vector<TableEntry> table = streamTable(readBack(target));
        ASSERT_EQ(table.size(), 2 * n);
        // For the first case the AV rows are B, A, C with ids 1, 0, 2, and the index rows have ids
        // 3, 4, 5 and refer to 0, 1, 2. A reference therefore names a content id, not a row:
        // reference 0 means A, which is stored second.
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(table[i].name, c.order[i]);
            // Content ids are the positions before the primary stream moved.
            EXPECT_EQ(table[i].contentId, std::to_string(c.order[i][0] - 'A'));
            // Seek index streams keep the order the AV streams were added in.
            EXPECT_EQ(table[n + i].name, "Seek Index");
            EXPECT_EQ(table[n + i].contentId, std::to_string(n + i));
            EXPECT_EQ(table[n + i].refId, std::to_string(i));
        }
    }
}

TEST(ContainerWriter, RoundTripThroughTheReader) {
    ContainerWriter writer("unused.acf");
    MemoryTarget target;
    target.attachTo(writer);
    writer.setProperty("vendor", "Pelloria Labs");
    const std::vector<SeekEntry> lowEntries = {{0, 1, 0, 0},
                                               {4000, 0, 100, 2},
                                               {8000, 0, 200, 4},
                                               {9000, 0, 300, 6},
                                               {12000, 1, 25, 1000}};
    TestContentStream* low = addTestStream(writer, "Modem", 52000, oggLikeBody(20000), lowEntries);
    low->setChunkSize(999);
    TestContentStream* mid = addTestStream(writer, "LoFi", 296000, oggLikeBody(70001),
                                           {{100, 1, 0, 0}, {60000, 1, 250, 10000}});
    ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished);

    ContainerReader reader = readBack(target);
    ASSERT_EQ(reader.streams().size(), 4u);
    EXPECT_EQ(reader.properties().entries().front(), "vendor=Pelloria Labs");
    // LoFi was added second but is nearer to 390000 than Modem, so it is stream 0 and its body
    // begins right behind the header. The checks below therefore pair index 0 with mid and index 1
    // with low.
    EXPECT_EQ(reader.streams()[0].start, reader.headerLength());
    // The AV bodies are stored enciphered and come back as written.
    EXPECT_EQ(bodyOf(reader, 0), mid->body());
    EXPECT_EQ(bodyOf(reader, 1), low->body());
    EXPECT_EQ(reader.streams()[0].property("encryption-key"),
              toHex(mid->key().data(), mid->key().size()));
    const auto& stored = target.stream->bytes();
    // The stored bytes have to differ from the body. The round trip alone would also pass if
    // writer and reader both left out the cipher.
    EXPECT_NE(std::vector<uint8_t>(stored.begin() + reader.streams()[0].start,
                                   stored.begin() + reader.streams()[0].end),
              mid->body());

    // Seek index streams: the compacted indexes of Modem (id 0) and LoFi (id 1), plainly stored.
    const std::vector<SeekEntry> lowCompacted = {lowEntries[0], lowEntries[1], lowEntries[3],
                                                 lowEntries[4]};
    // ASSERT stops the test here if the entries are absent, because the next line dereferences
    // them. Of the five entries given for Modem the one at 8000 is dropped, and those at 0, 4000,
    // 9000 and 12000 stay.
    ASSERT_TRUE(reader.streams()[2].seekEntries);
    EXPECT_EQ(*reader.streams()[2].seekEntries, lowCompacted);
    // A seek index body takes 24 bytes plus 28 for each entry, so four entries make 136.
    EXPECT_EQ(reader.streams()[2].length(), 24 + 28 * 4);
    ASSERT_TRUE(reader.streams()[3].seekEntries);
    EXPECT_EQ(reader.streams()[3].seekEntries->size(), 1u);  // a final run keeps only its first
    EXPECT_EQ(reader.streams()[3].property("content-ref-id"), "1");
    // For a seek index stream the reader must hand out exactly the bytes in the file; a cipher on
    // this stream would make the two sides differ.
    EXPECT_EQ(bodyOf(reader, 3), std::vector<uint8_t>(stored.begin() + reader.streams()[3].start,
                                                      stored.begin() + reader.streams()[3].end));
}

TEST(ContainerWriter, PaddingFillsTheBodiesUpToHalfAMegabyteInWholeKilobytes) {
    struct Case {
        int64_t bodies;  // total of all bodies; the seek index body takes 24 of them
        int64_t padding;
    };
    // The missing bytes up to 524288 are rounded up to whole kilobytes. With 1023 bytes of bodies
    // 523265 are missing, which becomes 524288; with 1024 exactly 523264 are missing and nothing
    // is rounded; with 524287 a single missing byte still costs 1024.
    const std::vector<Case> cases = {{24, 524288},   {1023, 524288}, {1024, 523264},
                                     {524287, 1024}, {524288, 0},    {600000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bodies);
        ContainerWriter writer("unused.acf");
        MemoryTarget target;
        target.attachTo(writer);
        // A seek index without entries takes 24 bytes, so the AV body gets the rest. The smallest
        // case, 24, therefore means an empty AV body.
        addTestStream(writer, "Modem", 52000, oggLikeBody(static_cast<std::size_t>(c.bodies - 24)));
        ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished);
        ContainerReader reader = readBack(target);
        EXPECT_EQ(reader.paddingLength(), c.padding);
        EXPECT_EQ(reader.fileSize(), reader.headerLength() + c.bodies + c.padding);
    }
}

// The destination changes only when the job finishes: before that, and for good after a cancel
// or a failure, it holds what it held (or nothing), and the folder holds no stray file.
TEST(ContainerWriter, DestinationIsReplacedOnlyByAFinishedFile) {
    enum class Ending { Finish, Cancel, Failure };
    struct Case {
        const char* name;
        Ending ending;
        bool existing;
        CryptedFileOutputStream::Staging staging;
    };
    using Staging = CryptedFileOutputStream::Staging;
    std::vector<Case> cases;
    // Two ways of staging, with and without an earlier output, times three endings: twelve cases,
    // each in a folder of its own.
    for (const Staging staging : {Staging::Unnamed, Staging::Named}) {
        for (const bool existing : {false, true}) {
            cases.push_back({"finish", Ending::Finish, existing, staging});
            cases.push_back({"cancel", Ending::Cancel, existing, staging});
            cases.push_back({"failure", Ending::Failure, existing, staging});
        }
    }
    const std::string previous = "the user's earlier output, byte for byte";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.existing ? ", existing output" : ", new output") +
                     (c.staging == Staging::Named ? ", hidden name" : ", unnamed file"));
        TempDir dir;
        const std::string path = dir.file("out.acf");
        if (c.existing) writeFile(path, previous);
        // Taken after the earlier output was written, so comparing with it at the end shows both
        // that this file is still there and that nothing was added.
        const std::vector<std::string> before = folderEntries(dir.path());
        ContainerWriter writer(path);
        CryptedFileOutputStream* output = nullptr;
        writer.setOutputFactory([&](const std::string& p) {
            auto stream = std::make_unique<CryptedFileOutputStream>(p, c.staging);
            // A borrowed pointer. The writer owns the stream, so output is used only inside the
            // body hook, while the job is running.
            output = stream.get();
            return stream;
        });
        // At exactly 390000 this is the primary stream and runs first, which makes HiFi the one
        // that must not start after a cancel or a failure.
        TestContentStream* first = addTestStream(writer, "LoFi", 390000, oggLikeBody(200000));
        TestContentStream* second = addTestStream(writer, "HiFi", 560000, oggLikeBody(1000));
        // Runs inside the first body, 50000 bytes into 200000, so the folder is looked at while
        // the output is partly written.
        first->setBodyHook(50000, [&] {
            EXPECT_EQ(c.existing ? readFile(path) : "", readFile(path));
            EXPECT_EQ(fileExists(path), c.existing);
            // Without unnamed files on this file system the hidden name stands in.
            const std::size_t hidden = folderEntries(dir.path()).size() - before.size();
            // One extra entry is expected exactly when the stream reports a temporary path. An
            // unnamed file has no folder entry, so there the count stays 0.
            EXPECT_EQ(hidden, output->temporaryPath().empty() ? 0u : 1u);
            if (c.staging == Staging::Named) {
                EXPECT_FALSE(output->temporaryPath().empty());
            }
            // The cancel enters through the writer, which has to pass it on to the running stream.
            // The failure goes the other way: the stream raises it and the writer has to notice.
            if (c.ending == Ending::Cancel) writer.cancel();
            if (c.ending == Ending::Failure) first->setFailureReason("cannot decode source");
        });
        const ContainerWriter::Result result = writer.writeFile();
        if (c.ending == Ending::Finish) {
            ASSERT_EQ(result, ContainerWriter::Result::Finished) << writer.lastError();
            ContainerReader reader;
            ASSERT_TRUE(reader.open(path)) << reader.error();
            EXPECT_EQ(bodyOf(reader, 0), first->body());
            EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"out.acf"});
            continue;
        }
        EXPECT_EQ(result, c.ending == Ending::Cancel ? ContainerWriter::Result::Cancelled
                                                     : ContainerWriter::Result::Failed);
        // A cancel is not an error, so it leaves the message empty.
        EXPECT_EQ(writer.lastError(), c.ending == Ending::Cancel ? "" : "cannot decode source");
        EXPECT_EQ(first->cancelled(), c.ending == Ending::Cancel) << "the running stream stops";
        EXPECT_FALSE(second->bodyWritten());
        EXPECT_EQ(folderEntries(dir.path()), before);
        if (c.existing) {
            EXPECT_EQ(readFile(path), previous);
        }
    }
}

TEST(ContainerWriter, ReplacedFileKeepsItsPermissions) {
    TempDir dir;
    const std::string path = dir.file("shared.acf");
    writeFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ContainerWriter writer(path);
    addTestStream(writer, "LoFi", 390000, oggLikeBody(3000));
    ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished) << writer.lastError();
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask strips the file type bits that st_mode also carries. A file created afresh takes
    // its mode from the umask, commonly ending up as 0644, so 0640 shows that the mode of the
    // replaced file was carried over.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_NE(readFile(path), "old");
}

// A file size limit makes the kernel refuse writes (EFBIG) as a full disk would; the child
// process that runs the job reports through its exit status.
void writeJobPastAFileSizeLimit(const std::string& path, rlim_t limit) {
    // By default SIGXFSZ ends the process. When it is ignored, the write returns EFBIG instead,
    // and the writer can report the reason.
    std::signal(SIGXFSZ, SIG_IGN);
    // This sets the hard limit too, which an unprivileged process cannot raise again. The function
    // is therefore meant for a child process, not for the test process itself.
    const rlimit fileSize{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    ContainerWriter writer(path);
    addTestStream(writer, "LoFi", 390000, oggLikeBody(150000));
    addTestStream(writer, "HiFi", 560000, oggLikeBody(150000));
    const ContainerWriter::Result result = writer.writeFile();
    // EXPECT_EXIT matches its pattern against the child's standard error, so the message has to be
    // printed there.
    std::fprintf(stderr, "%s\n", writer.lastError().c_str());
    // std::exit does not run the destructors of local objects. The writer is not destroyed here,
    // so the parent's folder check sees what writeFile() itself left behind.
    std::exit(result == ContainerWriter::Result::Failed &&
                      writer.lastError() == "cannot write " + path + ": File too large"
                  ? 0
                  : 1);
}

// gtest runs suites whose name ends in DeathTest before the others, so the child is created before
// the tests that start threads.
TEST(ContainerWriterDeathTest, FullDiskFailsWithTheReasonAndLosesNothing) {
    // In an AV body, in the seek index bodies, in the padding.
    for (const rlim_t limit : {rlim_t{20000}, rlim_t{300100}, rlim_t{400000}}) {
        SCOPED_TRACE(limit);
        TempDir dir;
        const std::string path = dir.file("full.acf");
        writeFile(path, "kept");
        EXPECT_EXIT(writeJobPastAFileSizeLimit(path, limit), testing::ExitedWithCode(0),
                    "File too large");
        EXPECT_EQ(readFile(path), "kept");
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"full.acf"});
    }
}

TEST(ContainerWriter, CancelFromThePollingThreadStopsTheJob) {
    TempDir dir;
    const std::string path = dir.file("polled.acf");
    ContainerWriter writer(path);
    TestContentStream* stream = addTestStream(writer, "LoFi", 390000, oggLikeBody(100000));
    stream->setChunkSize(1000);
    // The body pauses until the other thread has cancelled, so the cancel lands mid-body.
    stream->setBodyHook(10000, [stream] {
        // Bounded to 5000 rounds of about a millisecond, so a cancel that does not arrive ends in
        // failed checks and not in a hang.
        for (int i = 0; i < 5000 && !stream->cancelled(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread poller([&writer] {
        // 10000 of 100000 bytes is 10 percent, so this loop ends at about the point where the body
        // hook is waiting. The count reaches 2 once the writer has added the seek index stream to
        // the one test stream.
        while (writer.currentStreamProgress() < 10 || writer.streamCount() < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(writer.currentStreamIndex(), 0);
        writer.cancel();
    });
    EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Cancelled);
    // The poller uses the writer, so it has to end before the writer is destroyed. Destroying a
    // thread that was not joined would also terminate the process.
    poller.join();
    EXPECT_TRUE(stream->cancelled());
    EXPECT_FALSE(fileExists(path));
}

// A memory output that stops the writer at a chosen call until the test lets it go on, so a
// cancel can be placed exactly between two steps of the writer.
class GateOutputStream : public ForwardingOutputStream {
public:
    using ForwardingOutputStream::ForwardingOutputStream;

    // Holds the n-th tell() (1-based) once it is called.
    void holdTell(int n) { heldTell_ = n; }
    // Holds the first write after the writer went back to the start of the file for the header.
    void holdHeaderWrite() { holdHeader_ = true; }
    // From the test thread: waits until the writer is held, then runs `whileHeld` and lets it go.
    void whenHeld(const std::function<void()>& whileHeld) {
        // The predicate covers a writer that was already held before this thread began to wait.
        // whileHeld runs with mutex_ locked, so it must not call anything on this stream that
        // leads to hold(), or it would block on its own lock.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
        whileHeld();
        // Stays true from now on, so a later hold() would pass straight through: one gate object
        // stops the writer once.
        released_ = true;
        changed_.notify_all();
    }

    int64_t tell() const override {
        // The counter is raised before the comparison, so the first call is number 1, and the
        // default of -1 in heldTell_ matches no call.
        if (++tells_ == heldTell_) hold();
        return ForwardingOutputStream::tell();
    }
    void seek(int64_t offset) override {
        // Set by a seek to 0 and not at construction, so the header reservation at the start of
        // the job passes and only the later rewrite can be held.
        atStart_ = offset == 0;
        ForwardingOutputStream::seek(offset);
    }
    void write(const uint8_t* buffer, int64_t length) override {
        if (holdHeader_ && atStart_) {
            // Cleared before waiting, so the gate stops for one header write even if the header is
            // written in several pieces.
            holdHeader_ = false;
            hold();
        }
        atStart_ = false;
        ForwardingOutputStream::write(buffer, length);
    }

private:
    // Runs on the writer's thread. It is const because tell() is, which is why the counter, the
    // mutex, the condition variable and held_ are mutable.
    void hold() const {
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    // The counter and the header flags are touched by the job's thread alone and need no lock.
    // held_ and released_ pass between the two threads and are read and written under mutex_.
    mutable int tells_ = 0;
    int heldTell_ = -1;
    bool holdHeader_ = false;
    bool atStart_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool held_ = false;
    bool released_ = false;
};

// Wherever a cancel lands, it reaches the stream that runs or is about to run, and no later
// stream starts: the job ends at once and leaves nothing.
TEST(ContainerWriter, CancelIsNeverLost) {
    struct Case {
        const char* name;
        std::function<void(GateOutputStream&)> hold;
        bool secondBodyStops;
    };
    // tell() comes at each body's start and end: the third is the second body's start, after
    // the writer has checked for a cancel and before the stream is told it runs.
    const std::vector<Case> cases = {
        {"between the check and the start of the next stream",
         [](GateOutputStream& gate) { gate.holdTell(3); }, true},
        {"during the header write", [](GateOutputStream& gate) { gate.holdHeaderWrite(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the writer, so it outlives the gate stream that forwards to it and can
        // still be examined after the job.
        MemoryOutputStream memory;
        std::atomic<GateOutputStream*> gate{nullptr};
        ContainerWriter writer("unused.acf");
        writer.setOutputFactory([&](const std::string&) {
            auto stream = std::make_unique<GateOutputStream>(memory);
            // The hold is set before the pointer is published in the next step, so the test thread
            // cannot meet a gate that has no stopping point yet.
            c.hold(*stream);
            gate.store(stream.get());
            return stream;
        });
        TestContentStream* first = addTestStream(writer, "LoFi", 390000, oggLikeBody(30000));
        TestContentStream* second = addTestStream(writer, "HiFi", 560000, oggLikeBody(30000));
        ContainerWriter::Result result = ContainerWriter::Result::Finished;
        // writeFile() needs its own thread, because the gate blocks it until this thread has
        // cancelled. The result is read after join(), which makes the plain variable visible here
        // without a lock.
        std::thread job([&] { result = writer.writeFile(); });
        while (!gate.load()) std::this_thread::yield();
        gate.load()->whenHeld([&] { writer.cancel(); });
        job.join();
        EXPECT_EQ(result, ContainerWriter::Result::Cancelled);
        EXPECT_FALSE(memory.committed()) << "a cancelled job must leave no file";
        // Both stopping points come after the first body: the third tell() follows its start and
        // its end, and the header rewrite follows all bodies.
        EXPECT_EQ(first->progress(), 100);
        if (c.secondBodyStops) {
            // Two outcomes are right here: the second stream was not started at all, or it was
            // started and then told to stop. By the header write its body is already complete, so
            // that case is left out.
            EXPECT_TRUE(!second->bodyWritten() || second->cancelled());
            EXPECT_LT(second->progress(), 100) << "the second profile ran to its end";
        }
    }
}

TEST(ContainerWriter, CancelWhileAStreamPreparesReachesItAndEveryLaterOne) {
    TempDir dir;
    const std::string path = dir.file("preparing.acf");
    ContainerWriter writer(path);
    TestContentStream* first = addTestStream(writer, "LoFi", 390000, oggLikeBody(100));
    TestContentStream* second = addTestStream(writer, "HiFi", 560000, oggLikeBody(100));
    // A real stream opens its source here, which may take long: the cancel must reach it.
    first->setPrepareHook([&] { writer.cancel(); });
    // The hook calls cancel() from inside writeFile(), on the same thread, so cancel() must not
    // wait for a lock that writeFile() holds while it prepares a stream.
    EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Cancelled);
    EXPECT_TRUE(first->cancelled());
    // The second stream is told of the cancel although its turn to prepare does not come.
    EXPECT_TRUE(second->cancelled());
    EXPECT_FALSE(second->prepared());
    EXPECT_FALSE(first->bodyWritten());
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

TEST(ContainerWriter, CancelBeforeTheJobPreparesNothing) {
    TempDir dir;
    const std::string path = dir.file("early.acf");
    ContainerWriter writer(path);
    TestContentStream* stream = addTestStream(writer, "LoFi", 390000, oggLikeBody(100));
    writer.cancel();
    // The request made before the job has to survive the start of writeFile(); clearing it on
    // entry would let the job run.
    EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Cancelled);
    EXPECT_FALSE(stream->prepared());
    EXPECT_FALSE(fileExists(path));
}

// Sets no output factory, so the round trip goes through the writer's default output, the commit
// to a real path and the reader opening that path.
TEST(ContainerWriter, FinishedFileOnDiskReadsBack) {
    TempDir dir;
    const std::string path = dir.file("ok.acf");
    ContainerWriter writer(path);
    TestContentStream* stream = addTestStream(writer, "LoFi", 390000, oggLikeBody(3000));
    ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished) << writer.lastError();
    ContainerReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error();
    EXPECT_EQ(bodyOf(reader, 0), stream->body());
}

// Each limit stops the disk at a different step: the reservation, an AV body, a seek index
// body, the final header and the padding.
TEST(ContainerWriter, FailingOutputLeavesNoFileAndReportsTheReason) {
    // A trial run in memory with the same streams as below. It measures the header and the bodies,
    // so the limits stay in the right step when the properties change length.
    ContainerWriter probe("unused.acf");
    MemoryTarget probeTarget;
    probeTarget.attachTo(probe);
    addTestStream(probe, "LoFi", 390000, oggLikeBody(30000));
    addTestStream(probe, "HiFi", 560000, oggLikeBody(30000));
    ASSERT_EQ(probe.writeFile(), ContainerWriter::Result::Finished);
    ContainerReader layout = readBack(probeTarget);
    const int64_t header = layout.headerLength();
    // The end of the last stream is a file offset, so subtracting the header leaves the total of
    // the AV and seek index bodies.
    const int64_t bodies = layout.streams().back().end - header;

    // The limits count bytes written, so the header appears twice. The bodies are two of 30000 and
    // two indexes of 24: header + 60000 + 30 lands in the second index, header + bodies + 1 in the
    // rewrite of the header, and 2 * header + bodies + 100 in the padding.
    const std::vector<std::pair<const char*, int64_t>> limits = {
        {"reservation", 10},
        {"first AV body", header + 5000},
        {"second AV body", header + 30000 + 10},
        {"seek index body", header + 60000 + 30},
        {"final header", header + bodies + 1},
        {"padding", 2 * header + bodies + 100},
    };
    for (const auto& [step, limit] : limits) {
        SCOPED_TRACE(step);
        TempDir dir;
        const std::string path = dir.file("full.acf");
        ContainerWriter writer(path);
        // The init capture makes a plain copy, because C++17 does not allow a lambda to capture a
        // structured binding directly.
        writer.setOutputFactory([limit = limit](const std::string& p) {
            return std::make_unique<FailingFileOutputStream>(p, limit);
        });
        addTestStream(writer, "LoFi", 390000, oggLikeBody(30000));
        TestContentStream* second = addTestStream(writer, "HiFi", 560000, oggLikeBody(30000));
        EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Failed);
        EXPECT_EQ(writer.lastError(), "cannot write " + path + ": No space left on device");
        EXPECT_FALSE(fileExists(path));
        // True for the reservation and the first AV body. At the other limits the output still
        // works when the first body ends, so the second stream does start.
        if (limit < header + 30000) {
            EXPECT_FALSE(second->bodyWritten()) << "no stream starts after the output failed";
        }
    }
}

// A stream whose announced property size differs from what it serializes.
class MiscountingStream : public TestContentStream {
public:
    MiscountingStream(int64_t error)
        : TestContentStream("LoFi", 390000, oggLikeBody(100)), error_(error) {}
    // Only the announced size is changed; serializing still produces the real bytes, so the two
    // disagree by exactly error_.
    int64_t serializedSize() const override { return TestContentStream::serializedSize() + error_; }

private:
    int64_t error_;
};

// The header is written through a bounded cursor: a size that disagrees with the bytes fails the
// job before any body is encoded, and never writes outside the header.
TEST(ContainerWriter, HeaderSizeMismatchFailsTheJobWithoutOverrun) {
    struct Case {
        int64_t error;
        std::string reason;  // start of the message
    };
    // With -10 the header is reserved too short and the real bytes do not fit; with 10 they end
    // before the reserved length. Both directions have to fail, with a different message.
    for (const Case& c : {Case{-10, "internal error: the header came out at more than "},
                          Case{10, "internal error: the header came out at "}}) {
        SCOPED_TRACE(c.error);
        ContainerWriter writer("unused.acf");
        MemoryTarget target;
        target.attachTo(writer);
        auto stream = std::make_unique<MiscountingStream>(c.error);
        MiscountingStream* view = stream.get();
        writer.addStream(std::move(stream));
        EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Failed);
        // rfind with position 0 tests whether the message starts with the reason; the rest of it
        // contains numbers that depend on the header.
        EXPECT_EQ(writer.lastError().rfind(c.reason, 0), 0u) << writer.lastError();
        EXPECT_FALSE(view->bodyWritten());
        EXPECT_FALSE(target.stream->committed());
    }
}

TEST(ContainerWriter, OutputThatCannotBeOpenedIsReportedAndNothingRuns) {
    TempDir dir;
    const std::string missing = dir.file("no/such/folder/out.acf");
    ContainerWriter writer(missing);
    TestContentStream* stream = addTestStream(writer, "LoFi", 390000, oggLikeBody(100));
    EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Failed);
    // No factory is set, so the text after the path is the system's own reason for the missing
    // folder.
    EXPECT_EQ(writer.lastError(), "cannot create " + missing + ": No such file or directory");
    EXPECT_FALSE(stream->prepared());
}

TEST(ContainerWriter, ExistingFileIsKeptWhenTheOutputCannotBeOpened) {
    TempDir dir;
    const std::string path = dir.file("precious.acf");
    writeFile(path, "someone else's file");
    ContainerWriter writer(path);
    writer.setOutputFactory([](const std::string& p) {
        // Simulates the refusal, since real permission bits would not stop a test run as root. The
        // limit of -1 is not consulted, because an open error leaves the stream without a file.
        return std::make_unique<FailingFileOutputStream>(
            p, -1, "cannot create " + p + ": Permission denied");
    });
    addTestStream(writer, "LoFi", 390000, oggLikeBody(100));
    EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Failed);
    EXPECT_EQ(writer.lastError(), "cannot create " + path + ": Permission denied");
    EXPECT_EQ(readFile(path), "someone else's file");
}

TEST(ContainerWriter, FailingContentStreamFailsTheJobWithItsReason) {
    struct Case {
        const char* name;
        bool duringBody;
    };
    for (const Case& c : {Case{"after prepareMetadata", false}, Case{"during writeBody", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("broken.acf");
        ContainerWriter writer(path);
        TestContentStream* first = addTestStream(writer, "LoFi", 390000, oggLikeBody(50000));
        TestContentStream* second = addTestStream(writer, "HiFi", 560000, oggLikeBody(1000));
        if (c.duringBody) {
            first->setBodyHook(20000, [first] { first->setFailureReason("cannot decode source"); });
        } else {
            first->failAfterPrepare("cannot decode source");
        }
        EXPECT_EQ(writer.writeFile(), ContainerWriter::Result::Failed);
        EXPECT_EQ(writer.lastError(), "cannot decode source");
        EXPECT_FALSE(second->bodyWritten());
        // All streams are prepared before the first body starts, so a failure during a body finds
        // the second one prepared. A failure while the first prepares must stop the writer before
        // it reaches the second.
        EXPECT_EQ(second->prepared(), c.duringBody) << "no stream is prepared after a failure";
        EXPECT_FALSE(fileExists(path));
    }
}

// Counts every byte but keeps only the start of the file, so bodies beyond 4 GiB cost nothing.
class PrefixOutputStream : public OutputStream {
public:
    explicit PrefixOutputStream(std::vector<uint8_t>& prefix) : prefix_(prefix) {}
    void mark() override { mark_ = written_; }
    int64_t bytesSinceMark() const override { return written_ - mark_; }
    int64_t tell() const override { return written_; }
    void write(const uint8_t* buffer, int64_t length) override {
        // The loop stops at the end of the prefix, so a write beyond it copies nothing and only
        // moves the counters.
        for (int64_t i = 0; i < length && position_ + i < static_cast<int64_t>(prefix_.size());
             ++i) {
            prefix_[static_cast<std::size_t>(position_ + i)] = buffer[i];
        }
        // position_ is where the next byte goes and follows seeks, while written_ only grows.
        // After the header is rewritten the two differ, and tell() reports written_.
        position_ += length;
        end_ = std::max(end_, position_);
        written_ += length;
    }
    void close() override {}
    bool canSeek() const override { return true; }
    void seek(int64_t offset) override {
        // An offset of -1 means the end of the file, which is why end_ keeps the furthest position
        // reached. The writer needs it to get back behind the bodies once the header is written.
        position_ = offset == -1 ? end_ : offset;
        mark_ = 0;
    }
    void setCipher(int32_t, const uint8_t*, int32_t) override {}
    bool failed() const override { return false; }
    std::string lastError() const override { return {}; }

private:
    std::vector<uint8_t>& prefix_;
    int64_t written_ = 0;
    int64_t mark_ = 0;
    int64_t position_ = 0;
    int64_t end_ = 0;
};

class HugeStream : public ContentStream {
public:
    explicit HugeStream(int64_t length) : length_(length) {}
    void attach(Container&) override {}
    void setContentId(int32_t) override {}
    void prepareMetadata() override { setProperty("content-name", "Huge"); }
    void writeBody(OutputStream& out) override {
        const std::vector<uint8_t> chunk(1 << 20, 0x5A);
        // The last block is cut to what remains: 5 GiB + 3 bytes is 5120 full blocks of 1 MiB and
        // one of 3 bytes. One block is reused throughout, so memory use stays at 1 MiB.
        for (int64_t done = 0; done < length_; done += static_cast<int64_t>(chunk.size())) {
            out.write(chunk.data(),
                      std::min<int64_t>(static_cast<int64_t>(chunk.size()), length_ - done));
        }
    }
    int32_t progress() const override { return 0; }
    void cancel() override {}
    // The same value for both streams of the test, so they tie and the one added first stays
    // first.
    int64_t requiredBitrate() const override { return 390000; }

private:
    int64_t length_;
};

TEST(ContainerWriter, OffsetsBeyondFourGibibytesAreStoredInFull) {
    std::vector<uint8_t> prefix(4096, 0);
    ContainerWriter writer("unused.acf");
    writer.setOutputFactory(
        [&prefix](const std::string&) { return std::make_unique<PrefixOutputStream>(prefix); });
    // Beyond 2^32, so an offset stored or computed in 32 bits would come out wrong; the extra 3
    // bytes keep it off a round number.
    const int64_t first = (int64_t{5} << 30) + 3;
    writer.addStream(std::make_unique<HugeStream>(first));
    writer.addStream(std::make_unique<HugeStream>(7));
    ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished);

    // The header length follows the 6-byte tag and two 4-byte numbers, hence offset 14.
    int64_t position = 14;
    const int64_t headerLength = getInt64(prefix.data(), position);
    // The prefix holds 4096 bytes. A longer header would make the unscrambling below run past the
    // buffer, so the test stops here instead.
    ASSERT_LT(headerLength, 4096);
    // The 40 key bytes lie at offsets 24 to 63, outside the range changed in place, so they stay
    // intact while in use.
    HeaderScrambler(prefix.data() + 24).unscramble(prefix.data() + 64, headerLength - 64);
    position = 64;
    PropertySet properties;
    properties.deserialize(prefix.data(), position);
    // Just the two streams themselves: HugeStream provides no seek index, so the writer adds none,
    // unlike in the tests above.
    ASSERT_EQ(getInt32(prefix.data(), position), 2);
    // Start and end of the first stream. Initializers in braces are evaluated from left to right,
    // so the two reads, which both advance position, happen in this order.
    const int64_t offsets[] = {getInt64(prefix.data(), position),
                               getInt64(prefix.data(), position)};
    EXPECT_EQ(offsets[0], headerLength);
    EXPECT_EQ(offsets[1], headerLength + first);
    PropertySet skipped;
    // A stream's properties follow its two offsets, so they have to be read past to reach the
    // offsets of the second stream.
    skipped.deserialize(prefix.data(), position);
    EXPECT_EQ(getInt64(prefix.data(), position), headerLength + first);
    EXPECT_EQ(getInt64(prefix.data(), position), headerLength + first + 7);
}

}  // namespace
