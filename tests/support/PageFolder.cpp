/*
 * Fills a temporary folder from two lists of relative names, page files and others, writing each
 * name as its file's text. Both lists end with a null pointer, which the loop needs to stop.
 */
#include "tests/support/PageFolder.h"

#include <filesystem>

const char* const PageFolder::kPageFiles[] = {
    "clip-player.html",
    "clip.acf",
    "ardentcast-player/ardentcast-player.js",
    "ardentcast-player/ardentcast-player.css",
    "ardentcast-player/ogv-decoder-video-theora-wasm.wasm",
    "ardentcast-player/COPYING",
    nullptr,
};

const char* const PageFolder::kOtherFiles[] = {
    "notes.txt",
    "clip.htm",
    "other.acf",
    "other-player.html",
    ".ssh/id_rsa",
    ".profile",
    "ardentcast-player/.hidden",
    "ardentcast-player/sub/nested.js",
    "Videos/holiday.acf",
    nullptr,
};

PageFolder::PageFolder(const std::string& videoBytes) : folder_(temp_.file("out")) {
    for (const char* const* list : {kPageFiles, kOtherFiles}) {
        for (const char* const* name = list; *name; ++name) {
            const std::string path = file(*name);
            // Names such as "ardentcast-player/sub/nested.js" need their folders first.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            writeFile(path, *name);
        }
    }
    // Comes after the loop because clip.acf is in the list and would otherwise get its name back
    // as content.
    if (!videoBytes.empty()) writeFile(video(), videoBytes);
    writeFile(secret(), "secret.txt");
}
