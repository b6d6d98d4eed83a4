// A job whose output is its own source, however the paths are spelled or linked, in every
// program: refused with the reason, the source left byte for byte as it was and nothing written
// beside it. Every program replaces its output by a rename once the new file is complete, so
// without the refusal the source would be gone.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/BatchTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OldOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

// A finished .acf of the tiny clip, made once with this build's encoder.
const std::string& encodedClip() {
    static TempDir folder;
    static const std::string path = [] {
        const std::string output = folder.file("clip.acf");
        std::string said;
        const int status = runCommand(shellQuoted(builtProgram("ardentcast-encode")) +
                                          " --quiet --profiles Modem " + shellQuoted(tinyClip()) +
                                          " " + shellQuoted(output) + " 2>&1",
                                      &said);
        EXPECT_EQ(status, 0) << said;
        return output;
    }();
    return path;
}

TEST(SourceAsOutput, EveryProgramRefusesToWriteOverItsSource) {
    enum class Source { Video, Acf };
    struct Case {
        const char* name;
        Source source;  // what same.acf holds
        std::string program;
        std::vector<std::string> arguments;  // relative to the folder of same.acf
        int status;
        const char* reason;  // a part of what it says; "" where another rule may speak first
    };
    const char* const kEncoderReason = "Output video file is the input video file";
    const Case cases[] = {
        {"encode, the same path, replacing allowed",
         Source::Video,
         "ardentcast-encode",
         {"--quiet", "--overwrite", "same.acf", "same.acf"},
         2,
         kEncoderReason},
        {"encode, another spelling",
         Source::Video,
         "ardentcast-encode",
         {"--quiet", "--overwrite", "same.acf", "./sub/../same.acf"},
         2,
         kEncoderReason},
        {"encode, a hard link as the output",
         Source::Video,
         "ardentcast-encode",
         {"--quiet", "--overwrite", "same.acf", "hard.acf"},
         2,
         kEncoderReason},
        {"encode, a symbolic link as the output",
         Source::Video,
         "ardentcast-encode",
         {"--quiet", "--overwrite", "same.acf", "soft.acf"},
         2,
         kEncoderReason},
        {"encode, not told to replace",
         Source::Video,
         "ardentcast-encode",
         {"--quiet", "same.acf", "same.acf"},
         2,
         kEncoderReason},
        // Not newer than itself, so not taken for done; refused as a bad input is (status 3).
        {"batch item",
         Source::Video,
         "ardentcast-batch",
         {"--quiet", "self.tsv"},
         3,
         kEncoderReason},
        {"batch item, forced",
         Source::Video,
         "ardentcast-batch",
         {"--quiet", "--force", "self.tsv"},
         3,
         kEncoderReason},
        {"extract over the file",
         Source::Acf,
         "ardentcast-inspect",
         {"--extract", "0", "same.acf", "same.acf"},
         2,
         "OUT.ogg is FILE.acf itself"},
        {"extract over a link to it",
         Source::Acf,
         "ardentcast-inspect",
         {"--extract", "0", "soft.acf", "same.acf"},
         2,
         "OUT.ogg is FILE.acf itself"},
        {"thumbnail over the file",
         Source::Acf,
         "ardentcast-inspect",
         {"--thumbnail", "128", "same.acf", "hard.acf"},
         2,
         "OUT.png is FILE.acf itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = dir.file("same.acf");
        writeFile(source, readFile(c.source == Source::Video ? tinyClip() : encodedClip()));
        fs::create_hard_link(source, dir.file("hard.acf"));
        fs::create_symlink("same.acf", dir.file("soft.acf"));
        fs::create_directory(dir.file("sub"));
        writeFile(dir.file("self.tsv"), "same.acf\tsame.acf\n");
        const std::string before = readFile(source);
        const std::vector<std::string> entries = folderEntries(dir.path());

        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            const bool option = argument[0] == '-' || argument == "0" || argument == "128";
            arguments.push_back(option ? argument : dir.file(argument));
        }
        const TempDir said;
        ChildProcess child(builtProgram(c.program), arguments, said.path());
        ASSERT_TRUE(child.waitFor(hangLimit));
        EXPECT_EQ(child.exitStatus(), c.status) << child.standardError();
        if (*c.reason) {
            EXPECT_NE(child.standardError().find(c.reason), std::string::npos)
                << child.standardError();
        }
        EXPECT_TRUE(readFile(source) == before) << "the source was changed";
        EXPECT_EQ(folderEntries(dir.path()), entries);
    }
}

}  // namespace
