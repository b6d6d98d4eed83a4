/*
 * Checks the parsers of both command-line programs in-process, without starting either program.
 * CommandLine turns a list of literals into a writable argc and argv, which go to
 * EncodeOptions::parse or BatchOptions::parse. The first test compares the error text of rejected
 * lines, the second the fields of accepted ones.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "cli/batch/BatchOptions.h"
#include "cli/encode/EncodeOptions.h"

namespace {

// argv as the programs receive it, with the program's name first.
class CommandLine {
public:
    CommandLine(std::initializer_list<const char*> arguments) : text_{"program"} {
        text_.insert(text_.end(), arguments.begin(), arguments.end());
        // Pointers are taken only once text_ is complete, because a later insertion could move the
        // strings and leave them dangling.
        for (std::string& argument : text_) pointers_.push_back(argument.data());
        // The closing null follows the argv convention and is not counted by argc(): {"-x",
        // "m.tsv"} gives argc 3 and four pointers.
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> pointers_;
};

struct UsageErrorCase {
    const char* name;
    bool batch;  // which program's parser
    // Does not own its strings' array: that array lives as long as the case table it is written
    // in, so a case must not outlive the table.
    std::initializer_list<const char*> arguments;
    // The whole message, compared exactly; empty where parsing stops without an error, as for
    // --help.
    const char* error;
};

}  // namespace

TEST(CommandLineOptions, UsageErrorsNameTheOptionAtFault) {
    const UsageErrorCase cases[] = {
        {"value missing at the end",
         false,
         {"a.mp4", "b.acf", "--profiles"},
         "--profiles needs a value"},
        {"range value missing", false, {"a.mp4", "b.acf", "--end"}, "--end needs a value"},
        {"batch value missing", true, {"m.tsv", "--jobs"}, "--jobs needs a value"},
        {"unknown option",
         false,
         {"--frobnicate", "a.mp4", "b.acf"},
         "unknown option --frobnicate"},
        {"unknown short option", true, {"-x", "m.tsv"}, "unknown option -x"},
        {"third name", false, {"a.mp4", "b.acf", "c.acf"}, "too many arguments"},
        {"second manifest", true, {"m.tsv", "n.tsv"}, "one MANIFEST at a time"},
        {"no threads",
         false,
         {"--threads", "0", "a.mp4", "b.acf"},
         "--threads takes a number of threads from 1 up, not \"0\""},
        {"threads not a number",
         false,
         {"a.mp4", "b.acf", "--threads", "two"},
         "--threads takes a number of threads from 1 up, not \"two\""},
        {"threads for a probe",
         false,
         {"--info", "--threads", "2", "a.mp4"},
         "--threads does not go with --info"},
        {"help", true, {"--help"}, ""},
    };
    for (const UsageErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLine line(c.arguments);
        // A starting text that no case expects: the empty error of --help then proves that the
        // parser cleared it.
        std::string error = "unset";
        // The two parsers return different optional types, so only has_value() gives the branches
        // a common type.
        const bool parsed = c.batch
                                ? BatchOptions::parse(line.argc(), line.argv(), error).has_value()
                                : EncodeOptions::parse(line.argc(), line.argv(), error).has_value();
        EXPECT_FALSE(parsed);
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLineOptions, AValueIsTakenAsItStandsAndALoneDashIsAName) {
    // A value that looks like an option still belongs to the option before it.
    CommandLine encode({"--progress", "-", "-", "out.acf", "--start", "3"});
    std::string error;
    const auto options = EncodeOptions::parse(encode.argc(), encode.argv(), error);
    // Stops here on failure, since the lines below dereference the optional.
    ASSERT_TRUE(options) << error;
    // The first dash is consumed by --progress, so the second one becomes the source and out.acf
    // the output.
    EXPECT_EQ(options->progressTarget, "-");
    EXPECT_EQ(options->settings.sourcePath, "-");
    EXPECT_EQ(options->settings.outputPath, "out.acf");
    EXPECT_EQ(options->settings.startTimeText, "3");

    CommandLine batch({"--log", "--quiet", "m.tsv", "--index", "2"});
    const auto batchOptions = BatchOptions::parse(batch.argc(), batch.argv(), error);
    ASSERT_TRUE(batchOptions) << error;
    EXPECT_EQ(batchOptions->logPath, "--quiet");
    // --quiet was used up as the log path, so it must not also switch the option on.
    EXPECT_FALSE(batchOptions->quiet);
    EXPECT_EQ(batchOptions->manifest, "m.tsv");
    // The index is still text after parsing, hence "2" and not a number.
    EXPECT_EQ(batchOptions->index, "2");
}
