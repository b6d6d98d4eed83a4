#pragma once

#include <string>

#include "page/HtmlPageGenerator.h"

// Writes NAME-player.html beside an output file: a UTF-8 page that plays the file in today's
// browsers with the player in the folder "ardentcast-player", which it copies from the
// application directory next to the page. The page step writes it together with the applet
// page, from the same request.
class PlayerPageGenerator {
public:
    static constexpr const char* kPlayerFolder = "ardentcast-player";
    // Height of the player's control bar: the buttons row and the profiles row, each room for
    // controls of 24 pixels, a size a finger can hit.
    static constexpr int kControlBarHeight = 60;
    // The player's own script modules, all fetched at once (an import found only once the module
    // that imports it has arrived would cost a round trip each).
    static constexpr const char* kPlayerModules[] = {"ardentcast-player.js",
                                                     "acf-body-stream.js",
                                                     "acf-reader.js",
                                                     "decoder-loader.js",
                                                     "messages.js",
                                                     "playback-clock.js",
                                                     "playback.js",
                                                     "player-controls.js",
                                                     "player-state.js",
                                                     "sound.js",
                                                     "switch-controller.js",
                                                     "switch-rule.js",
                                                     "throughput-estimator.js"};
    // The decoder's core, a classic script, and the files its workers and decoders need, which
    // the page starts to fetch beside the file's header and hands to the player.
    static constexpr const char* kDecoderCore = "ogv-es2017.js";
    static constexpr const char* kDecoderFiles[] = {"ogv-worker-audio.js",
                                                    "ogv-worker-video.js",
                                                    "ogv-demuxer-ogg-wasm.js",
                                                    "ogv-demuxer-ogg-wasm.wasm",
                                                    "ogv-decoder-video-theora-wasm.js",
                                                    "ogv-decoder-video-theora-wasm.wasm",
                                                    "ogv-decoder-audio-vorbis-wasm.js",
                                                    "ogv-decoder-audio-vorbis-wasm.wasm"};
    // The first read of the file, started by the page itself: more than any header the encoder
    // writes.
    static constexpr int kFirstReadBytes = 4096;

    explicit PlayerPageGenerator(VendorLinks links = VendorLinks::standard());

    // Replaces any page and player files already there, each by a rename, so an interrupted
    // run leaves the previous ones whole.
    HtmlPageResult GeneratePlayerPage(const HtmlPageRequest& request) const;
    // The player folder alone, for a page that is there already; one line per problem.
    std::vector<std::string> CopyPlayerFolder(const HtmlPageRequest& request) const;

    // The page as UTF-8 bytes with "\n" line ends.
    std::string pageText(const HtmlPageRequest& request) const;

    // The output path without its extension, followed by "-player.html".
    static std::string pagePathOf(const std::string& outputPath);
    // A file name as a relative URL: every byte but the unreserved ones percent-encoded.
    static std::string urlOf(const std::string& fileName);
    // A path as a URL path: each of its parts as urlOf gives it, the slashes kept.
    static std::string urlOfPath(const std::string& path);
    // Text for HTML content and attributes: markup characters escaped, bytes that are not UTF-8
    // read as Latin-1, so the page stays valid UTF-8.
    static std::string htmlText(const std::string& text);
    // A file name as one word of a shell command: as it is when it holds nothing a shell reads
    // specially, else in single quotes.
    static std::string shellWord(const std::string& text);

private:
    VendorLinks links_;
};
