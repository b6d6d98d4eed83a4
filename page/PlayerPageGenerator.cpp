/*
 * Builds an HTML page that plays the output file and puts it, with a copy of the player folder,
 * beside that file. GeneratePlayerPage sets the order: pagePathOf picks the name, pageText
 * assembles the markup, and the folder is copied once the page is written. Inside pageText the
 * file name goes through urlOf, htmlText or shellWord, depending on whether it lands in an
 * address, in markup or in a command. Problems travel back as lines of text in the result.
 */
#include "page/PlayerPageGenerator.h"

#include <filesystem>
#include <system_error>

#include "base/Utf8.h"
#include "page/FileReplacement.h"
#include "page/PagePaths.h"

namespace {

using PagePaths::besideOutput;
using PagePaths::fileNameOf;
using PagePaths::inQuotes;

namespace fs = std::filesystem;

// Length of the valid UTF-8 sequence at text[pos]; 0 when there is none.
std::size_t utf8LengthAt(const std::string& text, std::size_t pos) {
    // The caller must keep pos inside the text. Only the length matters here; the decoded
    // character is dropped.
    if (static_cast<unsigned char>(text[pos]) < 0x80) return 1;
    uint32_t codePoint;
    return Utf8::decodeAt(text, pos, codePoint);
}

// Copies one level of the folder and reports only by appending to problems. The first file that
// fails ends the copying, and files copied before it stay in place.
void copyPlayerFolder(const std::string& applicationDirectory, const std::string& outputPath,
                      std::vector<std::string>& problems) {
    const fs::path from = fs::path(applicationDirectory) / PlayerPageGenerator::kPlayerFolder;
    const fs::path to = besideOutput(outputPath, PlayerPageGenerator::kPlayerFolder);
    std::error_code error;
    if (!fs::is_directory(from, error)) {
        problems.push_back("The player folder " + inQuotes(from.string()) +
                           " is missing, so it was not copied to " + inQuotes(to.string()) + ".");
        return;
    }
    // Writing into the program's own directory: the folder is already where the page needs it.
    if (fs::exists(to, error) && fs::equivalent(from, to, error)) return;
    // An existing directory is no error here, so a repeated run goes on and replaces the files.
    // The check that follows also covers a plain file holding the name.
    fs::create_directory(to, error);
    if (error || !fs::is_directory(to)) {
        problems.push_back("Cannot create the player folder " + inQuotes(to.string()) + ": " +
                           (error ? error.message() : "a file of that name is in the way") + ".");
        return;
    }
    // The error_code forms of the constructor and of increment end the loop on a read error
    // instead of throwing; the check after the loop then reports it.
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        // Subfolders are skipped, so a player file placed in one would not reach the page. A link
        // to a regular file counts as a file.
        if (!it->is_regular_file(error)) continue;
        const fs::path target = to / it->path().filename();
        const Expected<void> copied = FileReplacement::copy(it->path().string(), target.string());
        if (!copied) {
            problems.push_back("Cannot copy " + inQuotes(it->path().string()) + " to " +
                               inQuotes(target.string()) + ": " + copied.reason() + ".");
            return;
        }
    }
    if (error) {
        problems.push_back("Cannot read the player folder " + inQuotes(from.string()) + ": " +
                           error.message() + ".");
    }
}

}  // namespace

PlayerPageGenerator::PlayerPageGenerator(VendorLinks links) : links_(std::move(links)) {}

// Only a dot in the last path part counts: "out/clip.acf" gives "out/clip-player.html", while
// "my.dir/clip" keeps its whole text. In "out/.acf" the dot directly follows the slash, so it
// starts a hidden name and nothing is cut.
std::string PlayerPageGenerator::pagePathOf(const std::string& outputPath) {
    const auto slash = outputPath.rfind('/');
    const auto dot = outputPath.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? outputPath.substr(0, dot) : outputPath) + "-player.html";
}

std::string PlayerPageGenerator::urlOf(const std::string& fileName) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : fileName) {
        // The unsigned value is needed for the table lookup below: a negative char shifted right
        // would index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            url += c;
        } else {
            // The two halves of the byte become two digits, so a UTF-8 "é" (C3 A9) turns into
            // "%C3%A9". A slash is encoded too, which is why whole paths go through urlOfPath.
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0x0F];
        }
    }
    return url;
}

std::string PlayerPageGenerator::urlOfPath(const std::string& path) {
    std::string url;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t slash = path.find('/', begin);
        // For the last part slash is npos and the count is huge; substr stops at the end of the
        // text. Empty parts stay empty, so a leading or doubled slash survives: "/a b" gives
        // "/a%20b".
        url += urlOf(path.substr(begin, slash - begin));
        if (slash == std::string::npos) return url;
        url += '/';
        begin = slash + 1;
    }
}

std::string PlayerPageGenerator::htmlText(const std::string& text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8LengthAt(text, pos);
        if (length == 0) {
            // ASCII has length 1, so only bytes from 0x80 up arrive here, and those need exactly
            // two bytes in UTF-8. E9 becomes C3 A9: E9 >> 6 is 3, and E9 & 3F is 29.
            const auto byte = static_cast<unsigned char>(text[pos++]);
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
            continue;
        }
        // Looking at the first byte is enough, since no byte of a longer UTF-8 sequence equals an
        // ASCII markup character.
        switch (text[pos]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.append(text, pos, length);
        }
        pos += length;
    }
    return out;
}

std::string PlayerPageGenerator::shellWord(const std::string& text) {
    // An empty text is not plain: without quotes the word would vanish from the command, so it
    // becomes ''.
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789-._+,/:@%=") == std::string::npos;
    if (plain) return text;
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote
            // added and the word reopened: it's becomes 'it'\''s'.
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

std::string PlayerPageGenerator::pageText(const HtmlPageRequest& request) const {
    // The bare name is enough because the page lies in the same folder as the file. urlOf also
    // encodes quotes and colons, so the name can neither end the script string it is put into nor
    // be read as a scheme.
    const std::string fileName = fileNameOf(request.outputPath);
    const std::string shown = htmlText(fileName);
    const std::string folder = kPlayerFolder;
    const int width = request.largestWidth + 2;
    // A largest size of 320 by 240 gives 322 by 302 with the tool bar and 322 by 242 without. The
    // same flag adds the "controls" attribute below; the two must agree, or the bar has no room.
    const int height = request.largestHeight + 2 + (request.graphicToolBar ? kControlBarHeight : 0);

    std::string page;
    page += "<!DOCTYPE html>\n";
    page += "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>Ardentcast - " + shown + "</title>\n";
    page += "</head>\n<body style=\"font-family: Verdana, sans-serif; font-size: 10px;\">\n";
    // A main landmark and a level-one heading for screen readers; the heading stays as small as
    // the applet page's.
    page += "<main style=\"text-align: center;\">\n";
    page += "<h1 style=\"font-size: 1.17em; margin: 1em 0;\">Ardentcast</h1>\n";
    // The markup between the two markers is meant to be pasted into other pages. Its addresses are
    // relative, so the video and the player folder must lie beside the page that receives it.
    page += "<!-- Ardentcast copy code from here -->\n";
    // The file's first bytes are asked for at once, beside the player's own files, rather than
    // once those have arrived and started: on a distant server that is a round trip saved. They
    // go first, and the decoder's files last, where a browser opens few connections at a time.
    page += "<script>if (location.protocol !== 'file:') { var u = new URL('" + urlOf(fileName) +
            "', document.baseURI).href; window.ardentcastFirstRead = { url: u, bytes: " +
            std::to_string(kFirstReadBytes) +
            ", answer: fetch(u, { priority: 'high', headers: { Range: 'bytes=0-" +
            std::to_string(kFirstReadBytes - 1) +
            "' } }).catch(function () { return null; }) }; }</script>\n";
    page += "<link rel=\"stylesheet\" href=\"" + folder + "/ardentcast-player.css\">\n";
    // The module names go into the markup unescaped, so they must stay free of characters special
    // to HTML or URLs.
    for (const char* module : kPlayerModules) {
        page += "<link rel=\"modulepreload\" href=\"" + folder + "/" + module + "\">\n";
    }
    // The core is a classic script, so it takes a plain preload; modulepreload would fetch it as a
    // module.
    page += "<link rel=\"preload\" href=\"" + folder + "/" + kDecoderCore + "\" as=\"script\">\n";
    // The decoder's files are fetched by the page and handed to the player as they are: a
    // preload the player's own fetch would have to match is fetched twice by some browsers.
    std::string names;
    // Builds the inside of a script array, such as 'a.js', 'b.wasm', with a comma before every
    // name but the first. A quote in a file name would break the script.
    for (const char* file : kDecoderFiles) {
        names += std::string(names.empty() ? "" : ", ") + "'" + file + "'";
    }
    page += "<script>if (location.protocol !== 'file:') { window.ardentcastDecoderFiles = {}; [" +
            names + "].forEach(function (n) { window.ardentcastDecoderFiles[n] = fetch('" + folder +
            "/' + n, { priority: 'low' }).then(function (r) { return r.ok ? r.arrayBuffer() : "
            "null; }).catch(function () { return null; }); }); }</script>\n";
    page += "<ardentcast-player id=\"ardentcast-player\" src=\"" + urlOf(fileName) + "\"";
    if (request.graphicToolBar) page += " controls";
    page += " playsinline style=\"width: " + std::to_string(width) +
            "px; height: " + std::to_string(height) +
            "px;\"><span class=\"ardentcast-loading\" role=\"status\">Loading\xE2\x80\xA6</span>"
            "</ardentcast-player>\n";
    // Browsers run no module and read no file for a page opened from disk; say what to do
    // there. The player takes the words away if the browser plays anyway.
    page += "<p id=\"ardentcast-message\" data-from-disk=\"" +
            htmlText(
                "This video plays when the page comes from a web server. To watch it on "
                "this computer, run: ardentcast-inspect --play " +
                shellWord(fileName) + " (or copy " + fileName +
                ", this page and the ardentcast-player folder to a web server).") +
            "\" hidden></p>\n";
    // This script must follow the paragraph, since it can find only elements already parsed. It is
    // a classic script because modules do not run from disk, and textContent shows the file name
    // as text, not as markup.
    page +=
        "<script>if (location.protocol === 'file:') { var m = "
        "document.getElementById('ardentcast-message'); m.textContent = "
        "m.getAttribute('data-from-disk'); m.setAttribute('data-reason', 'from-disk'); m.hidden = "
        "false; }</script>\n";
    // A module script waits until the document is parsed, so the inline scripts above have set
    // their window values before the player starts.
    page += "<script type=\"module\" src=\"" + folder + "/ardentcast-player.js\"></script>\n";
    page += "<!-- Ardentcast copy code to here -->\n";
    page += "<p>Video: " + shown + "</p>\n";
    page += "<p>Ardentcast, a Pelloria Labs solution<br><a href=\"" +
            htmlText(links_.GetHomeAddress()) + "\" target=\"_blank\">" +
            htmlText(links_.GetHostName()) + "</a></p>\n";
    page += "</main>\n</body>\n</html>\n";
    return page;
}

HtmlPageResult PlayerPageGenerator::GeneratePlayerPage(const HtmlPageRequest& request) const {
    // The page comes first. A failed folder copy afterwards adds its lines to the same result but
    // leaves pageWritten set, so callers must look at the problems as well.
    HtmlPageResult result =
        HtmlPageResult::written(pagePathOf(request.outputPath), pageText(request));
    if (!result.pageWritten) return result;  // the folder serves no page
    copyPlayerFolder(request.applicationDirectory, request.outputPath, result.problems);
    return result;
}

// Uses only the application directory and the output path of the request, and does not check that
// a page exists.
std::vector<std::string> PlayerPageGenerator::CopyPlayerFolder(
    const HtmlPageRequest& request) const {
    std::vector<std::string> problems;
    copyPlayerFolder(request.applicationDirectory, request.outputPath, problems);
    return problems;
}
