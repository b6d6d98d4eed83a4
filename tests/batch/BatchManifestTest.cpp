// The manifest of a batch: what it accepts, and for what it refuses, the line and column that an
// editor jumps to. A line that cannot be read is an item of its own, refused alone; only errors
// between lines make the whole manifest wrong, and such a manifest yields no item at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/BatchManifest.h"
#include "tests/support/TempDir.h"

namespace {

// Feeds small manifests to BatchManifest::parse and BatchManifest::read and compares the result
// with expected values. The first test is a table: a row holds a text and either its items with
// their problems or its errors, and one loop checks the rows. The fixture lays out real sources, a
// folder and a link to it, because comparing the paths of two lines depends on what is on disk.
// The other two tests check the settings that an item carries and the manifests that come from a
// file.
struct Problem {
    int line;
    // Counted from 1 in characters, a tab being one: in "a.mp4\tout/a.acf\tHiFi" the source takes
    // 1 to 5, the output 7 to 15, and the third field starts at 17.
    int column;
    // Owns its text because one row joins the path of the fresh folder into it.
    std::string words;  // a part of the message
};

// One row of the table. A row with errors has 0 items and no item problems; a good row leaves
// errors out and gets the empty default.
struct ManifestCase {
    const char* name;
    std::string text;
    // Of a good manifest: how many items, and the problem of each item that has one, by index.
    std::size_t items;
    std::map<std::size_t, Problem> itemProblems;
    // Errors of the manifest as a whole; then it has no items.
    std::vector<Problem> errors = {};
};

// Google Test builds a new fixture for each test, so each starts with its own folder and nothing
// left from another.
class BatchManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("a.mp4"), "a");
        writeFile(dir.file("b.mp4"), "b");
        std::filesystem::create_directory(dir.file("out"));
        // A second spelling of the same folder: link/a.acf and out/a.acf are one file, which
        // comparing the path texts alone would miss.
        std::filesystem::create_symlink(dir.file("out"), dir.file("link"));
    }
    TempDir dir;
};

// The column points at the part to correct: a wrong key at the start of its field, a wrong value
// just after the equals sign. For "profiles=Modem,hifi" that is 17 + 9 = 26, the start of the
// whole list and not of "hifi". A missing tab is reported just past the end of the line, so at 6
// for "a.mp4".
TEST_F(BatchManifestTest, EveryLineIsAnItemAndEachProblemNamesItsLineAndColumn) {
    // In the row with comments, seven lines give two items: a line of spaces or of a single tab is
    // blank, not an item with an empty source. In the row with accented letters, the output is 11
    // characters but 13 bytes, so the key is at column 19, where counting bytes would give 21.
    const ManifestCase cases[] = {
        {"one line", "a.mp4\tout/a.acf\n", 1, {}},
        {"no line end at the end", "a.mp4\tout/a.acf", 1, {}},
        {"comments, blank lines and CRLF line ends",
         "# clips of May\n\n   \na.mp4\tout/a.acf\t# the first\r\n\t\n#b.mp4\tout/b.acf\n"
         "b.mp4\tout/b.acf\tprofiles=HiFi\r\n",
         2,
         {}},
        {"every key",
         "a.mp4\tout/a.acf\tprofiles=Modem,LoFi\tstart=3\tend=10\thtml=1\ttoolbar=0\n",
         1,
         {}},
        {"an empty manifest", "", 0, {}},
        // Whether a source is there is the run's question: it may be gone with its output done.
        {"a missing source", "a.mp4\tout/a.acf\nmissing.mp4\tout/m.acf\n", 2, {}},
        {"a line without an output",
         "a.mp4\n",
         1,
         {{0, {1, 6, "expected SOURCE, a tab, then OUTPUT"}}}},
        {"spaces instead of a tab",
         "a.mp4  out/a.acf\n",
         1,
         {{0, {1, 17, "expected SOURCE, a tab, then OUTPUT"}}}},
        {"an empty source", "\tout/a.acf\n", 1, {{0, {1, 1, "the source is empty"}}}},
        {"a field that is no key=value",
         "a.mp4\tout/a.acf\tHiFi\n",
         1,
         {{0, {1, 17, "expected key=value, found \"HiFi\""}}}},
        {"an unknown key, between good lines",
         "a.mp4\tout/a.acf\nb.mp4\tout/b.acf\tprofile=HiFi\nb.mp4\tout/c.acf\n",
         3,
         {{1, {2, 17, "unknown key \"profile\""}}}},
        {"a key twice",
         "a.mp4\tout/a.acf\tstart=1\tstart=2\n",
         1,
         {{0, {1, 25, "start is given twice"}}}},
        {"an unknown profile",
         "a.mp4\tout/a.acf\tprofiles=Modem,hifi\n",
         1,
         {{0, {1, 26, "unknown profile \"hifi\""}}}},
        {"no profile", "a.mp4\tout/a.acf\tprofiles=\n", 1, {{0, {1, 26, "at least one of"}}}},
        {"a time that is no whole number",
         "a.mp4\tout/a.acf\tend=1.5\n",
         1,
         {{0, {1, 21, "end takes whole seconds"}}}},
        {"a switch that is neither 0 nor 1",
         "a.mp4\tout/a.acf\thtml=yes\n",
         1,
         {{0, {1, 22, "html takes 0 or 1"}}}},
        {"a control character", "a.mp4\tout/a\x01.acf\n", 1, {{0, {1, 12, "control character"}}}},
        {"columns count characters, not bytes",
         "a.mp4\tout/\xc3\xa9t\xc3\xa9.acf\tx=1\n",
         1,
         {{0, {1, 19, "unknown key \"x\""}}}},
        {"the first problem of a line is its reason",
         "a.mp4\tout/a.acf\tx=1\tend=-1\n",
         1,
         {{0, {1, 17, "unknown key \"x\""}}}},
        {"duplicate outputs",
         "a.mp4\tout/a.acf\nb.mp4\tout/../out/a.acf\n",
         0,
         {},
         {{2, 7, "is also the output of line 1"}}},
        {"duplicate outputs through a link to the folder",
         "a.mp4\tout/a.acf\nb.mp4\tlink/a.acf\n",
         0,
         {},
         {{2, 7, "is also the output of line 1"}}},
        {"a wrong line still claims its output",
         "a.mp4\tout/a.acf\tx=1\nb.mp4\tout/a.acf\n",
         0,
         {},
         {{2, 7, "is also the output of line 1"}}},
        {"one line's output is another's source",
         "a.mp4\tout/a.acf\nout/a.acf\tout/b.acf\n",
         0,
         {},
         {{2, 1, "the source " + dir.file("out/a.acf") + " is the output of line 1"}}},
        {"the same, the reader first and spelled through the link",
         "link/a.acf\tout/b.acf\nb.mp4\tout/a.acf\n",
         0,
         {},
         {{1, 1, "is the output of line 2"}}},
        {"a hard link to another line's source is that source",
         "a.mp4\tout/a.acf\nb.mp4\thard.acf\n",
         0,
         {},
         {{1, 1, "is the output of line 2"}}},
    };
    std::filesystem::create_hard_link(dir.file("a.mp4"), dir.file("hard.acf"));
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchManifest manifest = BatchManifest::parse(c.text, dir.path());
        // A wrong count ends the test here, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(manifest.errors().size(), c.errors.size());
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            const BatchManifest::Error& error = manifest.errors()[i];
            EXPECT_EQ(error.line, c.errors[i].line) << error.message;
            EXPECT_EQ(error.column, c.errors[i].column) << error.message;
            // Only a part of the message is compared, so the rest of its wording can change
            // without breaking the row.
            EXPECT_NE(error.message.find(c.errors[i].words), std::string::npos) << error.message;
        }
        if (!c.errors.empty()) {
            EXPECT_FALSE(manifest.valid());
            EXPECT_TRUE(manifest.items().empty()) << "a wrong manifest must run nothing";
            // There are no items to look at, so the checks for a good manifest are skipped.
            continue;
        }
        // Rows with item problems come through here too: a line refused alone leaves the manifest
        // valid.
        EXPECT_TRUE(manifest.valid());
        ASSERT_EQ(manifest.items().size(), c.items);
        for (std::size_t i = 0; i < c.items; ++i) {
            const BatchItem& item = manifest.items()[i];
            // A refused line keeps its place: with an unknown key in the second of three lines,
            // the third is still index 2. If refused lines were left out, the indexes after them
            // would shift.
            EXPECT_EQ(item.index, static_cast<int32_t>(i)) << "indexes count every item";
            // A missing entry means that the item must be good, so an unexpected problem fails the
            // row as well.
            const auto expected = c.itemProblems.find(i);
            if (expected == c.itemProblems.end()) {
                EXPECT_EQ(item.problem, "") << i;
                continue;
            }
            EXPECT_EQ(item.line, expected->second.line);
            EXPECT_EQ(item.problemColumn, expected->second.column) << item.problem;
            EXPECT_NE(item.problem.find(expected->second.words), std::string::npos) << item.problem;
        }
    }
}

// The first item gives only its paths and so shows the defaults; the second sets every key to
// something else.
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
    // Without a profiles key all three are on, the page is off and the toolbar is on.
    EXPECT_EQ(first.settings.profiles, (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(first.settings.startTimeText, "0");
    EXPECT_EQ(first.settings.endTimeText, "0");
    EXPECT_FALSE(first.html);
    EXPECT_TRUE(first.toolbar);

    const BatchItem& second = manifest.items()[1];
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(second.line, 3);
    EXPECT_EQ(second.settings.sourcePath, dir.file("b.mp4"));
    // Naming two profiles switches the third off: the list replaces the default and does not add
    // to it.
    EXPECT_EQ(second.settings.profiles, (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(second.settings.startTimeText, "5");
    EXPECT_EQ(second.settings.endTimeText, "20");
    EXPECT_TRUE(second.html);
    EXPECT_FALSE(second.toolbar);
}

TEST_F(BatchManifestTest, AManifestThatCannotBeReadIsAnErrorOfItsOwn) {
    // A name that does not exist and a folder, which exists but cannot be read as a file, must
    // give the same error.
    for (const std::string& path : {dir.file("none.tsv"), dir.path()}) {
        const BatchManifest manifest = BatchManifest::read(path);
        ASSERT_EQ(manifest.errors().size(), 1u) << path;
        EXPECT_EQ(manifest.errors()[0].line, 0);
        EXPECT_NE(manifest.errors()[0].message.find("cannot read the manifest"), std::string::npos);
    }
    // Read from a file, relative paths start from the file's folder, not the current one.
    writeFile(dir.file("out/list.tsv"), "../a.mp4\ta.acf\n");
    // The manifest lies in out, so "../a.mp4" leads back up to the source and "a.acf" lands in
    // out. The expected paths have no ".." left in them.
    const BatchManifest manifest = BatchManifest::read(dir.file("out/list.tsv"));
    // The message is evaluated only when the assertion fails, so a valid manifest with no errors
    // is not indexed.
    ASSERT_TRUE(manifest.valid()) << manifest.errors()[0].message;
    EXPECT_EQ(manifest.items()[0].settings.sourcePath, dir.file("a.mp4"));
    EXPECT_EQ(manifest.items()[0].settings.outputPath, dir.file("out/a.acf"));
}

}  // namespace
