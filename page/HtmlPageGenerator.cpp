/*
 * Builds an applet page for an output file and puts the player's files beside it.
 * GenerateHtmlPage() derives the page's path, has pageText() compose the bytes and writes them,
 * then copies the archive and, if wanted, the toolbar picture. All steps add to one list of
 * problems and none stops the next, so a page may be written although a player file is missing.
 * The page refers to its files by bare name, which is why they must lie in the same folder.
 */
#include "page/HtmlPageGenerator.h"

#include <filesystem>
#include <system_error>

#include "page/FileReplacement.h"
#include "page/Latin1Text.h"
#include "page/PagePaths.h"

namespace {

using PagePaths::besideOutput;
using PagePaths::fileNameOf;
using PagePaths::inQuotes;

// A failure becomes a line in problems instead of an exception or a return value, so the caller
// simply goes on with the next file.
void copyPlayerFile(const std::string& applicationDirectory, const std::string& outputPath,
                    const std::string& name, std::vector<std::string>& problems) {
    namespace fs = std::filesystem;
    const std::string from = applicationDirectory + "/" + name;
    const std::string to = besideOutput(outputPath, name);
    // With an error code the file queries do not throw; a path that cannot be examined counts as
    // missing.
    std::error_code error;
    if (!fs::is_regular_file(from, error)) {
        problems.push_back("The player file " + inQuotes(from) +
                           " is missing, so it was not copied to " + inQuotes(to) + ".");
        return;
    }
    // Writing into the program's own directory: the file is already where the page needs it.
    if (fs::exists(to, error) && fs::equivalent(from, to, error)) return;
    const Expected<void> copied = FileReplacement::copy(from, to);
    if (!copied) {
        problems.push_back("Cannot copy " + inQuotes(from) + " to " + inQuotes(to) + ": " +
                           copied.reason() + ".");
    }
}

}  // namespace

HtmlPageGenerator::HtmlPageGenerator(VendorLinks links) : links_(std::move(links)) {}

std::string HtmlPageGenerator::pagePathOf(const std::string& outputPath) {
    // Only the ending changes, so the page stays in the output's folder: "clips/news.acf" gives
    // "clips/news.htm".
    const auto dot = outputPath.rfind('.');
    return (dot == std::string::npos ? std::string() : outputPath.substr(0, dot)) + ".htm";
}

std::string HtmlPageGenerator::streamList(bool modemSelected, bool lofiSelected) {
    std::string list;
    if (modemSelected) list = "Modem";
    // The comma is needed only after "Modem": both give "Modem, ADSL", LoFi alone gives "ADSL".
    if (lofiSelected) list += list.empty() ? "ADSL" : ", ADSL";
    return list;
}

std::string HtmlPageGenerator::pageText(const HtmlPageRequest& request) const {
    // The page declares iso-8859-1, so text that arrives as UTF-8 is converted before it is joined
    // to the plain ASCII markup.
    const std::string fileName = Latin1Text::fromUtf8(fileNameOf(request.outputPath));
    const std::string streams = streamList(request.modemSelected, request.lofiSelected);

    std::string page;
    page += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";
    page += "<html>\n<head>\n<title>Ardentcast</title>\n";
    page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n";
    page += "</head>\n<body style=\"font-family: Verdana; font-size:10px;\">\n";
    page += "<div align=\"center\">\n<h3>Ardentcast</h3>\n";
    page += "<!-- Ardentcast copy code from here -->\n";
    // The archive's name is spelled out here and must stay the same as kPlayerArchive, the name
    // the file is copied under.
    page +=
        "<object mayscript code=\"ardentcast.class\" archive=\"ardentcast.jar\" "
        "name=\"Ardentcast\" id=\"Ardentcast\"";
    // The applet's area is larger than the picture by fixed amounts: a largest picture of 320 ×
    // 240 gives 322 × 258.
    page += " width=\"" + std::to_string(request.largestWidth + 2) + "\"";
    page += " height=\"" + std::to_string(request.largestHeight + 18) + "\"";
    page += " type=\"application/x-java-applet\" >\n";
    page += "<param name=\"VideoPath\" value=\"" + fileName + "\">\n";
    page += "<param name=\"AutoPlay\" value=\"true\">\n";
    page += "<param name=\"Plenoview\" value=\"true\">\n";
    page += "<param name=\"Mayscript\" value=\"true\">\n";
    page += "<param name=\"BurstSeek\" value=\"true\">\n";
    // The same flag decides in GenerateHtmlPage() whether the picture is copied, so the page never
    // names a toolbar picture that was not meant to be there. The name below must match
    // kToolBarPicture.
    if (request.graphicToolBar) {
        page += "<param name=\"SkinBorderLine\" value=\"#000000\">\n";
        page += "<param name=\"ToolBarSkinStretchingArea\" value=\"87,90\" >\n";
        page += "<param name=\"ToolBarSkinControlPosition\" value=\"0,51,8,4\">\n";
        page += "<param name=\"ToolbarSkinPath\" value=\"ardentcast_tb1.jpg\">\n";
    }
    // Content inside the object element is what a browser shows when it cannot run the object, so
    // this link reaches viewers without Java.
    page += "<p><a href=\"" + Latin1Text::fromUtf8(links_.GetJavaDownloadAddress()) +
            "\" alt=\"Java Download\" target=\"_blank\"><br>Per poter vedere il video occorre "
            "Java;<br>seguire questo collegamento per installare Java<br><br>The video "
            "available on this page requires Java;<br>follow this link to install it<br></a></p>";
    page += "</object>\n";
    page += "<!-- Ardentcast copy code to here -->\n";
    // With only HiFi chosen, streams is empty and nothing follows "Stream: ".
    page += "<p>Video: " + fileName + "&nbsp;&nbsp;Stream: " + streams + "</p>\n";
    page += "<p>Ardentcast, a Pelloria Labs solution <br><a href=\"" +
            Latin1Text::fromUtf8(links_.GetHomeAddress()) + "\" target=\"_blank\">" +
            Latin1Text::fromUtf8(links_.GetHostName()) + "</a></p>";
    page += "</div>\n";
    page += "</body>\n</html>\n";
    return page;
}

HtmlPageResult HtmlPageGenerator::GenerateHtmlPage(const HtmlPageRequest& request) const {
    // The page comes first, so its own failure heads the list of problems; the copies below run
    // even then.
    HtmlPageResult result =
        HtmlPageResult::written(pagePathOf(request.outputPath), pageText(request));
    copyPlayerFile(request.applicationDirectory, request.outputPath, kPlayerArchive,
                   result.problems);
    if (request.graphicToolBar) {
        copyPlayerFile(request.applicationDirectory, request.outputPath, kToolBarPicture,
                       result.problems);
    }
    return result;
}
