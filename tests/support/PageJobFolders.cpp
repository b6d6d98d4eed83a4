/*
 * Lays out a program folder and an output folder with small placeholder files, and builds a
 * request that points at both.
 */
#include "tests/support/PageJobFolders.h"

#include <filesystem>

#include "tests/support/TempDir.h"

PageJobFolders::PageJobFolders() {
    // Creates the program folder too, as the player folder's parent.
    std::filesystem::create_directories(playerDir());
    std::filesystem::create_directories(outDir());
    writeFile(appDir() + "/ardentcast.jar", "PK archive bytes");
    writeFile(appDir() + "/ardentcast_tb1.jpg", "\xFF\xD8 toolbar picture");
    writeFile(playerDir() + "/ardentcast-player.js", "// player");
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end.
    writeFile(playerDir() + "/ogv-decoder-video-theora-wasm.wasm", std::string("\0asm", 4));
}

HtmlPageRequest PageJobFolders::party() const {
    HtmlPageRequest request;
    request.outputPath = outDir() + "/party.acf";
    request.modemSelected = true;
    request.lofiSelected = true;
    request.graphicToolBar = true;
    request.largestWidth = 320;
    request.largestHeight = 256;
    request.applicationDirectory = appDir();
    return request;
}
