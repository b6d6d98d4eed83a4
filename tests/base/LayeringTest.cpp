/*
 * Reads CMakeLists.txt and the engine sources as plain text and compares the two; nothing is
 * built. declaredLayers() turns the library calls into a graph of folders, reachable() follows
 * that graph through indirect links, and the second test holds the includes of each .h and .cpp
 * file directly in a folder against the result. The first test pins the folder names, so a
 * declaration the expression stops matching shows up as a missing folder instead of as sources
 * that silently go unchecked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

// The engine's folders are libraries that link only the layers below them, as CMakeLists.txt
// declares. A header-only include that reaches upward would still link, so this reads the
// declarations and every engine source and checks each include against them.

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text; for CMakeLists.txt that leaves no layers,
// which both tests report as a failure.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Folder -> the engine folders its library links directly, from the ardentcast_library() calls.
std::map<std::string, std::set<std::string>> declaredLayers() {
    const std::string cmake = readFile(fs::path(ARDENTCAST_SOURCE_DIR) / "CMakeLists.txt");
    std::map<std::string, std::set<std::string>> layers;
    // The leading newline ties a match to the start of a line, so an indented or commented-out
    // call is not counted. Group 2 is the folder and group 3 the remaining arguments up to the
    // first closing parenthesis: "media ardentcast_base)" gives media -> {base}. Dependencies are
    // library names without the prefix but are looked up as folders later, so both names have to
    // agree.
    const std::regex call(R"(\nardentcast_library\(ardentcast_(\w+) (\w+)([^)]*)\))");
    const std::regex dependency(R"(ardentcast_(\w+))");
    for (auto it = std::sregex_iterator(cmake.begin(), cmake.end(), call);
         it != std::sregex_iterator(); ++it) {
        const std::string folder = (*it)[2];
        // Taking the reference creates the entry even when no dependency follows, so a bottom
        // layer is still known as a folder and scanned.
        std::set<std::string>& below = layers[folder];
        const std::string rest = (*it)[3];
        for (auto d = std::sregex_iterator(rest.begin(), rest.end(), dependency);
             d != std::sregex_iterator(); ++d) {
            below.insert((*d)[1]);
        }
    }
    return layers;
}

// Walks the links from the folder, which is itself in the result, since a folder may include its
// own headers. A name is queued only when first seen, so even a cycle ends. If a links b and b
// links c, the result for a is {a, b, c}.
std::set<std::string> reachable(const std::map<std::string, std::set<std::string>>& layers,
                                const std::string& folder) {
    std::set<std::string> seen{folder};
    std::vector<std::string> todo{folder};
    while (!todo.empty()) {
        const std::string next = todo.back();
        todo.pop_back();
        const auto found = layers.find(next);
        // A linked name without a declaration stays in the result but leads nowhere further.
        if (found == layers.end()) continue;
        for (const std::string& below : found->second) {
            if (seen.insert(below).second) todo.push_back(below);
        }
    }
    return seen;
}

TEST(Layering, EveryEngineFolderIsALibraryOfTheCMakeFile) {
    const auto layers = declaredLayers();
    for (const char* folder : {"base", "container", "media", "encode", "source", "thumbnail",
                               "pipeline", "page", "preview", "job", "report", "batch"}) {
        EXPECT_TRUE(layers.count(folder)) << folder;
    }
}

TEST(Layering, EngineIncludesReachOnlyTheLayersTheirLibraryLinks) {
    const auto layers = declaredLayers();
    ASSERT_FALSE(layers.empty());
    // Captures the first path component: "media/MediaType.h" gives media. An include without a
    // slash does not match, and a system folder such as sys is no declared layer, so both pass.
    const std::regex include(R"(#include [<"](\w+)/)");
    int files = 0;
    for (const auto& [folder, below] : layers) {
        const std::set<std::string> allowed = reachable(layers, folder);
        for (const auto& entry : fs::directory_iterator(fs::path(ARDENTCAST_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension();
            if (extension != ".h" && extension != ".cpp") continue;
            ++files;
            const std::string text = readFile(entry.path());
            for (auto it = std::sregex_iterator(text.begin(), text.end(), include);
                 it != std::sregex_iterator(); ++it) {
                const std::string target = (*it)[1];
                if (target == "wx") {
                    ADD_FAILURE() << entry.path() << " includes the toolkit";
                } else if (layers.count(target) && !allowed.count(target)) {
                    ADD_FAILURE() << entry.path() << " reaches up into " << target << "/";
                }
            }
        }
    }
    // Guards against passing because hardly any source was found to scan.
    EXPECT_GT(files, 100);
}

}  // namespace
