#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page/HtmlPageResult.h"
#include "page/VendorLinks.h"

// What one page is made from. Paths are UTF-8, with "/" as the separator.
struct HtmlPageRequest {
    std::string outputPath;  // the ".acf" file the page plays
    bool modemSelected = false;
    bool lofiSelected = false;
    bool graphicToolBar = true;  // toolbar parameters on the page and its picture copied
    int32_t largestWidth = 0;    // largest output picture set up so far
    int32_t largestHeight = 0;
    std::string applicationDirectory;  // where the player files are copied from
};

// Writes the web page that embeds the maker's applet player beside an output file, and copies
// the player's files next to it. Opening the page is left to the front end; the page step
// writes it together with the player page, from the same request.
class HtmlPageGenerator {
public:
    static constexpr const char* kPlayerArchive = "ardentcast.jar";
    static constexpr const char* kToolBarPicture = "ardentcast_tb1.jpg";

    explicit HtmlPageGenerator(VendorLinks links = VendorLinks::standard());

    // Replaces any page and player files already there, each by a rename, so an interrupted
    // run leaves the previous ones whole.
    HtmlPageResult GenerateHtmlPage(const HtmlPageRequest& request) const;

    // The page as iso-8859-1 bytes with "\n" line ends.
    std::string pageText(const HtmlPageRequest& request) const;

    // The output path up to its last "." followed by ".htm" (".htm" alone without a ".").
    static std::string pagePathOf(const std::string& outputPath);
    // "Modem", "ADSL", "Modem, ADSL" or empty; the HiFi profile is not named on the page.
    static std::string streamList(bool modemSelected, bool lofiSelected);

private:
    VendorLinks links_;
};
