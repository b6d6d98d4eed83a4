// ardentcast-batch over small generated clips: good items become complete files, bad ones are
// journaled with their reasons, a second run redoes nothing, --index and the schedulers' array
// variables pick one item, a bad manifest runs nothing, --dry-run writes nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/BatchTestSupport.h"
#include "tests/support/OldOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

struct BatchResult {
    int status;
    std::string out;
    std::string err;
};

BatchResult batch(const BatchFolder& folder, const std::string& arguments,
                  const std::string& environment = "") {
    BatchResult result;
    const std::string errors = folder.dir().file("stderr.txt");
    result.status = runCommand(environment + " " + shellQuoted(builtProgram("ardentcast-batch")) +
                                   " " + arguments + " 2>" + shellQuoted(errors) + " </dev/null",
                               &result.out);
    result.err = readFile(errors);
    return result;
}

std::map<int, nlohmann::json> byIndex(const std::vector<nlohmann::json>& records) {
    std::map<int, nlohmann::json> map;
    for (const auto& record : records) {
        EXPECT_EQ(map.count(record["index"]), 0u) << "recorded twice: " << record.dump();
        map[record["index"]] = record;
    }
    return map;
}

TEST(Batch, GoodItemsBecomeFilesAndBadOnesAreJournaledWithTheirReasons) {
    BatchFolder folder;
    const std::string damaged = folder.dir().file("damaged.avi");
    writeFile(damaged, readFile(tinyClip()).substr(0, 3000));
    // A folder that nobody may write into, root included.
    const std::string unwritable = "/proc/ardentcast-batch-test.acf";
    writeFile(folder.out("old.acf"), kOldOutput);
    folder.manifest({
        manifestLine(tinyClip(), "out/a.acf", "profiles=Modem"),
        manifestLine(damaged, "out/damaged.acf"),
        manifestLine(tinyClip(), "out/b.acf", "profiles=Modem,LoFi\tend=1"),
        manifestLine(tinyClip(), unwritable, "profiles=Modem"),
        // A refused range fails the item with the encoder's message, and the file the user had
        // stays as it was.
        manifestLine(tinyClip(), "out/old.acf", "start=5\tend=2"),
        manifestLine(tinyClip(), "out/c.acf"),
    });
    const BatchResult run =
        batch(folder, "--jobs 2 --quiet --log " + shellQuoted(folder.journalPath()) + " " +
                          shellQuoted(folder.manifestPath()));
    EXPECT_EQ(run.status, 1) << run.err;

    for (const char* name : {"a.acf", "b.acf", "c.acf"}) expectCompleteAcf(folder.out(name));
    expectOldOutput(folder.out("old.acf"));
    EXPECT_EQ(folderEntries(folder.outFolder()),
              (std::vector<std::string>{"a.acf", "b.acf", "c.acf", "old.acf"}));

    auto records = byIndex(folder.journal());
    ASSERT_EQ(records.size(), 6u) << run.err;
    for (const int good : {0, 2, 5}) {
        EXPECT_EQ(records[good]["status"], "finished") << records[good].dump();
        EXPECT_EQ(records[good]["exit"], 0);
        EXPECT_GT(records[good]["bytes"].get<int64_t>(), 0);
    }
    const std::map<int, std::string> reasons = {
        {1, "Cannot encode " + damaged + ": not a media file"},
        {3, "Unable to open output video file."},
        {4, "Start time or End time incorrect"},
    };
    for (const auto& [index, reason] : reasons) {
        EXPECT_EQ(records[index]["status"], "failed");
        EXPECT_EQ(records[index]["exit"], 2) << "refused, as ardentcast-encode would exit";
        EXPECT_EQ(records[index]["bytes"], 0);
        const std::string said = records[index]["reason"];
        EXPECT_EQ(said.rfind(reason, 0), 0u) << said;
        EXPECT_NE(run.err.find(said), std::string::npos) << "the reason is on standard error too";
    }
    EXPECT_EQ(records[3]["output"], unwritable);
    EXPECT_NE(run.out.find("3 finished, 0 skipped, 3 failed"), std::string::npos) << run.out;
}

// The resume rule: a second run skips what is done, redoes an output that is missing, is not a
// whole file or is older than its source, and --force redoes everything.
TEST(Batch, ASecondRunRedoesOnlyWhatIsNotDone) {
    BatchFolder folder;
    const std::string source = folder.dir().file("source.avi");
    std::filesystem::copy_file(tinyClip(), source);
    std::vector<std::string> lines;
    for (const char* name : {"kept", "missing", "torn", "stale", "foreign"}) {
        lines.push_back(manifestLine(name == std::string("stale") ? source : tinyClip(),
                                     std::string("out/") + name + ".acf", "profiles=Modem"));
    }
    folder.manifest(lines);
    const std::string arguments = "--quiet --log " + shellQuoted(folder.journalPath()) + " " +
                                  shellQuoted(folder.manifestPath());
    ASSERT_EQ(batch(folder, arguments).status, 0);
    const std::string kept = readFile(folder.out("kept.acf"));

    std::filesystem::remove(folder.out("missing.acf"));
    const std::string torn = readFile(folder.out("torn.acf"));
    writeFile(folder.out("torn.acf"), torn.substr(0, torn.size() / 2));
    writeFile(folder.out("foreign.acf"), "not an acf file");
    // The source of "stale" changes after its output was written.
    const auto later =
        std::filesystem::last_write_time(folder.out("stale.acf")) + std::chrono::seconds(2);
    std::filesystem::last_write_time(source, later);
    std::filesystem::remove(folder.journalPath());

    const BatchResult second = batch(folder, arguments);
    ASSERT_EQ(second.status, 0) << second.err;
    auto records = byIndex(folder.journal());
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]["status"], "skipped");
    EXPECT_EQ(records[0]["reason"], "already complete");
    EXPECT_EQ(records[0]["bytes"], kept.size());
    for (const int redone : {1, 2, 3, 4}) EXPECT_EQ(records[redone]["status"], "finished");
    EXPECT_EQ(readFile(folder.out("kept.acf")), kept) << "a done item is not redone";
    for (const char* name : {"missing.acf", "torn.acf", "stale.acf", "foreign.acf"}) {
        expectCompleteAcf(folder.out(name));
    }
    EXPECT_NE(second.out.find("4 finished, 1 skipped, 0 failed"), std::string::npos) << second.out;

    std::filesystem::remove(folder.journalPath());
    ASSERT_EQ(batch(folder, "--force " + arguments).status, 0);
    for (const auto& [index, record] : byIndex(folder.journal())) {
        EXPECT_EQ(record["status"], "finished") << index;
    }
}

struct IndexCase {
    const char* name;
    std::string arguments;
    std::string environment;
    int item;           // the item that runs; -1: none
    const char* error;  // on standard error when refused
};

TEST(Batch, AnIndexRunsThatItemOnly) {
    const IndexCase cases[] = {
        {"--index", "--index 1", "", 1, nullptr},
        {"a Slurm array task", "", "SLURM_ARRAY_TASK_ID=2", 2, nullptr},
        {"a Kubernetes Indexed Job", "", "JOB_COMPLETION_INDEX=0", 0, nullptr},
        {"--index before the variables", "--index 0",
         "SLURM_ARRAY_TASK_ID=2 JOB_COMPLETION_INDEX=1", 0, nullptr},
        {"--index out of range", "--index 3", "", -1,
         "--index 3 is out of range: the manifest has 3 items (0 to 2)"},
        {"a Slurm task out of range", "", "SLURM_ARRAY_TASK_ID=7", -1,
         "SLURM_ARRAY_TASK_ID=7 is out of range"},
        {"a Kubernetes index that is no number", "", "JOB_COMPLETION_INDEX=one", -1,
         "JOB_COMPLETION_INDEX=one is not an item index"},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        BatchFolder folder;
        folder.manifest({manifestLine(tinyClip(), "out/0.acf", "profiles=Modem"),
                         manifestLine(tinyClip(), "out/1.acf", "profiles=Modem"),
                         manifestLine(tinyClip(), "out/2.acf", "profiles=Modem")});
        const BatchResult run =
            batch(folder,
                  "--quiet " + c.arguments + " --log " + shellQuoted(folder.journalPath()) + " " +
                      shellQuoted(folder.manifestPath()),
                  "env -u SLURM_ARRAY_TASK_ID -u JOB_COMPLETION_INDEX " + c.environment);
        if (c.item < 0) {
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
            EXPECT_TRUE(folderEntries(folder.outFolder()).empty());
            EXPECT_TRUE(folder.journal().empty());
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string name = std::to_string(c.item) + ".acf";
        EXPECT_EQ(folderEntries(folder.outFolder()), std::vector<std::string>{name});
        expectCompleteAcf(folder.out(name));
        const auto records = folder.journal();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["index"], c.item);
    }
}

TEST(Batch, ABadManifestRunsNothingAndNamesTheLine) {
    BatchFolder folder;
    folder.manifest({manifestLine(tinyClip(), "out/a.acf"),
                     manifestLine(tinyClip(), "out/b.acf", "profile=HiFi"),
                     manifestLine(folder.dir().file("gone.avi"), "out/c.acf")});
    const BatchResult run = batch(folder, "--log " + shellQuoted(folder.journalPath()) + " " +
                                              shellQuoted(folder.manifestPath()));
    EXPECT_EQ(run.status, 2);
    // The manifest's first line is the test's comment.
    EXPECT_NE(run.err.find(folder.manifestPath() + ":3:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("unknown key \"profile\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(folder.manifestPath() + ":4:1: Input video file not found"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(folderEntries(folder.outFolder()).empty());
    EXPECT_FALSE(fileExists(folder.journalPath())) << "nothing ran, so nothing is journaled";

    for (const char* arguments : {"", "--jobs 0 m.tsv", "--jobs", "--frobnicate m.tsv",
                                  "a.tsv b.tsv", "--quiet --verbose m.tsv"}) {
        EXPECT_EQ(batch(folder, arguments).status, 2) << arguments;
    }
    EXPECT_EQ(batch(folder, shellQuoted(folder.dir().file("none.tsv"))).status, 2);
}

TEST(Batch, ADryRunShowsEachItemWithItsProjectedSizeAndWritesNothing) {
    BatchFolder folder;
    const std::string damaged = folder.dir().file("damaged.avi");
    writeFile(damaged, "no video here");
    folder.manifest({manifestLine(tinyClip(), "out/a.acf", "profiles=Modem"),
                     manifestLine(damaged, "out/b.acf"),
                     manifestLine(tinyClip(), "out/done.acf", "profiles=Modem")});
    ASSERT_EQ(batch(folder, "--quiet --index 2 " + shellQuoted(folder.manifestPath())).status, 0);

    const BatchResult run = batch(folder, "--dry-run --log " + shellQuoted(folder.journalPath()) +
                                              " " + shellQuoted(folder.manifestPath()));
    EXPECT_EQ(run.status, 0) << run.err;
    // The projection of ardentcast-encode --info --json, for the same source and profiles.
    std::string info;
    ASSERT_EQ(runCommand(shellQuoted(builtProgram("ardentcast-encode")) +
                             " --info --json --profiles Modem " + shellQuoted(tinyClip()) +
                             " 2>/dev/null",
                         &info),
              0);
    const auto projected = nlohmann::json::parse(info)["projection"]["fileBytes"].get<int64_t>();
    EXPECT_NE(run.out.find("item 0: encode " + tinyClip() + " -> " + folder.out("a.acf") +
                           " (Modem), projected " + std::to_string(projected) + " bytes"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("item 1: refuse " + damaged + ": not a media file"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("item 2: skip " + folder.out("done.acf") + " (already complete)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(folderEntries(folder.outFolder()), std::vector<std::string>{"done.acf"});
    EXPECT_FALSE(fileExists(folder.journalPath()));
}

}  // namespace
