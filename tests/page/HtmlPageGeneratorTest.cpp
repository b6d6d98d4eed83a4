/*
 * Checks the applet page written beside an encoded clip, and the player files copied next to it,
 * against one page spelled out in full. Each fixture test starts from the request built by
 * workedExample(), as it stands or with a few fields changed, and passes it to GenerateHtmlPage(),
 * which works on disk, or to pageText(), which returns the page as a string. Pages expected for
 * other requests are mostly derived from that one literal, so a change of wording on the page has
 * to be made there too. The failure tests take away a source or target folder or file and look at
 * the problems reported. Two plain tests at the end of their groups cover the Latin-1 conversion
 * and the naming of the page.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "job/EncodingProfile.h"
#include "job/ProfileGeometry.h"
#include "page/HtmlPageGenerator.h"
#include "page/Latin1Text.h"
#include "tests/support/TempDir.h"

namespace {

// The expected page holds this base address with two different paths behind it, and once more as a
// bare host name without the scheme, so changing it here means changing the literal below.
const VendorLinks kLinks("https://pelloria-labs.example");

// The page of two streams (Modem, LoFi) from a 5:4 source with the graphic toolbar, written out
// whole so that any stray byte in any fragment shows.
const std::string kWorkedExamplePage =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
    "<html>\n"
    "<head>\n"
    "<title>Ardentcast</title>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
    "</head>\n"
    "<body style=\"font-family: Verdana; font-size:10px;\">\n"
    "<div align=\"center\">\n"
    "<h3>Ardentcast</h3>\n"
    "<!-- Ardentcast copy code from here -->\n"
    "<object mayscript code=\"ardentcast.class\" archive=\"ardentcast.jar\" name=\"Ardentcast\" "
    "id=\"Ardentcast\" width=\"322\" height=\"274\" type=\"application/x-java-applet\" >\n"
    "<param name=\"VideoPath\" value=\"party.acf\">\n"
    "<param name=\"AutoPlay\" value=\"true\">\n"
    "<param name=\"Plenoview\" value=\"true\">\n"
    "<param name=\"Mayscript\" value=\"true\">\n"
    "<param name=\"BurstSeek\" value=\"true\">\n"
    "<param name=\"SkinBorderLine\" value=\"#000000\">\n"
    "<param name=\"ToolBarSkinStretchingArea\" value=\"87,90\" >\n"
    "<param name=\"ToolBarSkinControlPosition\" value=\"0,51,8,4\">\n"
    "<param name=\"ToolbarSkinPath\" value=\"ardentcast_tb1.jpg\">\n"
    "<p><a href=\"https://pelloria-labs.example/ardentcast/support/java_download\" "
    "alt=\"Java Download\" target=\"_blank\"><br>Per poter vedere il video occorre Java;<br>"
    "seguire questo collegamento per installare Java<br><br>The video available on this page "
    "requires Java;<br>follow this link to install it<br></a></p></object>\n"
    "<!-- Ardentcast copy code to here -->\n"
    "<p>Video: party.acf&nbsp;&nbsp;Stream: Modem, ADSL</p>\n"
    "<p>Ardentcast, a Pelloria Labs solution <br><a href=\"https://pelloria-labs.example/"
    "ardentcast\" target=\"_blank\">pelloria-labs.example</a></p></div>\n"
    "</body>\n"
    "</html>\n";

// Must stay identical to the same four lines in kWorkedExamplePage: they are searched for as one
// block, and a single differing byte means nothing is found.
const std::string kToolBarLines =
    "<param name=\"SkinBorderLine\" value=\"#000000\">\n"
    "<param name=\"ToolBarSkinStretchingArea\" value=\"87,90\" >\n"
    "<param name=\"ToolBarSkinControlPosition\" value=\"0,51,8,4\">\n"
    "<param name=\"ToolbarSkinPath\" value=\"ardentcast_tb1.jpg\">\n";

// Derives the page expected without the graphic toolbar by cutting the block out. If the block is
// not found the page comes back unchanged, which the toolbar test checks for separately.
std::string withoutToolBar(std::string page) {
    const auto at = page.find(kToolBarLines);
    if (at != std::string::npos) page.erase(at, kToolBarLines.size());
    return page;
}

// A program directory holding both player files and an empty output directory.
class HtmlPageGeneratorTest : public ::testing::Test {
protected:
    // The two files get short, distinct contents, so a copy can be recognised by comparing its
    // bytes.
    void SetUp() override {
        ::mkdir(appDir().c_str(), 0755);
        ::mkdir(outDir().c_str(), 0755);
        writeFile(appDir() + "/ardentcast.jar", "PK archive bytes");
        writeFile(appDir() + "/ardentcast_tb1.jpg", "\xFF\xD8 toolbar picture");
    }

    std::string appDir() const { return temp.file("program"); }
    std::string outDir() const { return temp.file("clips"); }

    // Modem and LoFi of a 5:4 source, sized the way the job setup sizes them.
    HtmlPageRequest workedExample() const {
        HtmlPageRequest request;
        request.outputPath = outDir() + "/party.acf";
        request.modemSelected = true;
        request.lofiSelected = true;
        request.graphicToolBar = true;
        // The 5:4 source gives 240 / 1.25 = 192 lines for the first profile and 320 / 1.25 = 256
        // for the second. The maxima are therefore 320 and 256, and the page shows them as 322 and
        // 274.
        const double aspect = ProfileGeometry::croppedAspect(720, 576);
        for (int i : {0, 1}) {
            const int32_t width = EncodingProfile::all()[i].width;
            request.largestWidth = std::max(request.largestWidth, width);
            request.largestHeight =
                std::max(request.largestHeight, ProfileGeometry::outputHeight(width, aspect));
        }
        request.applicationDirectory = appDir();
        return request;
    }

    // A new fixture is built for each test, so deleting or overwriting files in one test cannot
    // affect the next.
    TempDir temp;
    HtmlPageGenerator generator{kLinks};
};

TEST_F(HtmlPageGeneratorTest, WorkedExampleIsWrittenByteForByteWithBothPlayerFiles) {
    const HtmlPageResult result = generator.GenerateHtmlPage(workedExample());

    // The streamed text is evaluated only when the check fails, that is when the list has an
    // entry, so front() is not called on an empty list.
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_TRUE(result.pageWritten);
    EXPECT_EQ(result.pagePath, outDir() + "/party.htm");
    EXPECT_EQ(readFile(outDir() + "/party.htm"), kWorkedExamplePage);
    EXPECT_EQ(readFile(outDir() + "/ardentcast.jar"), "PK archive bytes");
    EXPECT_EQ(readFile(outDir() + "/ardentcast_tb1.jpg"), "\xFF\xD8 toolbar picture");
}

TEST_F(HtmlPageGeneratorTest, StreamParagraphNamesModemAndLoFiOnly) {
    struct Case {
        bool modem, lofi;
        const char* paragraph;
    };
    const Case cases[] = {
        {true, true, "<p>Video: party.acf&nbsp;&nbsp;Stream: Modem, ADSL</p>\n"},
        {true, false, "<p>Video: party.acf&nbsp;&nbsp;Stream: Modem</p>\n"},
        {false, true, "<p>Video: party.acf&nbsp;&nbsp;Stream: ADSL</p>\n"},
        {false, false, "<p>Video: party.acf&nbsp;&nbsp;Stream: </p>\n"},  // HiFi alone
    };
    for (const Case& c : cases) {
        HtmlPageRequest request = workedExample();
        request.modemSelected = c.modem;
        request.lofiSelected = c.lofi;
        const std::string page = generator.pageText(request);
        // The closing tag is part of the search, so "Stream: Modem" alone cannot match a page that
        // lists both streams.
        EXPECT_NE(page.find(c.paragraph), std::string::npos) << c.paragraph << "\n" << page;
        // The length shows that nothing but the stream list changed: with Modem alone the page is
        // 11 - 5 = 6 bytes shorter than the worked example, with neither stream 11.
        EXPECT_EQ(page.size(), kWorkedExamplePage.size() - std::string("Modem, ADSL").size() +
                                   HtmlPageGenerator::streamList(c.modem, c.lofi).size());
    }
}

TEST_F(HtmlPageGeneratorTest, AppletIsTheLargestPictureWithBorderAndToolBarRoom) {
    HtmlPageRequest request = workedExample();
    request.largestWidth = 432;
    request.largestHeight = 352;
    const std::string page = generator.pageText(request);
    // The border adds 2 to the width (432 + 2 = 434); border and toolbar together add 18 to the
    // height (352 + 18 = 370).
    EXPECT_NE(page.find(" width=\"434\" height=\"370\" type="), std::string::npos) << page;
}

TEST_F(HtmlPageGeneratorTest, WithoutToolBarOnlyTheArchiveIsCopied) {
    HtmlPageRequest request = workedExample();
    request.graphicToolBar = false;
    const HtmlPageResult result = generator.GenerateHtmlPage(request);

    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(readFile(result.pagePath), withoutToolBar(kWorkedExamplePage));
    // Guards the line above: had withoutToolBar() found nothing to cut, both sides there would be
    // the full page.
    EXPECT_NE(withoutToolBar(kWorkedExamplePage), kWorkedExamplePage);
    EXPECT_TRUE(fileExists(outDir() + "/ardentcast.jar"));
    EXPECT_FALSE(fileExists(outDir() + "/ardentcast_tb1.jpg"));
}

// The second page is shorter than the first, so any tail left over from the first run would show
// up in the comparison.
TEST_F(HtmlPageGeneratorTest, SecondRunReplacesTheWholePage) {
    generator.GenerateHtmlPage(workedExample());

    HtmlPageRequest shorter = workedExample();
    shorter.modemSelected = false;
    shorter.lofiSelected = false;
    shorter.graphicToolBar = false;
    shorter.largestWidth = 240;
    shorter.largestHeight = 192;
    const HtmlPageResult result = generator.GenerateHtmlPage(shorter);

    EXPECT_TRUE(result.pageWritten);
    EXPECT_EQ(readFile(result.pagePath), generator.pageText(shorter));
    EXPECT_LT(generator.pageText(shorter).size(), kWorkedExamplePage.size());
}

TEST_F(HtmlPageGeneratorTest, NonAsciiFileNameIsWrittenInLatin1WithReferencesBeyondIt) {
    HtmlPageRequest request = workedExample();
    request.outputPath = outDir() + "/F\xC3\xAAte \xE2\x82\xAC \xF0\x9F\x8E\x89.acf";  // Fête € 🎉
    const HtmlPageResult result = generator.GenerateHtmlPage(request);

    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(result.pagePath, outDir() + "/F\xC3\xAAte \xE2\x82\xAC \xF0\x9F\x8E\x89.htm");
    // Only the text inside the page is converted; the path on disk keeps its UTF-8 bytes. The page
    // declares iso-8859-1, so ê becomes the single byte EA, while U+20AC and U+1F389 lie outside
    // that set and are written as the decimal references 8364 and 127881.
    const std::string shown = "F\xEAte &#8364; &#127881;.acf";
    std::string expected = kWorkedExamplePage;
    // The file name occurs twice, in the VideoPath parameter and in the paragraph under the
    // applet. The search resumes behind each replacement.
    for (auto at = expected.find("party.acf"); at != std::string::npos;
         at = expected.find("party.acf", at + shown.size())) {
        expected.replace(at, std::string("party.acf").size(), shown);
    }
    EXPECT_EQ(readFile(result.pagePath), expected);
}

TEST(Latin1Text, KeepsLatin1AndReferencesTheRest) {
    struct Case {
        const char* utf8;
        const char* latin1;
    };
    // The limit lies between code points 255 and 256: the former is still one byte, the latter
    // becomes a reference. Input that is not well-formed UTF-8 comes through byte for byte, with
    // neither an error nor a substitute character.
    const Case cases[] = {
        {"plain.acf", "plain.acf"},
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},  // é within the set
        {"\xC3\xBF", "\xFF"},                // last character of the set
        {"\xC4\x80", "&#256;"},              // first one beyond it
        {"\xE2\x82\xAC", "&#8364;"},         // €
        {"\xF0\x9F\x8E\x89", "&#127881;"},   // four-byte sequence
        {"caf\xE9.acf", "caf\xE9.acf"},      // already 8-bit: kept
        {"\xC0\xAF", "\xC0\xAF"},            // overlong "/" is not UTF-8
        {"\xED\xA0\x80", "\xED\xA0\x80"},    // lone surrogate
        {"\xE2\x82", "\xE2\x82"},            // cut-off sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Latin1Text::fromUtf8(c.utf8), c.latin1) << c.utf8;
    }
}

TEST_F(HtmlPageGeneratorTest, MissingPlayerFileIsReportedAndTheRestStillHappens) {
    std::remove((appDir() + "/ardentcast.jar").c_str());
    const HtmlPageResult result = generator.GenerateHtmlPage(workedExample());

    // Stops the test here on a different count, because the next check indexes the first entry.
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_NE(result.problems[0].find(appDir() + "/ardentcast.jar"), std::string::npos)
        << result.problems[0];
    EXPECT_TRUE(result.pageWritten);
    EXPECT_EQ(readFile(result.pagePath), kWorkedExamplePage);
    EXPECT_FALSE(fileExists(outDir() + "/ardentcast.jar"));
    EXPECT_TRUE(fileExists(outDir() + "/ardentcast_tb1.jpg"));
}

// The folder is never created, so both the archive and the toolbar picture, which the worked
// example asks for, fail to copy. The page does not depend on them and is still written.
TEST_F(HtmlPageGeneratorTest, UnknownProgramDirectoryReportsBothCopies) {
    HtmlPageRequest request = workedExample();
    request.applicationDirectory = temp.file("nowhere");
    const HtmlPageResult result = generator.GenerateHtmlPage(request);

    EXPECT_TRUE(result.pageWritten);
    EXPECT_EQ(result.problems.size(), 2u);
}

TEST_F(HtmlPageGeneratorTest, UnwritableOutputDirectoryReportsEveryStep) {
    HtmlPageRequest request = workedExample();
    request.outputPath = temp.file("gone") + "/party.acf";
    const HtmlPageResult result = generator.GenerateHtmlPage(request);

    EXPECT_FALSE(result.pageWritten);
    // One entry for the page and one for each of the two copies: a failed page does not stop the
    // copies from being tried. The page's entry comes first.
    ASSERT_EQ(result.problems.size(), 3u);
    EXPECT_NE(result.problems[0].find(temp.file("gone") + "/party.htm"), std::string::npos)
        << result.problems[0];
    // The generator must not create a missing output folder itself.
    EXPECT_FALSE(fileExists(temp.file("gone")));
}

TEST_F(HtmlPageGeneratorTest, OutputInTheProgramDirectoryNeedsNoCopy) {
    HtmlPageRequest request = workedExample();
    request.outputPath = appDir() + "/party.acf";
    const HtmlPageResult result = generator.GenerateHtmlPage(request);

    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    // Source and target are the same file here, so the archive must still have its contents
    // afterwards, not be emptied by a copy onto itself.
    EXPECT_EQ(readFile(appDir() + "/ardentcast.jar"), "PK archive bytes");
}

TEST(HtmlPagePath, IsTheOutputPathUpToItsLastDot) {
    struct Case {
        const char* output;
        const char* page;
    };
    // Only the last extension is replaced, so "party.v2.acf" keeps its ".v2". The dot is looked
    // for in the whole string, folders included, and a name without one leaves just the new
    // extension.
    const Case cases[] = {
        {"/clips/party.acf", "/clips/party.htm"},
        {"party.acf", "party.htm"},
        {"/clips/party.v2.acf", "/clips/party.v2.htm"},
        {"/my.clips/party", "/my.htm"},
        {"party", ".htm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlPageGenerator::pagePathOf(c.output), c.page) << c.output;
    }
}

}  // namespace
