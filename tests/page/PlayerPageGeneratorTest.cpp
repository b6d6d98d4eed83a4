// The second page: NAME-player.html with the browser player, beside the applet page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "page/HtmlPageGenerator.h"
#include "page/PlayerPageGenerator.h"
#include "tests/support/PageJobFolders.h"
#include "tests/support/TempDir.h"

namespace {

const VendorLinks kLinks("https://pelloria-labs.example");

// The page for party.acf with Modem and LoFi of a 5:4 source, with the toolbar, in full.
const std::string kPartyPage =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Ardentcast - party.acf</title>\n"
    "</head>\n"
    "<body style=\"font-family: Verdana, sans-serif; font-size: 10px;\">\n"
    "<main style=\"text-align: center;\">\n"
    "<h1 style=\"font-size: 1.17em; margin: 1em 0;\">Ardentcast</h1>\n"
    "<!-- Ardentcast copy code from here -->\n"
    "<script>if (location.protocol !== 'file:') { var u = new URL('party.acf', "
    "document.baseURI).href; window.ardentcastFirstRead = { url: u, bytes: 4096, answer: fetch(u, "
    "{ priority: 'high', headers: { Range: 'bytes=0-4095' } }).catch(function () { return null; }) "
    "}; }</script>\n"
    "<link rel=\"stylesheet\" href=\"ardentcast-player/ardentcast-player.css\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/ardentcast-player.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/acf-body-stream.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/acf-reader.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/decoder-loader.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/messages.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/playback-clock.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/playback.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/player-controls.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/player-state.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/sound.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/switch-controller.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/switch-rule.js\">\n"
    "<link rel=\"modulepreload\" href=\"ardentcast-player/throughput-estimator.js\">\n"
    "<link rel=\"preload\" href=\"ardentcast-player/ogv-es2017.js\" as=\"script\">\n"
    "<script>if (location.protocol !== 'file:') { window.ardentcastDecoderFiles = {}; "
    "['ogv-worker-audio.js', 'ogv-worker-video.js', 'ogv-demuxer-ogg-wasm.js', "
    "'ogv-demuxer-ogg-wasm.wasm', 'ogv-decoder-video-theora-wasm.js', "
    "'ogv-decoder-video-theora-wasm.wasm', 'ogv-decoder-audio-vorbis-wasm.js', "
    "'ogv-decoder-audio-vorbis-wasm.wasm'].forEach(function (n) { "
    "window.ardentcastDecoderFiles[n] = fetch('ardentcast-player/' + n, { priority: 'low' })"
    ".then(function (r) { return r.ok ? r.arrayBuffer() : null; }).catch(function () { return "
    "null; }); }); }</script>\n"
    "<ardentcast-player id=\"ardentcast-player\" src=\"party.acf\" controls playsinline "
    "style=\"width: 322px; height: 318px;\"><span class=\"ardentcast-loading\" "
    "role=\"status\">Loading\xE2\x80\xA6</span></ardentcast-player>\n"
    "<p id=\"ardentcast-message\" data-from-disk=\"This video plays when the page comes from a web "
    "server. To watch it on this computer, run: ardentcast-inspect --play party.acf (or copy "
    "party.acf, this page and the ardentcast-player folder to a web server).\" hidden></p>\n"
    "<script>if (location.protocol === 'file:') { var m = "
    "document.getElementById('ardentcast-message'); m.textContent = "
    "m.getAttribute('data-from-disk'); m.setAttribute('data-reason', 'from-disk'); m.hidden = "
    "false; }</script>\n"
    "<script type=\"module\" src=\"ardentcast-player/ardentcast-player.js\"></script>\n"
    "<!-- Ardentcast copy code to here -->\n"
    "<p>Video: party.acf</p>\n"
    "<p>Ardentcast, a Pelloria Labs solution<br><a href=\"https://pelloria-labs.example/"
    "ardentcast\" target=\"_blank\">pelloria-labs.example</a></p>\n"
    "</main>\n"
    "</body>\n"
    "</html>\n";

class PlayerPageGeneratorTest : public ::testing::Test, protected PageJobFolders {
protected:
    PlayerPageGenerator generator{kLinks};
};

TEST_F(PlayerPageGeneratorTest, WritesThePageAndCopiesThePlayerFolder) {
    const HtmlPageResult result = generator.GeneratePlayerPage(party());

    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_TRUE(result.pageWritten);
    EXPECT_EQ(result.pagePath, outDir() + "/party-player.html");
    EXPECT_EQ(readFile(result.pagePath), kPartyPage);
    EXPECT_EQ(readFile(outDir() + "/ardentcast-player/ardentcast-player.js"), "// player");
    EXPECT_EQ(readFile(outDir() + "/ardentcast-player/ogv-decoder-video-theora-wasm.wasm"),
              std::string("\0asm", 4));
}

TEST_F(PlayerPageGeneratorTest, ToolBarOptionShowsOrHidesTheControlBarAndItsRoom) {
    HtmlPageRequest request = party();
    request.graphicToolBar = false;
    request.largestWidth = 432;
    request.largestHeight = 336;
    const std::string page = generator.pageText(request);
    EXPECT_NE(page.find("src=\"party.acf\" playsinline style=\"width: 434px; height: 338px;\""),
              std::string::npos)
        << page;
    request.graphicToolBar = true;
    EXPECT_NE(generator.pageText(request).find(
                  "src=\"party.acf\" controls playsinline style=\"width: 434px; height: 398px;\""),
              std::string::npos);
}

TEST_F(PlayerPageGeneratorTest, SnippetHoldsEverythingThePlayerNeeds) {
    const std::string page = generator.pageText(party());
    const auto from = page.find("<!-- Ardentcast copy code from here -->\n");
    const auto to = page.find("<!-- Ardentcast copy code to here -->\n");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string snippet = page.substr(from, to - from);
    for (const char* part : {"ardentcast-player.css", "<ardentcast-player id=\"ardentcast-player\"",
                             "id=\"ardentcast-message\"", "ardentcast-player.js"}) {
        EXPECT_NE(snippet.find(part), std::string::npos) << part;
    }
}

TEST_F(PlayerPageGeneratorTest, FileNameIsAnEscapedAddressAndEscapedText) {
    struct Case {
        std::string name;
        std::string src;
        std::string shown;
        // The command that plays it, as the page opened from disk shows it (a shell word, then
        // HTML text).
        std::string command;
    };
    const Case cases[] = {
        {"party.acf", "party.acf", "party.acf", "--play party.acf "},
        {"my party #1?.acf", "my%20party%20%231%3F.acf", "my party #1?.acf",
         "--play &#39;my party #1?.acf&#39; "},
        {"a&b \"c\" <d>'.acf", "a%26b%20%22c%22%20%3Cd%3E%27.acf",
         "a&amp;b &quot;c&quot; &lt;d&gt;&#39;.acf",
         "--play &#39;a&amp;b &quot;c&quot; &lt;d&gt;&#39;\\&#39;&#39;.acf&#39; "},
        {"F\xC3\xAAte \xE2\x82\xAC.acf", "F%C3%AAte%20%E2%82%AC.acf",
         "F\xC3\xAAte \xE2\x82\xAC.acf", "--play &#39;F\xC3\xAAte \xE2\x82\xAC.acf&#39; "},
        // Not UTF-8: read as Latin-1, so the page stays valid UTF-8.
        {"caf\xE9.acf", "caf%E9.acf", "caf\xC3\xA9.acf", "--play &#39;caf\xC3\xA9.acf&#39; "},
    };
    for (const Case& c : cases) {
        HtmlPageRequest request = party();
        request.outputPath = outDir() + "/" + c.name;
        const std::string page = generator.pageText(request);
        EXPECT_NE(page.find(" src=\"" + c.src + "\" "), std::string::npos) << c.name << "\n"
                                                                           << page;
        // The first read asks for the same address, inside a script's quotes.
        EXPECT_NE(page.find("new URL('" + c.src + "', document.baseURI)"), std::string::npos)
            << c.name;
        EXPECT_NE(page.find("<p>Video: " + c.shown + "</p>"), std::string::npos) << c.name;
        EXPECT_NE(page.find("<title>Ardentcast - " + c.shown + "</title>"), std::string::npos);
        EXPECT_NE(page.find(c.command), std::string::npos) << c.name << "\n" << page;
    }
}

TEST(PlayerPagePath, IsTheOutputPathWithoutItsExtensionAndPlayerHtml) {
    struct Case {
        const char* output;
        const char* page;
    };
    const Case cases[] = {
        {"/clips/party.acf", "/clips/party-player.html"},
        {"party.acf", "party-player.html"},
        {"/clips/party.v2.acf", "/clips/party.v2-player.html"},
        {"/my.clips/party", "/my.clips/party-player.html"},
        {"/clips/.acf", "/clips/.acf-player.html"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerPageGenerator::pagePathOf(c.output), c.page) << c.output;
    }
}

TEST_F(PlayerPageGeneratorTest, MissingPlayerFolderIsReportedAndThePageStillComes) {
    HtmlPageRequest request = party();
    request.applicationDirectory = file("nowhere");
    const HtmlPageResult result = generator.GeneratePlayerPage(request);

    EXPECT_TRUE(result.pageWritten);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_NE(result.problems[0].find(file("nowhere") + "/ardentcast-player"), std::string::npos)
        << result.problems[0];
}

TEST_F(PlayerPageGeneratorTest, SecondRunReplacesPageAndPlayerFilesAndLeavesNoTemporaryFiles) {
    generator.GeneratePlayerPage(party());
    writeFile(playerDir() + "/ardentcast-player.js", "// newer player");
    HtmlPageRequest request = party();
    request.graphicToolBar = false;
    const HtmlPageResult result = generator.GeneratePlayerPage(request);

    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_EQ(readFile(result.pagePath), generator.pageText(request));
    EXPECT_EQ(readFile(outDir() + "/ardentcast-player/ardentcast-player.js"), "// newer player");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(outDir())) {
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
    }
}

TEST_F(PlayerPageGeneratorTest, MissingOutputFolderIsReportedOnce) {
    HtmlPageRequest request = party();
    request.outputPath = file("gone") + "/party.acf";
    const HtmlPageResult result = generator.GeneratePlayerPage(request);

    EXPECT_FALSE(result.pageWritten);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_NE(result.problems[0].find(file("gone") + "/party-player.html"), std::string::npos);
    EXPECT_FALSE(fileExists(file("gone")));
}

}  // namespace
