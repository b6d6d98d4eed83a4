/*
 * Exercises the stream against real files in temporary folders and compares the resulting bytes,
 * counters and error texts. Plain byte vectors go in through write, commit moves the result to its
 * destination, and the file is then read back whole. Content is therefore checked only after a
 * commit, since closing or destroying an uncommitted stream leaves nothing at the path. The
 * enciphering tests share one key and one helper, while the failure tests provoke real system
 * errors and match the recorded reason word for word.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "container/CryptedFileOutputStream.h"
#include "tests/support/DiagnosticsCapture.h"
#include "tests/support/TempDir.h"

namespace {

// All eight bytes differ, so a wrong key index or direction shows up in the output.
const std::vector<uint8_t> kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};

// Values wrap from 255 to 0 once they pass the range of a byte; counting(3, 0x30) gives 0x30,
// 0x31, 0x32.
std::vector<uint8_t> counting(std::size_t n, uint8_t first = 0) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    // Converting each char to uint8_t keeps its bit pattern, so bytes of 0x80 and above survive
    // even where char is signed.
    const std::string text = readFile(path);
    return {text.begin(), text.end()};
}

// Writes `data` through a fresh stream with the key on, split into the given pieces.
std::vector<uint8_t> encipherInPieces(const std::string& path, const std::vector<uint8_t>& data,
                                      const std::vector<std::size_t>& pieces) {
    CryptedFileOutputStream out(path);
    out.setCipher(1, kKey.data(), 8);
    std::size_t done = 0;
    // The pieces must not add up to more than data.size(), because the pointer advances without a
    // bounds check.
    for (const std::size_t n : pieces) {
        out.write(data.data() + done, static_cast<int64_t>(n));
        done += n;
    }
    // Must come before the read below: without a commit there would be no file at the path.
    out.commit();
    out.close();
    return fileBytes(path);
}

TEST(CryptedFileOutputStream, KeyRunsFromItsLastByteAndCarriesAcrossWrites) {
    TempDir dir;
    const std::vector<uint8_t> data = counting(20, 0x30);
    const std::vector<uint8_t> whole = encipherInPieces(dir.file("a"), data, {20});
    ASSERT_EQ(whole.size(), 20u);
    for (std::size_t j = 0; j < 20; ++j) {
        // Byte 0 is 0x30 ^ 0x87 = 0xB7; byte 8 uses 0x87 again, giving 0x38 ^ 0x87 = 0xBF.
        EXPECT_EQ(whole[j], data[j] ^ kKey[7 - j % 8]) << "byte " << j;
    }
    // The splits fall at bytes 3 and 12, neither a multiple of 8, so restarting the key at each
    // write would change the result.
    EXPECT_EQ(encipherInPieces(dir.file("b"), data, {3, 9, 8}), whole);
    // The 17-byte piece starts at key step 2 and passes the end of the key twice, at bytes 8 and
    // 16.
    EXPECT_EQ(encipherInPieces(dir.file("c"), data, {1, 1, 17, 1}), whole);
}

TEST(CryptedFileOutputStream, ZerosRevealTheReversedKey) {
    TempDir dir;
    const std::vector<uint8_t> zeros(8, 0);
    // XOR with zero leaves the key byte itself, so the file reads 0x87, 0x76 and so on down to
    // 0x10.
    EXPECT_EQ(encipherInPieces(dir.file("z"), zeros, {8}),
              std::vector<uint8_t>(kKey.rbegin(), kKey.rend()));
}

TEST(CryptedFileOutputStream, CipherSwitchingAndCallerBufferUntouched) {
    TempDir dir;
    const std::string path = dir.file("s");
    CryptedFileOutputStream out(path);
    const std::vector<uint8_t> data = counting(10, 1);
    std::vector<uint8_t> buffer = data;

    out.setCipher(1, kKey.data(), 8);
    out.write(buffer.data(), 5);
    EXPECT_EQ(buffer, data) << "enciphering must not change the caller's bytes";
    out.setCipher(0);
    out.write(buffer.data(), 4);
    out.setCipher(2, kKey.data(), 8);  // any mode but 1 is plain
    out.write(buffer.data(), 2);
    out.setCipher(1, kKey.data(), 8);  // starts again at the key's last byte
    out.write(buffer.data(), 3);
    out.commit();
    out.close();

    // The runs are 5 enciphered, 4 plain, 2 plain and 3 enciphered bytes. Each restarts at value 1
    // because every write passes the start of the buffer.
    const std::vector<uint8_t> expected = {static_cast<uint8_t>(1 ^ kKey[7]),
                                           static_cast<uint8_t>(2 ^ kKey[6]),
                                           static_cast<uint8_t>(3 ^ kKey[5]),
                                           static_cast<uint8_t>(4 ^ kKey[4]),
                                           static_cast<uint8_t>(5 ^ kKey[3]),
                                           1,
                                           2,
                                           3,
                                           4,
                                           1,
                                           2,
                                           static_cast<uint8_t>(1 ^ kKey[7]),
                                           static_cast<uint8_t>(2 ^ kKey[6]),
                                           static_cast<uint8_t>(3 ^ kKey[5])};
    EXPECT_EQ(fileBytes(path), expected);
    EXPECT_EQ(buffer, data);
}

TEST(CryptedFileOutputStream, SeekRewritesWithoutChangingCountsOrKeyPosition) {
    TempDir dir;
    const std::string path = dir.file("seek");
    CryptedFileOutputStream out(path);
    const std::vector<uint8_t> data = counting(100);
    out.write(data.data(), 100);
    out.mark();
    EXPECT_EQ(out.bytesSinceMark(), 0);

    const std::vector<uint8_t> patch(10, 0xAA);
    out.seek(0);
    // Both are 100 here: the mark moved from 100 back to 0, while the running total ignored the
    // seek.
    EXPECT_EQ(out.bytesSinceMark(), out.tell()) << "seek resets the mark to 0";
    out.write(patch.data(), 10);
    out.seek(-1);
    const std::vector<uint8_t> tail = {0xBB, 0xCC};
    out.write(tail.data(), 2);
    // The total counts bytes written, 100 + 10 + 2, not the file position or size; the 10 patched
    // bytes count twice.
    EXPECT_EQ(out.tell(), 112);
    out.commit();
    out.close();

    const std::vector<uint8_t> bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 102u) << "seek(-1) continues at the end of the file";
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), patch);
    // The first byte after the patch keeps its old value, so seeking back neither truncates nor
    // shifts the rest.
    EXPECT_EQ(bytes[10], 10);
    EXPECT_EQ(bytes[100], 0xBB);
    EXPECT_FALSE(out.failed());
}

TEST(CryptedFileOutputStream, MisuseAfterCloseReportsOneWarningEach) {
    TempDir dir;
    CryptedFileOutputStream out(dir.file("closed"));
    const uint8_t byte = 1;
    out.close();
    // Capture begins after the first, valid close, so the text holds only what the three misuses
    // report.
    DiagnosticsCapture diagnostics;
    out.write(&byte, 1);
    out.seek(0);
    out.close();
    EXPECT_EQ(diagnostics.text(),
              "WARNING : write after close in CryptedFileOutputStream.\n"
              "WARNING : seek after close in CryptedFileOutputStream.\n"
              "WARNING : stream already closed in CryptedFileOutputStream.\n");
    // A write refused after close does not advance the total.
    EXPECT_EQ(out.tell(), 0);
    EXPECT_FALSE(fileExists(dir.file("closed")));
}

TEST(CryptedFileOutputStream, CreationFailureIsRecordedWithTheReason) {
    TempDir dir;
    // The folder "missing" is never made, which is what produces the "No such file or directory"
    // reason.
    const std::string path = dir.file("missing/out.acf");
    CryptedFileOutputStream out(path);
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.lastError(), "cannot create " + path + ": No such file or directory");
    const uint8_t byte = 1;
    out.write(&byte, 1);  // harmless on a stream that never opened
    out.close();
    EXPECT_FALSE(fileExists(path));
}

TEST(CryptedFileOutputStream, OnlyACommitPutsTheFileInPlace) {
    using Staging = CryptedFileOutputStream::Staging;
    // Both staging modes must give the same visible results.
    for (const Staging staging : {Staging::Unnamed, Staging::Named}) {
        SCOPED_TRACE(staging == Staging::Named ? "hidden name" : "unnamed file");
        TempDir dir;
        const std::string path = dir.file("out.acf");
        const uint8_t bytes[] = {1, 2, 3};
        {
            CryptedFileOutputStream dropped(path, staging);
            dropped.write(bytes, 3);
            // Written data stays out of sight at the destination until the commit.
            EXPECT_FALSE(fileExists(path));
        }
        EXPECT_TRUE(folderEntries(dir.path()).empty()) << "a stream destroyed unclosed";

        // A destination that cannot be replaced fails the commit and leaves no stray file.
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        CryptedFileOutputStream blocked(path, staging);
        blocked.write(bytes, 3);
        blocked.commit();
        EXPECT_EQ(blocked.lastError(), "cannot replace " + path + ": Is a directory");
        EXPECT_FALSE(blocked.committed());
        blocked.close();
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"out.acf"});
        // Clears the path so that the next commit can succeed; rmdir would also fail if the folder
        // were not empty.
        ASSERT_EQ(::rmdir(path.c_str()), 0);

        CryptedFileOutputStream kept(path, staging);
        kept.write(bytes, 3);
        kept.commit();
        EXPECT_TRUE(kept.committed()) << kept.lastError();
        // Read before close, which shows that the commit alone makes the content complete and
        // visible.
        EXPECT_EQ(fileBytes(path), std::vector<uint8_t>(bytes, bytes + 3));
        kept.close();
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"out.acf"});
    }
}

TEST(CryptedFileOutputStream, SeekFailureIsRecordedAndTheFirstReasonKept) {
    TempDir dir;
    const std::string path = dir.file("badseek");
    CryptedFileOutputStream out(path);
    // Only -1 means the end of the file; another negative offset is rejected as an invalid
    // argument.
    out.seek(-7);
    ASSERT_TRUE(out.failed());
    EXPECT_EQ(out.lastError(), "cannot seek in " + path + ": Invalid argument");
    out.seek(-9);
    EXPECT_EQ(out.lastError(), "cannot seek in " + path + ": Invalid argument");
}

// A file size limit makes the kernel refuse writes (EFBIG) like a full disk would; it is set
// in a child process so the test program itself keeps writing normally.
void writePastAFileSizeLimit(const std::string& path) {
    // The default action of SIGXFSZ ends the process; ignoring it lets the write return an error
    // instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CryptedFileOutputStream out(path);
    const std::vector<uint8_t> data(3000, 7);
    // 3000 bytes fit under the 4096 limit, whereas the second write would take the file to 6000.
    out.write(data.data(), 3000);
    const bool firstOk = !out.failed();
    out.write(data.data(), 3000);
    out.write(data.data(), 3000);
    const bool reported = out.lastError() == "cannot write " + path + ": File too large";
    // The death test matches its pattern against the child's stderr, so the reason has to be
    // printed there.
    std::fprintf(stderr, "%s\n", out.lastError().c_str());
    // The total reaches 9000 because failed writes still count, unlike writes after close. Exit
    // code 0 carries all three checks back to the parent.
    std::exit(firstOk && reported && out.tell() == 9000 ? 0 : 1);
}

TEST(CryptedFileOutputStreamDeathTest, WriteFailureIsRecordedWithTheReason) {
    TempDir dir;
    const std::string path = dir.file("limited");
    EXPECT_EXIT(writePastAFileSizeLimit(path), testing::ExitedWithCode(0), "cannot write");
}

}  // namespace
