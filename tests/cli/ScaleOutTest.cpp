// The shipped scale-out recipes, run as their users run them: GNU parallel with a job log,
// interrupted and resumed; the Slurm array script on a one-node cluster started by the test (and
// by hand with the array variables set); the Kubernetes Indexed Job checked without a cluster,
// its command run as a pod would run it. Each item is one process of its own, on tiny clips.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "container/ContainerReader.h"
#include "tests/cli/BatchTestSupport.h"
#include "tests/cli/OneNodeSlurm.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OldOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string recipe(const std::string& path) {
    return std::string(ARDENTCAST_SOURCE_DIR) + "/packaging/scale-out/" + path;
}

// The built programs first on the path, as an installed ardentcast-batch would be.
std::string withBuiltPrograms() {
    return "PATH=" + shellQuoted(std::string(ARDENTCAST_BUILD_DIR)) + ":\"$PATH\" ";
}

std::vector<std::string> manifestOf(int items, const std::string& clip,
                                    const std::string& fields = "profiles=Modem") {
    std::vector<std::string> lines;
    for (int i = 0; i < items; ++i) {
        lines.push_back(manifestLine(clip, "out/" + std::to_string(i) + ".acf", fields));
    }
    return lines;
}

// Every item finished exactly once, as the journal tells, and each output is a whole file.
void expectEachItemFinishedOnce(const BatchFolder& folder, int items) {
    std::map<int, int> finished;
    for (const auto& record : folder.journal()) {
        if (record["status"] == "finished") ++finished[record["index"]];
    }
    for (int i = 0; i < items; ++i) {
        EXPECT_EQ(finished[i], 1) << "item " << i << "\n" << readFile(folder.journalPath());
        expectCompleteAcf(folder.out(std::to_string(i) + ".acf"));
    }
    EXPECT_EQ(folderEntries(folder.outFolder()).size(), static_cast<std::size_t>(items));
}

std::size_t lineCount(const std::string& path) {
    if (!fileExists(path)) return 0;
    const std::string text = readFile(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Waits until no process has text in its command line; false at the hang limit.
bool waitForNoProcessNaming(const std::string& text) {
    const auto deadline = Clock::now() + hangLimit;
    for (;;) {
        bool found = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (readFile(entry.path().string() + "/cmdline").find(text) != std::string::npos) {
                found = true;
                break;
            }
        }
        if (!found) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

TEST(ScaleOut, GnuParallelInterruptedAndResumedFinishesEachItemOnce) {
    if (runCommand("command -v parallel >/dev/null") != 0) {
        GTEST_SKIP() << "GNU parallel is not installed (Debian: parallel)";
    }
    constexpr int kItems = 6;
    BatchFolder folder;
    folder.manifest(manifestOf(kItems, shortClip(), "profiles=Modem,LoFi"));
    const std::string jobLog = folder.dir().file("parallel.log");
    // The README's line, with the built program for the installed one.
    std::vector<std::string> arguments = {"--joblog", jobLog,  "--resume",
                                          "-j",       "2",     builtProgram("ardentcast-batch"),
                                          "--quiet",  "--log", folder.journalPath(),
                                          "--index",  "{}",    folder.manifestPath(),
                                          ":::"};
    for (int i = 0; i < kItems; ++i) arguments.push_back(std::to_string(i));
    const std::string parallel = "/usr/bin/parallel";
    {
        // Interrupted with Ctrl-C once the first item is done: parallel stops its running jobs,
        // which cancel and leave nothing behind.
        std::filesystem::create_directory(folder.dir().file("first"));
        ChildProcess child(parallel, arguments, folder.dir().file("first"));
        const auto deadline = Clock::now() + hangLimit;
        while (Clock::now() < deadline && child.running() && lineCount(jobLog) < 2) {
            std::this_thread::sleep_for(10ms);
        }
        child.signal(SIGINT);
        ASSERT_TRUE(child.waitFor(hangLimit));
        EXPECT_NE(child.exitStatus(), 0) << "the run was not interrupted";
    }
    // A job parallel starts in the very moment of the Ctrl-C can miss the signal it sends its
    // jobs and go on alone, as it would for a user. Resuming while it runs would do its item
    // twice, so the resumed run starts once it has ended.
    ASSERT_TRUE(waitForNoProcessNaming(folder.manifestPath()));
    const std::size_t doneBefore = lineCount(jobLog) - 1;
    ASSERT_GE(doneBefore, 1u);
    ASSERT_LT(doneBefore, static_cast<std::size_t>(kItems)) << "nothing was interrupted";
    for (const std::string& name : folderEntries(folder.outFolder())) {
        expectCompleteAcf(folder.out(name));
    }

    std::filesystem::create_directory(folder.dir().file("second"));
    ChildProcess resumed(parallel, arguments, folder.dir().file("second"));
    ASSERT_TRUE(resumed.waitFor(hangLimit));
    EXPECT_EQ(resumed.exitStatus(), 0) << resumed.standardError();
    EXPECT_EQ(lineCount(jobLog), static_cast<std::size_t>(kItems) + 1) << readFile(jobLog);
    expectEachItemFinishedOnce(folder, kItems);
}

TEST(ScaleOut, TheSlurmScriptRunsByHandWithTheArrayVariablesSet) {
    constexpr int kItems = 3;
    BatchFolder folder;
    folder.manifest(manifestOf(kItems, tinyClip()));
    for (int task = 0; task < kItems; ++task) {
        std::string said;
        EXPECT_EQ(runCommand(withBuiltPrograms() + "SLURM_ARRAY_TASK_ID=" + std::to_string(task) +
                                 " SLURM_ARRAY_JOB_ID=1 bash " +
                                 shellQuoted(recipe("slurm/ardentcast-array.sbatch")) + " " +
                                 shellQuoted(folder.manifestPath()) + " " +
                                 shellQuoted(folder.journalPath()) + " 2>&1",
                             &said),
                  0)
            << said;
    }
    expectEachItemFinishedOnce(folder, kItems);
    // Without an array task it says how to submit it, and runs nothing.
    std::string said;
    EXPECT_NE(runCommand("env -u SLURM_ARRAY_TASK_ID bash " +
                             shellQuoted(recipe("slurm/ardentcast-array.sbatch")) + " " +
                             shellQuoted(folder.manifestPath()) + " 2>&1",
                         &said),
              0);
    EXPECT_NE(said.find("sbatch --array"), std::string::npos) << said;
}

TEST(ScaleOut, TheSlurmScriptRunsAsAnArrayJobOnAOneNodeCluster) {
    OneNodeSlurm slurm;
    if (!slurm.ready()) GTEST_SKIP() << "Slurm cannot run here: " << slurm.why();
    constexpr int kItems = 3;
    BatchFolder folder;
    // Sources of the test's own, which it deletes.
    std::vector<std::string> sources;
    for (int i = 0; i < kItems; ++i) {
        sources.push_back(folder.dir().file("clip" + std::to_string(i) + ".avi"));
        std::filesystem::copy_file(tinyClip(), sources.back());
    }
    std::vector<std::string> lines;
    for (int i = 0; i < kItems; ++i) {
        lines.push_back(
            manifestLine(sources[i], "out/" + std::to_string(i) + ".acf", "profiles=Modem"));
    }
    folder.manifest(lines);
    // The journal's default place: beside the manifest, named after it.
    const std::string journal = folder.dir().file("manifest.journal");
    const auto submit = [&](const std::string& array, std::string& said) {
        return runCommand(withBuiltPrograms() + slurm.environment() + " sbatch --wait --array=" +
                              array + " --chdir=" + shellQuoted(folder.dir().path()) + " " +
                              shellQuoted(recipe("slurm/ardentcast-array.sbatch")) + " " +
                              shellQuoted(folder.manifestPath()) + " 2>&1",
                          &said);
    };
    std::string said;
    ASSERT_EQ(submit("0-" + std::to_string(kItems - 1) + "%2", said), 0) << said << slurm.logs();
    ASSERT_TRUE(fileExists(journal)) << said;
    std::filesystem::rename(journal, folder.journalPath());
    expectEachItemFinishedOnce(folder, kItems);
    // Each task's output file, named by the script's #SBATCH line.
    std::size_t taskOutputs = 0;
    for (const std::string& name : folderEntries(folder.dir().path())) {
        if (name.rfind("ardentcast-", 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".out") == 0) {
            ++taskOutputs;
        }
    }
    EXPECT_EQ(taskOutputs, static_cast<std::size_t>(kItems));

    // The catalogue moves on: item 0's source is deleted once encoded, item 1's line asks for
    // every profile, and a fourth line names a clip deleted before it was ever encoded. The
    // array submitted again keeps item 0, redoes item 1, encodes nothing of item 3 and fails
    // only its task, with the refused-input status.
    std::filesystem::remove(sources[0]);
    lines[1] = manifestLine(sources[1], "out/1.acf", "profiles=Modem,LoFi,HiFi");
    lines.push_back(manifestLine(folder.dir().file("never.avi"), "out/3.acf"));
    folder.manifest(lines);
    std::filesystem::remove(folder.journalPath());
    const std::string kept = readFile(folder.out("0.acf"));
    EXPECT_EQ(submit("0-3%2", said), 3) << said << slurm.logs();
    std::filesystem::rename(journal, folder.journalPath());
    std::map<int, nlohmann::json> records;
    for (const auto& record : folder.journal()) records[record["index"]] = record;
    ASSERT_EQ(records.size(), 4u) << readFile(folder.journalPath());
    EXPECT_EQ(records[0]["status"], "skipped");
    EXPECT_EQ(records[0]["reason"], "already complete; its source is gone");
    EXPECT_EQ(readFile(folder.out("0.acf")), kept);
    EXPECT_EQ(records[1]["status"], "finished");
    EXPECT_EQ(records[1]["settings"], "profiles=Modem,LoFi,HiFi start=0 end=0 html=0 toolbar=1");
    EXPECT_EQ(records[2]["status"], "skipped");
    EXPECT_EQ(records[3]["status"], "refused");
    EXPECT_EQ(records[3]["exit"], 3);
    EXPECT_FALSE(fileExists(folder.out("3.acf")));
    ContainerReader redone;
    ASSERT_TRUE(redone.open(folder.out("1.acf"))) << redone.error();
    int profiles = 0;
    for (const auto& stream : redone.streams()) profiles += stream.isAV() ? 1 : 0;
    EXPECT_EQ(profiles, 3);
}

// The Job as YAML, read by Debian's python3-yaml into JSON.
nlohmann::json kubernetesJob() {
    std::string json;
    const int status = runCommand(
        "/usr/bin/python3 -c 'import json, sys, yaml; "
        "print(json.dumps(list(yaml.safe_load_all(open(sys.argv[1])))))' " +
            shellQuoted(recipe("kubernetes/ardentcast-indexed-job.yaml")) + " 2>&1",
        &json);
    EXPECT_EQ(status, 0) << json;
    const auto documents = nlohmann::json::parse(json, nullptr, false);
    if (documents.is_discarded() || documents.size() != 1) {
        ADD_FAILURE() << "not one YAML document: " << json;
        return {};
    }
    return documents[0];
}

TEST(ScaleOut, TheKubernetesIndexedJobGivesEachPodItsItem) {
    if (runCommand("/usr/bin/python3 -c 'import yaml' 2>/dev/null") != 0) {
        GTEST_SKIP() << "python3-yaml is not installed";
    }
    const nlohmann::json job = kubernetesJob();
    ASSERT_TRUE(job.is_object());
    EXPECT_EQ(job["apiVersion"], "batch/v1");
    EXPECT_EQ(job["kind"], "Job");
    EXPECT_EQ(job["spec"]["completionMode"], "Indexed");
    EXPECT_GE(job["spec"]["completions"].get<int>(), job["spec"]["parallelism"].get<int>());
    const auto& pod = job["spec"]["template"]["spec"];
    EXPECT_EQ(pod["restartPolicy"], "Never");
    ASSERT_EQ(pod["containers"].size(), 1u);
    const auto& container = pod["containers"][0];

    // The index variable is the annotation the Job controller sets, and goes to --index.
    bool indexFromAnnotation = false;
    for (const auto& variable : container["env"]) {
        if (variable["name"] == "JOB_COMPLETION_INDEX") {
            indexFromAnnotation =
                variable["valueFrom"]["fieldRef"]["fieldPath"] ==
                "metadata.annotations['batch.kubernetes.io/job-completion-index']";
        }
    }
    EXPECT_TRUE(indexFromAnnotation);
    std::vector<std::string> command = container["command"];
    const std::vector<std::string> args = container["args"];
    command.insert(command.end(), args.begin(), args.end());
    const auto index = std::find(command.begin(), command.end(), "--index");
    ASSERT_NE(index, command.end());
    ASSERT_NE(index + 1, command.end());
    EXPECT_EQ(*(index + 1), "$(JOB_COMPLETION_INDEX)");

    // Every path of the command lies on the shared volume.
    std::string mountPath;
    for (const auto& mount : container["volumeMounts"]) mountPath = mount["mountPath"];
    ASSERT_FALSE(mountPath.empty());
    ASSERT_EQ(pod["volumes"].size(), 1u);
    EXPECT_EQ(pod["volumes"][0]["name"], container["volumeMounts"][0]["name"]);

    // Each pod's command as Kubernetes expands it, with the volume at a folder of this machine.
    constexpr int kItems = 2;
    BatchFolder folder;
    const std::string manifestName = command.back().substr(mountPath.size() + 1);
    std::filesystem::rename(folder.manifest(manifestOf(kItems, tinyClip())),
                            folder.dir().file(manifestName));
    for (int pod = 0; pod < kItems; ++pod) {
        std::string line = "JOB_COMPLETION_INDEX=" + std::to_string(pod) + " ";
        for (std::string word : command) {
            if (word == "ardentcast-batch") word = builtProgram(word);
            if (word == "$(JOB_COMPLETION_INDEX)") word = std::to_string(pod);
            if (word.rfind(mountPath + "/", 0) == 0) {
                word = folder.dir().path() + word.substr(mountPath.size());
            }
            line += shellQuoted(word) + " ";
        }
        std::string said;
        EXPECT_EQ(runCommand(line + "2>&1", &said), 0) << line << "\n" << said;
    }
    for (int i = 0; i < kItems; ++i) expectCompleteAcf(folder.out(std::to_string(i) + ".acf"));
}

TEST(ScaleOut, TheContainerImageIsMadeFromTheProjectsPackage) {
    const std::string containerfile = readFile(recipe("kubernetes/Containerfile"));
    EXPECT_NE(containerfile.find("FROM debian:bookworm"), std::string::npos);
    // The name cpack gives the package.
    EXPECT_NE(containerfile.find("COPY ardentcast_*_amd64.deb"), std::string::npos);
    EXPECT_NE(containerfile.find("apt-get install -y --no-install-recommends /tmp/ardentcast_"),
              std::string::npos);
    const nlohmann::json job = kubernetesJob();
    ASSERT_TRUE(job.is_object());
    EXPECT_EQ(job["spec"]["template"]["spec"]["containers"][0]["image"], "ardentcast:2.2.2");
}

}  // namespace
