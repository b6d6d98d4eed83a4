// ardentcast-encode --html: the window's page, written beside the output after a finished job.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "page/HtmlPageGenerator.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

// A 5:4 source: Modem and LoFi come out at 240 x 192 and 320 x 256.
std::string fiveByFourClip() {
    // At 5:4 the heights are 240 x 4/5 = 192 and 320 x 4/5 = 256.
    return clips::fiveByFour();
}

// Quotes only the program's path; callers quote the paths inside arguments. The output receives
// standard output and standard error together.
int runEncoder(const std::string& program, const std::string& arguments, std::string& output) {
    return runCommand("'" + program + "' --quiet " + arguments + " 2>&1", &output);
}

// The encoder is copied to a folder of its own, so the test decides which player files lie beside
// it. Placeholder contents are enough, since only the copying is compared.
TEST(EncodeHtml, WritesTheWindowsPageAndCopiesThePlayerFromBesideTheProgram) {
    TempDir temp;
    const std::string program = temp.file("program");
    const std::string clips = temp.file("clips");
    ::mkdir(program.c_str(), 0755);
    ::mkdir(clips.c_str(), 0755);
    std::filesystem::copy_file(builtProgram("ardentcast-encode"), program + "/ardentcast-encode");
    writeFile(program + "/ardentcast.jar", "archive");
    writeFile(program + "/ardentcast_tb1.jpg", "picture");

    std::string output;
    const int status = runEncoder(
        program + "/ardentcast-encode",
        "--profiles Modem,LoFi --html '" + fiveByFourClip() + "' '" + clips + "/party.acf'",
        output);
    ASSERT_EQ(status, 0) << output;

    // Describes the same job to the page generator, so the comparison shows that the command line
    // passes on the right profiles, toolbar choice and largest picture, here LoFi's 320 x 256.
    HtmlPageRequest request;
    request.outputPath = clips + "/party.acf";
    request.modemSelected = true;
    request.lofiSelected = true;
    request.graphicToolBar = true;
    request.largestWidth = 320;
    request.largestHeight = 256;
    const std::string expected = HtmlPageGenerator().pageText(request);
    // Pins the size in the expected text itself, which the comparison with the generator's own
    // output could not do: 320 + 2 columns and 256 + 18 rows with the toolbar.
    EXPECT_NE(expected.find(" width=\"322\" height=\"274\" "), std::string::npos);
    EXPECT_EQ(readFile(clips + "/party.htm"), expected);
    EXPECT_EQ(readFile(clips + "/ardentcast.jar"), "archive");
    EXPECT_EQ(readFile(clips + "/ardentcast_tb1.jpg"), "picture");
    EXPECT_EQ(output.find("ardentcast.jar"), std::string::npos) << output;
    // The player page comes beside it; its folder is missing beside the copied program.
    EXPECT_NE(readFile(clips + "/party-player.html").find("src=\"party.acf\" controls"),
              std::string::npos);
    // The missing player folder is named in the output, yet the job has already been seen to end
    // with 0.
    EXPECT_NE(output.find(program + "/ardentcast-player"), std::string::npos) << output;
}

TEST(EncodeHtml, PlayerPageAndTheBuiltPlayerComeBesideTheOutput) {
    TempDir temp;
    // The space in the name shows that the page's address is escaped as %20 while the files on
    // disk keep the plain name.
    const std::string target = temp.file("my clip.acf");
    std::string output;
    // Makes sure the build produced the player; otherwise the comparisons below would say nothing
    // about copying.
    ASSERT_TRUE(fileExists(builtProgram("ardentcast-player/ardentcast-player.js")));
    const int status = runEncoder(
        builtProgram("ardentcast-encode"),
        "--profiles Modem --html --no-toolbar '" + fiveByFourClip() + "' '" + target + "'", output);
    ASSERT_EQ(status, 0) << output;

    const std::string page = readFile(temp.file("my clip-player.html"));
    // Modem's 240 x 192 picture with 2 added each way.
    EXPECT_NE(page.find("src=\"my%20clip.acf\" playsinline style=\"width: 242px; height: 194px;\""),
              std::string::npos)
        << page;
    for (const char* file :
         {"ardentcast-player.js", "acf-reader.js", "ogv-es2017.js", "ogv-demuxer-ogg-wasm.wasm",
          "ogv-decoder-video-theora-wasm.wasm", "ogv-decoder-audio-vorbis-wasm.wasm"}) {
        EXPECT_EQ(readFile(temp.file("ardentcast-player/") + file),
                  readFile(builtProgram("ardentcast-player/") + file))
            << file;
    }
    // Only the Ogg, Theora and Vorbis pieces of the decoder.
    for (const char* unused : {"ogv-demuxer-webm-wasm.wasm", "ogv-decoder-video-vp9-wasm.wasm",
                               "ogv-decoder-audio-opus-wasm.wasm"}) {
        EXPECT_FALSE(fileExists(temp.file("ardentcast-player/") + unused)) << unused;
    }
}

TEST(EncodeHtml, WithoutToolBarAndWithoutPlayerFilesThePageStillComesAndTheGapIsNamed) {
    TempDir temp;
    const std::string target = temp.file("party.acf");
    std::string output;
    // The build folder holds no player files.
    ASSERT_FALSE(fileExists(builtProgram("ardentcast.jar")));
    const int status = runEncoder(
        builtProgram("ardentcast-encode"),
        "--profiles LoFi --html --no-toolbar '" + fiveByFourClip() + "' '" + target + "'", output);
    // A missing player archive is reported but does not fail the job, because the encoding itself
    // succeeded.
    EXPECT_EQ(status, 0) << output;

    const std::string page = readFile(temp.file("party.htm"));
    EXPECT_NE(page.find("Stream: ADSL</p>"), std::string::npos) << page;
    EXPECT_EQ(page.find("ToolbarSkinPath"), std::string::npos);
    EXPECT_NE(output.find("ardentcast.jar"), std::string::npos) << output;
    // Without the toolbar the page does not need its picture, so the picture must not be listed as
    // missing.
    EXPECT_EQ(output.find("ardentcast_tb1.jpg"), std::string::npos) << output;
}

TEST(EncodeHtml, NoPageUnlessAsked) {
    TempDir temp;
    std::string output;
    ASSERT_EQ(
        runEncoder(builtProgram("ardentcast-encode"),
                   "--profiles Modem '" + fiveByFourClip() + "' '" + temp.file("party.acf") + "'",
                   output),
        0)
        << output;
    // Shows that the job did write its video, so the missing page below comes from the absent
    // option and not from a failed run.
    EXPECT_TRUE(fileExists(temp.file("party.acf")));
    EXPECT_FALSE(fileExists(temp.file("party.htm")));
}

}  // namespace
