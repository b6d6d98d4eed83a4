// ardentcast-batch over small generated clips: good items become complete files, bad ones are
// journaled with their reasons, a second run redoes nothing, --index and the schedulers' array
// variables pick one item, a bad manifest runs nothing, --dry-run writes nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "container/ContainerReader.h"
#include "job/EncodingProfile.h"
#include "tests/cli/BatchTestSupport.h"
#include "tests/support/OldOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

// What one run of the program leaves behind. The status is compared with the program's exit codes:
// in these tests 0 means that no item failed or was refused, 2 that the run itself was wrong or
// broke off, and 3 that an input was refused.
struct BatchResult {
    int status;
    std::string out;
    std::string err;
};

// The arguments and the environment are pasted into a shell command as they are, so callers quote
// the paths themselves. The environment part stands directly before the program: it can be an
// assignment such as SLURM_ARRAY_TASK_ID=2, an env command with its own options, or a shell
// command that ends in a semicolon, such as "umask 027;".
BatchResult batch(const BatchFolder& folder, const std::string& arguments,
                  const std::string& environment = "") {
    BatchResult result;
    // The file lies beside the output folder and not in it, so the checks that list the output
    // folder's entries do not meet it. The shell's redirection empties it at each run, so the text
    // read back belongs to the latest run alone.
    const std::string errors = folder.dir().file("stderr.txt");
    // Standard output comes back through the pointer, and standard error takes the way through the
    // file, so a test can tell which of the two a message went to. With /dev/null as input the
    // program cannot wait for a terminal.
    result.status = runCommand(environment + " " + shellQuoted(builtProgram("ardentcast-batch")) +
                                   " " + arguments + " 2>" + shellQuoted(errors) + " </dev/null",
                               &result.out);
    result.err = readFile(errors);
    return result;
}

// The journal's item lines by index.
std::map<int, nlohmann::json> byIndex(const std::vector<nlohmann::json>& records) {
    // Workers may end their items in any order, so tests look records up by item index and not by
    // position in the journal.
    std::map<int, nlohmann::json> map;
    for (const auto& record : records) {
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        // A repeated index fails the test and the later record then replaces the earlier one, so a
        // test that runs the batch twice has to remove the journal in between or read it without
        // this function.
        EXPECT_EQ(map.count(record["index"]), 0u) << "recorded twice: " << record.dump();
        map[record["index"]] = record;
    }
    return map;
}

TEST(Batch, GoodItemsBecomeFilesAndBadOnesAreJournaledWithTheirReasons) {
    BatchFolder folder;
    const std::string damaged = folder.dir().file("damaged.avi");
    // The first 3000 bytes of a real clip: the source exists and can be read, so the refusal has
    // to come from its content and not from a missing file.
    writeFile(damaged, readFile(tinyClip()).substr(0, 3000));
    // A folder that nobody may write into, root included.
    const std::string unwritable = "/proc/ardentcast-batch-test.acf";
    // Known content is put where item 4 would write, so that a refused item can be shown to leave
    // it alone.
    writeFile(folder.out("old.acf"), kOldOutput);
    // Items are numbered from 0 in the order of these lines, and the indexes 0 to 5 are what the
    // journal is checked against below. Relative outputs such as out/a.acf count from the
    // manifest's folder. Options after the output are separated by tabs.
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
    EXPECT_EQ(run.status, 3) << "only refused inputs failed: " << run.err;

    for (const char* name : {"a.acf", "b.acf", "c.acf"}) expectCompleteAcf(folder.out(name));
    expectOldOutput(folder.out("old.acf"));
    // The comparison is with the whole list, so an output left behind for the damaged source would
    // show up here.
    EXPECT_EQ(folderEntries(folder.outFolder()),
              (std::vector<std::string>{"a.acf", "b.acf", "c.acf", "old.acf"}));

    auto records = byIndex(folder.journal());
    // An ASSERT, because the lookups below use operator[] on a map, which would quietly add an
    // empty record for an index that is absent. With six distinct indexes, 0, 2 and 5 are checked
    // as good and 1, 3 and 4 as refused.
    ASSERT_EQ(records.size(), 6u) << run.err;
    for (const int good : {0, 2, 5}) {
        EXPECT_EQ(records[good]["status"], "finished") << records[good].dump();
        EXPECT_EQ(records[good]["exit"], 0);
        EXPECT_GT(records[good]["bytes"].get<int64_t>(), 0);
    }
    // These are the beginnings of the expected reasons. The program may add detail after them.
    const std::map<int, std::string> reasons = {
        {1, "Cannot encode " + damaged + ": not a media file"},
        {3, "Unable to open output video file."},
        {4, "Start time or End time incorrect"},
    };
    for (const auto& [index, reason] : reasons) {
        EXPECT_EQ(records[index]["status"], "refused");
        EXPECT_EQ(records[index]["exit"], 3) << "refused: running it again will not help";
        EXPECT_EQ(records[index]["bytes"], 0);
        const std::string said = records[index]["reason"];
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix: a reason that merely contains the text further on gives npos and fails.
        EXPECT_EQ(said.rfind(reason, 0), 0u) << said;
        // The run is made with --quiet, so this also holds the rule that quiet does not hide why
        // an item was refused.
        EXPECT_NE(run.err.find(said), std::string::npos) << "the reason is on standard error too";
    }
    EXPECT_EQ(records[3]["output"], unwritable);
    EXPECT_NE(run.out.find("3 finished, 0 skipped, 0 failed, 3 refused"), std::string::npos)
        << run.out;
}

// The resume rule: a second run skips what is done, redoes an output that is missing, is not a
// whole file or is older than its source, and --force redoes everything.
TEST(Batch, ASecondRunRedoesOnlyWhatIsNotDone) {
    BatchFolder folder;
    // The test moves this source's modification time later on, so it works on a copy and leaves
    // the clip that the other items use untouched.
    const std::string source = folder.dir().file("source.avi");
    std::filesystem::copy_file(tinyClip(), source);
    std::vector<std::string> lines;
    for (const char* name : {"kept", "missing", "torn", "stale", "foreign"}) {
        // The name is compared with a std::string because comparing two char pointers would
        // compare addresses and not text. The list gives the indexes used below: kept 0, missing
        // 1, torn 2, stale 3, foreign 4.
        lines.push_back(manifestLine(name == std::string("stale") ? source : tinyClip(),
                                     std::string("out/") + name + ".acf", "profiles=Modem"));
    }
    folder.manifest(lines);
    const std::string arguments = "--quiet --log " + shellQuoted(folder.journalPath()) + " " +
                                  shellQuoted(folder.manifestPath());
    ASSERT_EQ(batch(folder, arguments).status, 0);
    // The bytes are kept so that the second run can be shown to have left the file exactly as it
    // was, and not just to have reported it as skipped.
    const std::string kept = readFile(folder.out("kept.acf"));

    std::filesystem::remove(folder.out("missing.acf"));
    const std::string torn = readFile(folder.out("torn.acf"));
    // Half of a real output begins like a whole one, so looking at its start alone would not be
    // enough to find it incomplete.
    writeFile(folder.out("torn.acf"), torn.substr(0, torn.size() / 2));
    writeFile(folder.out("foreign.acf"), "not an acf file");
    // The source of "stale" changes after its output was written.
    const auto later =
        std::filesystem::last_write_time(folder.out("stale.acf")) + std::chrono::seconds(2);
    // The new time is counted from the output's own time and not from the clock, so the source is
    // newer by two seconds even where the file system stores times coarsely or the first run ended
    // only a moment ago.
    std::filesystem::last_write_time(source, later);
    // Without the first run's lines each index occurs once in the journal, as byIndex demands. It
    // also means that the skip of item 0 must be decided from the output file, as no record of its
    // making is left.
    std::filesystem::remove(folder.journalPath());

    const BatchResult second = batch(folder, arguments);
    ASSERT_EQ(second.status, 0) << second.err;
    auto records = byIndex(folder.journal());
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]["status"], "skipped");
    EXPECT_EQ(records[0]["reason"], "already complete");
    // A skipped item reports the size of the output that is already there, not 0 as a refused one
    // does.
    EXPECT_EQ(records[0]["bytes"], kept.size());
    for (const int redone : {1, 2, 3, 4}) EXPECT_EQ(records[redone]["status"], "finished");
    EXPECT_EQ(readFile(folder.out("kept.acf")), kept) << "a done item is not redone";
    for (const char* name : {"missing.acf", "torn.acf", "stale.acf", "foreign.acf"}) {
        expectCompleteAcf(folder.out(name));
    }
    EXPECT_NE(second.out.find("4 finished, 1 skipped, 0 failed, 0 refused"), std::string::npos)
        << second.out;

    std::filesystem::remove(folder.journalPath());
    // All five outputs are complete and up to date at this point, so without --force every item
    // would be skipped.
    ASSERT_EQ(batch(folder, "--force " + arguments).status, 0);
    for (const auto& [index, record] : byIndex(folder.journal())) {
        EXPECT_EQ(record["status"], "finished") << index;
    }
}

// One way of choosing a single item. A row with an item expects status 0 and just that output; a
// row with -1 expects status 2, the error text, and neither outputs nor journal lines.
struct IndexCase {
    const char* name;
    std::string arguments;
    // Assignments separated by spaces, handed to env as operands after the scheduler variables
    // have been cleared.
    std::string environment;
    int item;           // the item that runs; -1: none
    // Null in the rows that run an item, where it is not read.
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
        // Each row gets its own folder, since an output or a journal line from an earlier row
        // would spoil the checks for exactly one file and one record.
        BatchFolder folder;
        folder.manifest({manifestLine(tinyClip(), "out/0.acf", "profiles=Modem"),
                         manifestLine(tinyClip(), "out/1.acf", "profiles=Modem"),
                         manifestLine(tinyClip(), "out/2.acf", "profiles=Modem")});
        // The tests may themselves run inside a Slurm task or a Kubernetes Job, whose variables
        // would then choose the item. The env command removes both first and afterwards sets what
        // the row asks for, so only the row decides.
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
        // Each output is named after its item's index, so the file name alone shows which item
        // ran.
        const std::string name = std::to_string(c.item) + ".acf";
        EXPECT_EQ(folderEntries(folder.outFolder()), std::vector<std::string>{name});
        expectCompleteAcf(folder.out(name));
        const auto records = folder.journal();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["index"], c.item);
    }
}

// What concerns several lines makes the manifest wrong as a whole: nothing runs.
TEST(Batch, AManifestWrongAsAWholeRunsNothingAndNamesTheLines) {
    BatchFolder folder;
    // The second item reaches the first one's output by another spelling, out/../out/a.acf, so
    // paths must be compared after they are resolved. Its key "profile" is not a known one either,
    // which must not keep the clash from being reported. The third item reads what the first one
    // writes, so its result would depend on the order of the work.
    folder.manifest({manifestLine(tinyClip(), "out/a.acf"),
                     manifestLine(tinyClip(), "out/../out/a.acf", "profile=HiFi"),
                     manifestLine("out/a.acf", "out/c.acf")});
    const BatchResult run = batch(folder, "--log " + shellQuoted(folder.journalPath()) + " " +
                                              shellQuoted(folder.manifestPath()));
    EXPECT_EQ(run.status, 2);
    // The manifest's first line is the test's comment.
    EXPECT_NE(run.err.find(folder.manifestPath() + ":3:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("is also the output of line 2"), std::string::npos) << run.err;
    // The source is the first field of its line, hence column 1. It was written as out/a.acf in
    // the manifest, and the message shows it resolved against the manifest's folder.
    EXPECT_NE(run.err.find(folder.manifestPath() + ":4:1: the source " + folder.out("a.acf") +
                           " is the output of line 2"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(folderEntries(folder.outFolder()).empty());
    EXPECT_FALSE(fileExists(folder.journalPath())) << "nothing ran, so nothing is journaled";

    // Command lines that are wrong in themselves: no manifest, no workers, an option without its
    // value, an unknown option, two manifests, and two options that contradict each other. They
    // are passed without quoting so that the shell splits them into words.
    for (const char* arguments : {"", "--jobs 0 m.tsv", "--jobs", "--frobnicate m.tsv",
                                  "a.tsv b.tsv", "--quiet --verbose m.tsv"}) {
        EXPECT_EQ(batch(folder, arguments).status, 2) << arguments;
    }
    // A manifest that does not exist has the same status as a wrong one, not the 3 of a refused
    // input.
    EXPECT_EQ(batch(folder, shellQuoted(folder.dir().file("none.tsv"))).status, 2);
}

TEST(Batch, ADryRunShowsEachItemWithItsProjectedSizeAndWritesNothing) {
    BatchFolder folder;
    const std::string damaged = folder.dir().file("damaged.avi");
    writeFile(damaged, "no video here");
    folder.manifest({manifestLine(tinyClip(), "out/a.acf", "profiles=Modem"),
                     manifestLine(damaged, "out/b.acf"),
                     manifestLine(tinyClip(), "out/done.acf", "profiles=Modem")});
    // Makes item 2's output beforehand, so that the dry run has something to skip. No --log is
    // given here, so the check at the end that no journal exists speaks for the dry run.
    ASSERT_EQ(batch(folder, "--quiet --index 2 " + shellQuoted(folder.manifestPath())).status, 0);

    const BatchResult run = batch(folder, "--dry-run --log " + shellQuoted(folder.journalPath()) +
                                              " " + shellQuoted(folder.manifestPath()));
    // Status 0 although item 1 would be refused: a dry run reports the refusal as part of the
    // plan.
    EXPECT_EQ(run.status, 0) << run.err;
    // The projection of ardentcast-encode --info --json, for the same source and profiles.
    std::string info;
    ASSERT_EQ(runCommand(shellQuoted(builtProgram("ardentcast-encode")) +
                             " --info --json --profiles Modem " + shellQuoted(tinyClip()) +
                             " 2>/dev/null",
                         &info),
              0);
    // The expected size is taken from the encoder and not written down as a number, so the test
    // holds the two programs to the same projection and need not change when the projection does.
    const auto projected = nlohmann::json::parse(info)["projection"]["fileBytes"].get<int64_t>();
    EXPECT_NE(run.out.find("item 0: encode " + tinyClip() + " -> " + folder.out("a.acf") +
                           " (Modem), projected " + std::to_string(projected) + " bytes\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("item 1: refuse " + damaged + ": not a media file"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("item 2: skip " + folder.out("done.acf") + " (already complete)"),
              std::string::npos)
        << run.out;
    // Only the output made before the dry run is there; neither a.acf nor b.acf has appeared.
    EXPECT_EQ(folderEntries(folder.outFolder()), std::vector<std::string>{"done.acf"});
    EXPECT_FALSE(fileExists(folder.journalPath()));
}

}  // namespace

namespace {

// What an operator with a real catalogue met, one row for each thing that fell short: each row
// runs the batch as the operator did and checks what the operator needs.
struct OperatorCase {
    // The row's number, put before its name in the trace of a failure.
    int point;
    const char* name;
    // Receives a fresh folder and may run the batch several times in it. As it returns nothing, it
    // can use ASSERT, which leaves only this row: the rows after it still run.
    std::function<void(BatchFolder&)> check;
};

// The manifest comes last, so further options are put in front of this text, as in "--index 0 " +
// journalAndManifest(folder).
std::string journalAndManifest(const BatchFolder& folder) {
    return "--quiet --log " + shellQuoted(folder.journalPath()) + " " +
           shellQuoted(folder.manifestPath());
}

// A copy of the tiny clip of the folder's own, which a row may delete or touch.
std::string ownClip(const BatchFolder& folder, const std::string& name) {
    const std::string path = folder.dir().file(name);
    std::filesystem::copy_file(tinyClip(), path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

// The journal's last item line; null (and a failure) when there is none.
nlohmann::json lastItemLine(const BatchFolder& folder) {
    const auto items = folder.journal();
    if (items.empty()) {
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded by
        // hand. Looking up a key in the null value that is returned gives null again, so the
        // caller's comparison fails without ending the test program.
        ADD_FAILURE() << "no item line in the journal: " << readFile(folder.journalPath());
        return {};
    }
    return items.back();
}

// The profiles an output holds, by its streams' names.
std::set<std::string> profilesIn(const std::string& path) {
    ContainerReader reader;
    EXPECT_TRUE(reader.open(path)) << reader.error();
    std::set<std::string> names;
    for (const auto& stream : reader.streams()) {
        // A stream without the property adds an empty name, which makes the comparison with the
        // expected set fail instead of passing unnoticed. As the names form a set, the order of
        // the streams does not matter.
        if (stream.isAV()) names.insert(stream.property("content-name").value_or(""));
    }
    return names;
}

// The process id of a process that has ended.
long deadProcess() {
    const pid_t child = ::fork();
    // The child leaves through _exit, so it runs none of the exit handlers it inherited from the
    // test program and does not write out the parent's buffered output a second time.
    if (child == 0) ::_exit(0);
    // The wait is what makes the process truly gone. Until its parent has collected it, an ended
    // process keeps its id and still looks alive to a check by id.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::string hostName() {
    // Filled with zeros, and gethostname is told of one byte less, so the name ends in a zero even
    // if it had to be cut.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// The Kubernetes Job as JSON, read by Debian's python3-yaml.
nlohmann::json kubernetesJobAsJson() {
    std::string json;
    EXPECT_EQ(runCommand("/usr/bin/python3 -c 'import json, sys, yaml; "
                         "print(json.dumps(yaml.safe_load(open(sys.argv[1]))))' " +
                             shellQuoted(std::string(ARDENTCAST_SOURCE_DIR) +
                                         "/packaging/scale-out/kubernetes/"
                                         "ardentcast-indexed-job.yaml"),
                         &json),
              0);
    // With exceptions turned off, text that is not JSON gives a discarded value instead of a
    // throw, and the caller's check for an object then fails cleanly.
    return nlohmann::json::parse(json, nullptr, false);
}

const OperatorCase kOperatorCases[] = {
    {1, "output folders are made as needed, with the umask, and named in the dry run",
     [](BatchFolder& folder) {
         folder.manifest({manifestLine(tinyClip(), "new/deeper/a.acf", "profiles=Modem")});
         const BatchResult dry = batch(folder, "--dry-run " + shellQuoted(folder.manifestPath()));
         EXPECT_EQ(dry.status, 0) << dry.err;
         EXPECT_NE(dry.out.find("makes the folder " + folder.dir().file("new")), std::string::npos)
             << dry.out;
         // Both new and new/deeper are absent, yet they count as one folder to make.
         EXPECT_NE(dry.out.find("1 folders to make"), std::string::npos) << dry.out;
         EXPECT_FALSE(fileExists(folder.dir().file("new"))) << "a dry run makes nothing";

         // The umask is set in the shell that then starts the program, so the program inherits it
         // and the test's own umask stays as it is. Folders asked for with 0777 then get 0777
         // without 027, which is 0750, the mode checked below.
         const BatchResult run = batch(folder, journalAndManifest(folder), "umask 027;");
         EXPECT_EQ(run.status, 0) << run.err;
         expectCompleteAcf(folder.dir().file("new/deeper/a.acf"));
         for (const char* made : {"new", "new/deeper"}) {
             struct stat info;
             ASSERT_EQ(::stat(folder.dir().file(made).c_str(), &info), 0);
             EXPECT_EQ(info.st_mode & 0777, 0750u) << made;
         }
     }},
    {2, "a source that is gone: its done output stands, an item with nothing done is refused alone",
     [](BatchFolder& folder) {
         const std::string kept = ownClip(folder, "kept.avi");
         const std::string lost = ownClip(folder, "lost.avi");
         folder.manifest({manifestLine(kept, "out/kept.acf", "profiles=Modem"),
                          manifestLine(lost, "out/lost.acf", "profiles=Modem"),
                          manifestLine(tinyClip(), "out/other.acf", "profiles=Modem")});
         // All three items must be finished first. The removals then leave item 0 with an output
         // but no source, item 1 with neither, and item 2 with a source but no output.
         ASSERT_EQ(batch(folder, journalAndManifest(folder)).status, 0);
         std::filesystem::remove(kept);  // deleted after it was encoded
         std::filesystem::remove(lost);
         std::filesystem::remove(folder.out("lost.acf"));
         std::filesystem::remove(folder.out("other.acf"));
         // Leaves only the next run's lines for byIndex, and shows that item 0 is accepted on its
         // output alone, without a record of how it was made.
         std::filesystem::remove(folder.journalPath());

         const BatchResult run = batch(folder, journalAndManifest(folder));
         EXPECT_EQ(run.status, 3) << run.err;
         auto records = byIndex(folder.journal());
         EXPECT_EQ(records[0]["status"], "skipped");
         EXPECT_EQ(records[0]["reason"], "already complete; its source is gone");
         EXPECT_EQ(records[1]["status"], "refused");
         EXPECT_EQ(records[1]["exit"], 3);
         EXPECT_EQ(records[1]["reason"], "Input video file not found: " + lost);
         EXPECT_EQ(records[2]["status"], "finished") << "the rest goes on";
         // The same rule for one item as an array task, and in the dry run.
         EXPECT_EQ(batch(folder, "--index 0 " + journalAndManifest(folder)).status, 0);
         // Run alone, the refused item decides the status of the whole process, while the skipped
         // item 0 above counts as success.
         EXPECT_EQ(batch(folder, "--index 1 " + journalAndManifest(folder)).status, 3);
         const BatchResult dry = batch(folder, "--dry-run " + shellQuoted(folder.manifestPath()));
         EXPECT_NE(dry.out.find("item 0: skip " + folder.out("kept.acf") +
                                " (already complete; its source is gone)"),
                   std::string::npos)
             << dry.out;
         EXPECT_NE(dry.out.find("item 1: refuse " + folder.out("lost.acf") +
                                ": Input video file not found"),
                   std::string::npos)
             << dry.out;
     }},
    {3, "a line whose settings changed is done again",
     [](BatchFolder& folder) {
         folder.manifest({manifestLine(tinyClip(), "out/a.acf", "profiles=Modem")});
         ASSERT_EQ(batch(folder, journalAndManifest(folder)).status, 0);
         EXPECT_EQ(profilesIn(folder.out("a.acf")), (std::set<std::string>{"Modem"}));

         // Profiles: the file's own stream table tells.
         folder.manifest({manifestLine(tinyClip(), "out/a.acf", "profiles=Modem,LoFi,HiFi")});
         const BatchResult dry = batch(folder, "--dry-run " + shellQuoted(folder.manifestPath()));
         EXPECT_NE(dry.out.find("replaces an output made with other settings"), std::string::npos)
             << dry.out;
         // The journal stays in place throughout this row, unlike in the resume test, because the
         // later steps depend on the settings recorded in it.
         ASSERT_EQ(batch(folder, journalAndManifest(folder)).status, 0);
         EXPECT_EQ(profilesIn(folder.out("a.acf")),
                   (std::set<std::string>{"Modem", "LoFi", "HiFi"}));
         EXPECT_EQ(lastItemLine(folder)["status"], "finished");

         // A range, which the file does not tell: the journal's record of how it was made.
         folder.manifest(
             {manifestLine(tinyClip(), "out/a.acf", "profiles=Modem,LoFi,HiFi\tend=1")});
         ASSERT_EQ(batch(folder, journalAndManifest(folder)).status, 0);
         EXPECT_EQ(lastItemLine(folder)["status"], "finished");
         // The settings are recorded in one full form: the keys the manifest line left out, start,
         // html and toolbar, appear with their defaults. So two lines that mean the same give the
         // same text.
         EXPECT_EQ(lastItemLine(folder)["settings"],
                   "profiles=Modem,LoFi,HiFi start=0 end=1 html=0 toolbar=1");
         // Unchanged, even in another spelling: done.
         folder.manifest(
             {manifestLine(tinyClip(), "out/a.acf", "end=01\tprofiles=HiFi,Modem,LoFi")});
         // Here end=01 reads as 1 and the profiles come in another order, so the settings equal
         // the recorded "profiles=Modem,LoFi,HiFi start=0 end=1 html=0 toolbar=1" and the item is
         // skipped.
         ASSERT_EQ(batch(folder, journalAndManifest(folder)).status, 0);
         EXPECT_EQ(lastItemLine(folder)["status"], "skipped");
     }},
    {4, "stale partial files of dead writers on this host are removed, and journaled",
     [](BatchFolder& folder) {
         folder.manifest({manifestLine(tinyClip(), "out/a.acf", "profiles=Modem"),
                          manifestLine(tinyClip(), "out/b.acf", "profiles=Modem")});
         const long dead = deadProcess();
         const std::string host = hostName();
         // A partial file's name holds a dot, the output's name, the writer's process id, a
         // number, the host and ".part". For process 4242 on a host called box this gives
         // .a.acf.4242-0.box.part.
         const std::string stale = ".a.acf." + std::to_string(dead) + "-0." + host + ".part";
         // Each name misses one condition for removal. The first carries the test's own process
         // id, which is alive during the run. A process id says nothing about a process on another
         // host, so the second must stay even though that id is dead here.
         const std::vector<std::string> kept = {
             // A living writer, another host's writer, a file of another output, not this run's.
             ".a.acf." + std::to_string(::getpid()) + "-0." + host + ".part",
             ".a.acf." + std::to_string(dead) + "-1.elsewhere.part",
             ".b.acf." + std::to_string(dead) + "-0." + host + ".part",
             ".a.acf.notes.part",
         };
         for (const std::string& name : kept) writeFile(folder.out(name), "partial");
         writeFile(folder.out(stale), "partial");

         // Only item 0 runs, so the leftover of b.acf stays although its writer is dead: an array
         // task clears up for its own output and leaves those of other tasks alone.
         const BatchResult run = batch(folder, "--index 0 " + journalAndManifest(folder));
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_FALSE(fileExists(folder.out(stale)));
         for (const std::string& name : kept) EXPECT_TRUE(fileExists(folder.out(name))) << name;
         expectCompleteAcf(folder.out("a.acf"));
         const auto records = folder.journalRecords();
         ASSERT_FALSE(records.empty());
         // The removal is journaled ahead of the item's own line, so it is the first record.
         EXPECT_EQ(records[0]["record"], "part-removed");
         EXPECT_EQ(records[0]["path"], folder.out(stale));
         EXPECT_EQ(records[0]["writer"], dead);
     }},
    {5, "a journal that cannot be written ends the run with status 2",
     [](BatchFolder& folder) {
         folder.manifest({manifestLine(tinyClip(), "out/a.acf", "profiles=Modem"),
                          manifestLine(tinyClip(), "out/b.acf", "profiles=Modem")});
         // /dev/full can be opened, but every write to it fails as if the disk were full, so the
         // failure comes when a record is written and not at the start. With one worker, item 1
         // cannot already be under way when that happens.
         const BatchResult run = batch(
             folder, "--quiet --jobs 1 --log /dev/full " + shellQuoted(folder.manifestPath()));
         EXPECT_EQ(run.status, 2);
         EXPECT_NE(run.err.find("cannot write the journal"), std::string::npos) << run.err;
         EXPECT_FALSE(fileExists(folder.out("b.acf"))) << "nothing starts after the failure";
     }},
    {6, "every journal line names its run, host and times; a summary ends the run",
     [](BatchFolder& folder) {
         // The unknown key x concerns one line only, so that item is refused and the other still
         // runs, unlike the clashes between lines that stop the whole manifest.
         folder.manifest({manifestLine(tinyClip(), "out/a.acf", "profiles=Modem"),
                          manifestLine(tinyClip(), "out/b.acf", "profiles=Modem\tx=1")});
         EXPECT_EQ(batch(folder, journalAndManifest(folder)).status, 3);
         const auto records = folder.journalRecords();
         // One record for each of the two items, and the summary.
         ASSERT_EQ(records.size(), 3u);
         const std::regex utc("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
         for (const auto& record : records) {
             EXPECT_EQ(record["run"], records[0]["run"]);
             EXPECT_EQ(record["host"], hostName());
             for (const char* time : {"started", "ended"}) {
                 EXPECT_TRUE(std::regex_match(record[time].get<std::string>(), utc))
                     << record.dump();
             }
         }
         EXPECT_EQ(byIndex(folder.journal())[1]["reason"],
                   "manifest line 3, column " + std::to_string(tinyClip().size() + 27) +
                       ": unknown key \"x\" (known: profiles, start, end, html, toolbar)");
         const auto& summary = records.back();
         EXPECT_EQ(summary["record"], "summary");
         // The objects are compared whole, so a count of zero must be written out too, and a count
         // under another name would fail.
         EXPECT_EQ(summary["counts"], nlohmann::json({{"finished", 1},
                                                      {"skipped", 0},
                                                      {"failed", 0},
                                                      {"refused", 1},
                                                      {"cancelled", 0},
                                                      {"not-started", 0}}));
         EXPECT_EQ(summary["exit"], 3);
         EXPECT_GT(summary["seconds"].get<double>(), 0.0);
     }},
    {7, "a refused input is status 3 for the process, the array task and the journal alike",
     [](BatchFolder& folder) {
         const std::string damaged = folder.dir().file("damaged.avi");
         writeFile(damaged, "no video here");
         folder.manifest({manifestLine(tinyClip(), "out/a.acf", "profiles=Modem"),
                          manifestLine(damaged, "out/b.acf")});
         EXPECT_EQ(batch(folder, journalAndManifest(folder)).status, 3);
         EXPECT_EQ(batch(folder, journalAndManifest(folder), "SLURM_ARRAY_TASK_ID=1").status, 3);
         // Item 0 was finished by the first run, so this task finds it done and succeeds, whatever
         // happened to item 1.
         EXPECT_EQ(batch(folder, journalAndManifest(folder), "JOB_COMPLETION_INDEX=0").status, 0);
         // The journal is read line by line and not through byIndex, because several runs have
         // written to it and item 1 may have more than one line.
         for (const auto& record : folder.journal()) {
             if (record["index"] == 1) {
                 EXPECT_EQ(record["exit"], 3) << record.dump();
             }
         }
         const BatchResult help = batch(folder, "--help");
         EXPECT_EQ(help.status, 0);
         EXPECT_NE(help.out.find("3  an input was refused"), std::string::npos) << help.out;
     }},
    {8, "the Kubernetes Job fits a 2-core node and fails only the index of a refused input",
     [](BatchFolder&) {
         const nlohmann::json job = kubernetesJobAsJson();
         // Stops here if the file could not be read as JSON, before anything is looked up in it.
         ASSERT_TRUE(job.is_object());
         const auto& spec = job["spec"];
         EXPECT_FALSE(spec.contains("backoffLimit")) << "it would count across every index";
         EXPECT_GE(spec["backoffLimitPerIndex"].get<int>(), 1);
         EXPECT_GE(spec["maxFailedIndexes"].get<int>(), 1);
         const auto& container = spec["template"]["spec"]["containers"][0];
         EXPECT_EQ(container["resources"]["requests"]["cpu"], "1");
         EXPECT_EQ(container["resources"]["requests"]["memory"], "256Mi");
         EXPECT_TRUE(container["resources"]["limits"].contains("memory"));
         // A rule counts only if it fails the index, looks at exit codes with "In", and names the
         // Job's own container. If several rules fit, the last one decides.
         bool failsIndexOnRefusal = false;
         for (const auto& rule : spec["podFailurePolicy"]["rules"]) {
             if (rule["action"] == "FailIndex" && rule.contains("onExitCodes") &&
                 rule["onExitCodes"]["operator"] == "In" &&
                 rule["onExitCodes"]["containerName"] == container["name"]) {
                 // The values must be exactly the list [3]. A rule that also listed other codes
                 // would give up on indexes that another attempt might still finish.
                 failsIndexOnRefusal = rule["onExitCodes"]["values"] == nlohmann::json({3});
             }
         }
         EXPECT_TRUE(failsIndexOnRefusal) << spec["podFailurePolicy"].dump();
     }},
    {9,
     "the README's parallel line keeps a journal, --help lists every option, profiles in a table",
     [](BatchFolder& folder) {
         const std::string help = batch(folder, "--help").out;
         for (const char* option : {"--jobs", "--force", "--log", "--index", "--dry-run", "--quiet",
                                    "--verbose", "--version", "--help"}) {
             // The space in front makes the option match only where a word begins.
             EXPECT_NE(help.find(std::string(" ") + option), std::string::npos) << option;
         }
         const std::string readme = readFile(std::string(ARDENTCAST_SOURCE_DIR) + "/README.md");
         // The command must start an indented line of its own, and --log must follow the program's
         // name directly on that same line.
         const std::regex parallelWithLog("\n +parallel [^\n]*ardentcast-batch --log ");
         EXPECT_TRUE(std::regex_search(readme, parallelWithLog));
         for (const EncodingProfile& profile : EncodingProfile::all()) {
             char row[128];
             // The expected rows are built from the profiles compiled into the program, so a
             // changed width or rate fails here until the README says the same. The rates are
             // searched for separately, so other columns may stand between them and the width.
             std::snprintf(row, sizeof row, "| %s | %d pixels wide |", profile.name, profile.width);
             EXPECT_NE(readme.find(row), std::string::npos) << row;
             const std::string rates = " | " + std::to_string(profile.videoKbps) + " kbit/s | " +
                                       std::to_string(profile.audioKbps) + " kbit/s |";
             EXPECT_NE(readme.find(rates), std::string::npos) << profile.name << rates;
         }
     }},
};

TEST(Batch, WhatAnOperatorMeets) {
    // Row 8 reads the Kubernetes file through python3-yaml. The check comes before the loop, so
    // where the module is absent the test is reported as skipped and none of the rows run.
    if (runCommand("/usr/bin/python3 -c 'import yaml' 2>/dev/null") != 0) {
        GTEST_SKIP() << "python3-yaml is not installed";
    }
    for (const OperatorCase& c : kOperatorCases) {
        SCOPED_TRACE(std::to_string(c.point) + ". " + c.name);
        // A new folder for each row, as the rows count journal lines and look for files that must
        // not exist.
        BatchFolder folder;
        c.check(folder);
    }
}

}  // namespace
