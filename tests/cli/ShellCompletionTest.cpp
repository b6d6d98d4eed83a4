// The bash completion of the command-line programs, run through bash's own completion machinery
// (the function the file registers with complete, called with COMP_WORDS and COMP_CWORD as
// readline would) in a folder of files of every kind a command line names.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

const std::string kScript =
    std::string(ARDENTCAST_SOURCE_DIR) + "/packaging/bash-completion/ardentcast";

std::string singleQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A folder with sources, .acf files, pictures, Ogg files, other files and a subfolder.
class CompletionFolder {
public:
    CompletionFolder() {
        for (const char* name : {"clip.mp4", "HOLIDAY.MOV", "old.avi", "song.mp3", "notes.txt",
                                 "film.acf", "OLD.ACF", "frame.png", "body.ogg", "list.tsv"}) {
            writeFile(folder.file(name), "");
        }
        std::filesystem::create_directory(folder.file("sub"));
    }
    TempDir folder;
};

// The completions bash offers for the words of a command line, the last one being the word under
// the cursor (empty after a space), sorted.
std::set<std::string> complete(const std::string& folder, const std::vector<std::string>& words) {
    std::string array;
    std::string line;
    for (const std::string& word : words) {
        array += " " + singleQuoted(word);
        line += (line.empty() ? "" : " ") + word;
    }
    const std::string script =
        ". /usr/share/bash-completion/bash_completion && . " + singleQuoted(kScript) + " && cd " +
        singleQuoted(folder) + " && COMP_WORDS=(" + array +
        ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && COMP_LINE=" + singleQuoted(line) +
        " && COMP_POINT=${#COMP_LINE} && "
        "spec=$(complete -p \"${COMP_WORDS[0]}\") && function=${spec##*-F } && "
        "function=${function%% *} && "
        "\"$function\" \"${COMP_WORDS[0]}\" \"${COMP_WORDS[COMP_CWORD]}\" "
        "\"${COMP_WORDS[COMP_CWORD-1]}\" 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::string output;
    EXPECT_EQ(runCommand("bash -c " + singleQuoted(script), &output), 0) << output;
    std::set<std::string> offered;
    std::istringstream lines(output);
    std::string word;
    while (std::getline(lines, word)) {
        if (!word.empty()) offered.insert(word);
    }
    return offered;
}

using Words = std::set<std::string>;

TEST(ShellCompletion, OffersWhatEachPlaceOfTheCommandLineTakes) {
    const Words videos = {"clip.mp4", "HOLIDAY.MOV", "old.avi", "body.ogg", "sub"};
    const Words acfs = {"film.acf", "OLD.ACF", "sub"};
    const Words everything = {"clip.mp4",  "HOLIDAY.MOV", "old.avi", "song.mp3",
                              "notes.txt", "film.acf",    "OLD.ACF", "frame.png",
                              "body.ogg",  "list.tsv",    "sub"};
    struct Case {
        std::vector<std::string> words;
        Words expected;
    };
    const Case cases[] = {
        // ardentcast-encode: options, profile lists, the source, then the output.
        {{"ardentcast-encode", "--pro"}, {"--profiles", "--progress"}},
        {{"ardentcast-encode", "--no"}, {"--no-toolbar"}},
        {{"ardentcast-encode", "--ver"}, {"--verbose", "--version"}},
        {{"ardentcast-encode", "--profiles", ""}, {"Modem", "LoFi", "HiFi"}},
        {{"ardentcast-encode", "--profiles", "Modem,"}, {"Modem,LoFi", "Modem,HiFi"}},
        {{"ardentcast-encode", "--profiles", "HiFi,Modem,L"}, {"HiFi,Modem,LoFi"}},
        {{"ardentcast-encode", "--profiles", "Modem,LoFi,HiFi,"}, {}},
        {{"ardentcast-encode", ""}, videos},
        {{"ardentcast-encode", "--profiles", "LoFi", "--start", "5", "c"}, {"clip.mp4"}},
        {{"ardentcast-encode", "--start", ""}, {}},
        {{"ardentcast-encode", "--progress", ""}, everything},
        {{"ardentcast-encode", "--quiet", "clip.mp4", ""}, acfs},
        {{"ardentcast-encode", "clip.mp4", "--html", ""}, acfs},
        {{"ardentcast-encode", "clip.mp4", "film.acf", ""}, {}},
        {{"ardentcast-encode", "--info", "clip.mp4", ""}, {}},
        // ardentcast-inspect: the file; the values of --extract and --thumbnail in their order.
        {{"ardentcast-inspect", ""}, acfs},
        {{"ardentcast-inspect", "--json", "f"}, {"film.acf"}},
        {{"ardentcast-inspect", "--thu"}, {"--thumbnail"}},
        {{"ardentcast-inspect", "--thumbnail", ""}, {"128", "256", "512", "1024"}},
        {{"ardentcast-inspect", "--thumbnail", "256", ""}, acfs},
        {{"ardentcast-inspect", "--thumbnail", "256", "film.acf", ""}, {"frame.png", "sub"}},
        {{"ardentcast-inspect", "--thumbnail", "256", "film.acf", "t.png", ""}, {}},
        {{"ardentcast-inspect", "--extract", "0", ""}, {"body.ogg", "sub"}},
        {{"ardentcast-inspect", "--extract", "0", "out.ogg", ""}, acfs},
        {{"ardentcast-inspect", "--extract", "0", "out.ogg", "film.acf", ""}, {}},
        {{"ardentcast-inspect", "--play", ""}, acfs},
        {{"ardentcast-inspect", "--play", "film.acf", "--no"}, {"--no-browser"}},
        // ardentcast-batch: the manifest, of any name; the journal.
        {{"ardentcast-batch", ""}, everything},
        {{"ardentcast-batch", "--d"}, {"--dry-run"}},
        {{"ardentcast-batch", "--q"}, {"--quiet"}},
        {{"ardentcast-batch", "--jobs", ""}, {}},
        {{"ardentcast-batch", "--index", "3", "--log", "n"}, {"notes.txt"}},
        {{"ardentcast-batch", "--force", "list.tsv", ""}, {}},
    };
    CompletionFolder files;
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        EXPECT_EQ(complete(files.folder.path(), c.words), c.expected) << "[" << line << "]";
    }
}

// Every option a program's --help names is offered after "--", so a new option cannot be
// forgotten here. A program this build does not make is left out.
TEST(ShellCompletion, OffersEveryOptionTheProgramsName) {
    CompletionFolder files;
    for (const char* program : {"ardentcast-encode", "ardentcast-inspect", "ardentcast-batch"}) {
        if (!fileExists(builtProgram(program))) continue;
        std::string help;
        runCommand("'" + builtProgram(program) + "' --help 2>&1", &help);
        Words named;
        // Every "--name" in the text, ending at the first character that is no letter or '-'.
        for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at)) {
            std::size_t end = at + 2;
            while (end < help.size() &&
                   (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-')) {
                ++end;
            }
            if (end > at + 2) named.insert(help.substr(at, end - at));
            at = end;
        }
        EXPECT_GT(named.size(), 2u) << program << "\n" << help;
        const Words offered = complete(files.folder.path(), {program, "--"});
        for (const std::string& name : named) {
            EXPECT_EQ(offered.count(name), 1u) << program << " does not complete " << name;
        }
    }
}

}  // namespace
