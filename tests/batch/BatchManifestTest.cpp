// The manifest of a batch: what it accepts, and for what it refuses, the line and column that an
// editor jumps to. A manifest with any error yields no item at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/BatchManifest.h"
#include "tests/support/TempDir.h"

namespace {

struct Problem {
    int line;
    int column;
    std::string words;  // a part of the message
};

struct ManifestCase {
    const char* name;
    std::string text;
    std::vector<Problem> problems;  // none: the manifest is good
    std::size_t items = 0;          // when good
};

class BatchManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("a.mp4"), "a");
        writeFile(dir.file("b.mp4"), "b");
        std::filesystem::create_directory(dir.file("out"));
        std::filesystem::create_symlink(dir.file("out"), dir.file("link"));
    }
    TempDir dir;
};

TEST_F(BatchManifestTest, GoodLinesAreItemsAndEachErrorNamesItsLineAndColumn) {
    const ManifestCase cases[] = {
        {"one line", "a.mp4\tout/a.acf\n", {}, 1},
        {"no line end at the end", "a.mp4\tout/a.acf", {}, 1},
        {"comments, blank lines and CRLF line ends",
         "# clips of May\n\n   \na.mp4\tout/a.acf\t# the first\r\n\t\n#b.mp4\tout/b.acf\n"
         "b.mp4\tout/b.acf\tprofiles=HiFi\r\n",
         {},
         2},
        {"every key",
         "a.mp4\tout/a.acf\tprofiles=Modem,LoFi\tstart=3\tend=10\thtml=1\ttoolbar=0\n",
         {},
         1},
        {"an empty manifest", "", {}, 0},
        {"a missing source",
         "a.mp4\tout/a.acf\nmissing.mp4\tout/m.acf\n",
         {{2, 1, "Input video file not found: missing.mp4"}}},
        {"a line without an output", "a.mp4\n", {{1, 6, "expected SOURCE, a tab, then OUTPUT"}}},
        {"spaces instead of a tab",
         "a.mp4  out/a.acf\n",
         {{1, 17, "expected SOURCE, a tab, then OUTPUT"}}},
        {"an empty source", "\tout/a.acf\n", {{1, 1, "the source is empty"}}},
        {"a field that is no key=value",
         "a.mp4\tout/a.acf\tHiFi\n",
         {{1, 17, "expected key=value, found \"HiFi\""}}},
        {"an unknown key",
         "a.mp4\tout/a.acf\tprofile=HiFi\n",
         {{1, 17, "unknown key \"profile\""}}},
        {"a key twice", "a.mp4\tout/a.acf\tstart=1\tstart=2\n", {{1, 25, "start is given twice"}}},
        {"an unknown profile",
         "a.mp4\tout/a.acf\tprofiles=Modem,hifi\n",
         {{1, 26, "unknown profile \"hifi\""}}},
        {"no profile", "a.mp4\tout/a.acf\tprofiles=\n", {{1, 26, "at least one of"}}},
        {"a time that is no whole number",
         "a.mp4\tout/a.acf\tend=1.5\n",
         {{1, 21, "end takes whole seconds"}}},
        {"a switch that is neither 0 nor 1",
         "a.mp4\tout/a.acf\thtml=yes\n",
         {{1, 22, "html takes 0 or 1"}}},
        {"a control character", "a.mp4\tout/a\x01.acf\n", {{1, 12, "control character"}}},
        {"columns count characters, not bytes",
         "a.mp4\tout/\xc3\xa9t\xc3\xa9.acf\tx=1\n",
         {{1, 19, "unknown key \"x\""}}},
        {"duplicate outputs",
         "a.mp4\tout/a.acf\nb.mp4\tout/../out/a.acf\n",
         {{2, 7, "is also the output of line 1"}}},
        {"duplicate outputs through a link to the folder",
         "a.mp4\tout/a.acf\nb.mp4\tlink/a.acf\n",
         {{2, 7, "is also the output of line 1"}}},
        {"a wrong line still claims its output",
         "a.mp4\tout/a.acf\tx=1\nb.mp4\tout/a.acf\n",
         {{1, 17, "unknown key"}, {2, 7, "is also the output of line 1"}}},
        {"every error is told, good lines or not",
         "a.mp4\tout/a.acf\nnope.mp4\tout/n.acf\nb.mp4\tout/b.acf\tstart=-1\n",
         {{2, 1, "not found"}, {3, 23, "start takes whole seconds"}}},
    };
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchManifest manifest = BatchManifest::parse(c.text, dir.path());
        ASSERT_EQ(manifest.errors().size(), c.problems.size());
        for (std::size_t i = 0; i < c.problems.size(); ++i) {
            const BatchManifest::Error& error = manifest.errors()[i];
            EXPECT_EQ(error.line, c.problems[i].line) << error.message;
            EXPECT_EQ(error.column, c.problems[i].column) << error.message;
            EXPECT_NE(error.message.find(c.problems[i].words), std::string::npos) << error.message;
        }
        if (c.problems.empty()) {
            EXPECT_TRUE(manifest.valid());
            EXPECT_EQ(manifest.items().size(), c.items);
        } else {
            EXPECT_FALSE(manifest.valid());
            EXPECT_TRUE(manifest.items().empty()) << "a bad manifest must run nothing";
        }
    }
}

TEST_F(BatchManifestTest, ItemsCarryTheirSettingsWithPathsFromTheManifestsFolder) {
    const BatchManifest manifest = BatchManifest::parse(
        "# header\na.mp4\tout/a.acf\n" + dir.file("b.mp4") +
            "\tout/b.acf\tprofiles=LoFi,Modem\tstart=5\tend=20\thtml=1\ttoolbar=0\n",
        dir.path());
    ASSERT_TRUE(manifest.valid());
    ASSERT_EQ(manifest.items().size(), 2u);
    const BatchItem& first = manifest.items()[0];
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.line, 2);
    EXPECT_EQ(first.settings.sourcePath, dir.file("a.mp4"));
    EXPECT_EQ(first.settings.outputPath, dir.file("out/a.acf"));
    EXPECT_EQ(first.settings.profiles, (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(first.settings.startTimeText, "0");
    EXPECT_EQ(first.settings.endTimeText, "0");
    EXPECT_FALSE(first.html);
    EXPECT_TRUE(first.toolbar);

    const BatchItem& second = manifest.items()[1];
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(second.line, 3);
    EXPECT_EQ(second.settings.sourcePath, dir.file("b.mp4"));
    EXPECT_EQ(second.settings.profiles, (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(second.settings.startTimeText, "5");
    EXPECT_EQ(second.settings.endTimeText, "20");
    EXPECT_TRUE(second.html);
    EXPECT_FALSE(second.toolbar);
}

TEST_F(BatchManifestTest, AManifestThatCannotBeReadIsAnErrorOfItsOwn) {
    for (const std::string& path : {dir.file("none.tsv"), dir.path()}) {
        const BatchManifest manifest = BatchManifest::read(path);
        ASSERT_EQ(manifest.errors().size(), 1u) << path;
        EXPECT_EQ(manifest.errors()[0].line, 0);
        EXPECT_NE(manifest.errors()[0].message.find("cannot read the manifest"), std::string::npos);
    }
    // Read from a file, relative paths start from the file's folder, not the current one.
    writeFile(dir.file("out/list.tsv"), "../a.mp4\ta.acf\n");
    const BatchManifest manifest = BatchManifest::read(dir.file("out/list.tsv"));
    ASSERT_TRUE(manifest.valid()) << manifest.errors()[0].message;
    EXPECT_EQ(manifest.items()[0].settings.sourcePath, dir.file("a.mp4"));
    EXPECT_EQ(manifest.items()[0].settings.outputPath, dir.file("out/a.acf"));
}

}  // namespace
