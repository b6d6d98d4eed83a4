// What the loopback server may open: the page's own files, as regular files, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "preview/PageFileSet.h"
#include "tests/support/PageFolder.h"

namespace {

namespace fs = std::filesystem;

// Reads at offset 0 with pread, so the descriptor's own position neither matters nor moves. The
// buffer takes the reported size, which puts that size under test too: for the 8 bytes of
// "clip.acf", a size of 5 would give "clip.". A short read shortens the result and a failed one
// leaves it empty.
std::string contentOf(const PageFileSet::File& file) {
    std::string bytes(static_cast<std::size_t>(file.size), '\0');
    const ssize_t n = ::pread(file.descriptor.get(), bytes.data(), bytes.size(), 0);
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
}

// Uses EXPECT because ASSERT would return without a value, which only a void function may do. A
// failed open is therefore reported, and the set is handed back all the same.
PageFileSet openSet(const PageFolder& folder) {
    PageFileSet set(folder.video());
    const Expected<void> opened = set.open();
    EXPECT_TRUE(opened) << opened.reason();
    return set;
}

TEST(PageFileSet, OpensThePageFilesWithTheirTypes) {
    const PageFolder folder;
    const PageFileSet set = openSet(folder);
    EXPECT_EQ(set.pageName(), "clip-player.html");
    struct Case {
        const char* path;
        const char* type;
        const char* cache;
    };
    const Case cases[] = {
        {"clip-player.html", "text/html; charset=utf-8", "no-store"},
        {"clip.acf", "application/x-ardentcast", "no-store"},
        {"ardentcast-player/ardentcast-player.js", "text/javascript", "private, max-age=86400"},
        {"ardentcast-player/ardentcast-player.css", "text/css", "private, max-age=86400"},
        {"ardentcast-player/ogv-decoder-video-theora-wasm.wasm", "application/wasm",
         "private, max-age=86400"},
        {"ardentcast-player/COPYING", "application/octet-stream", "private, max-age=86400"},
    };
    for (const Case& c : cases) {
        PageFileSet::File file;
        // Stops the test when the lookup fails, as there would be no descriptor to read from. Each
        // page file holds its own relative path as content, so the next check shows that the right
        // file was opened.
        ASSERT_EQ(set.openFile(c.path, file), PageFileSet::Lookup::Found) << c.path;
        EXPECT_EQ(contentOf(file), c.path);
        EXPECT_STREQ(file.contentType, c.type) << c.path;
        EXPECT_STREQ(file.cacheControl, c.cache) << c.path;
    }
}

TEST(PageFileSet, RefusesEverythingElseOfTheFolderAndOutsideIt) {
    const PageFolder folder;
    const PageFileSet set = openSet(folder);
    // Some of these spellings, such as "./clip.acf" or the one with a double slash, would lead the
    // file system to a page file. They are refused all the same: only the exact relative name
    // counts.
    std::vector<std::string> refused = {
        "",
        ".",
        "ardentcast-player",
        "ardentcast-player/",
        "./clip.acf",
        "/clip.acf",
        "clip.acf/",
        "../secret.txt",
        "ardentcast-player/../notes.txt",
        "ardentcast-player/./ardentcast-player.js",
        "ardentcast-player//ardentcast-player.js",
    };
    // The list of other files ends with a null pointer, which stops the loop.
    for (const char* const* name = PageFolder::kOtherFiles; *name; ++name) refused.push_back(*name);
    for (const std::string& path : refused) {
        PageFileSet::File file;
        EXPECT_EQ(set.openFile(path, file), PageFileSet::Lookup::NotServed) << path;
        EXPECT_FALSE(file.descriptor.valid()) << path;
    }
}

// Whatever is put in place of a page file that is not a regular file of the folder itself is
// refused, and at once.
TEST(PageFileSet, RefusesLinksFifosAndFoldersInPlaceOfPageFiles) {
    struct Case {
        const char* name;
        const char* path;  // the page file replaced
        // A plain function pointer, so the lambdas capture nothing and get all they need as
        // arguments. It runs once the page file at the full path is gone.
        void (*replace)(const PageFolder& folder, const std::string& path);
    };
    const Case cases[] = {
        {"a link to a file outside", "clip.acf",
         [](const PageFolder& f, const std::string& p) { fs::create_symlink(f.secret(), p); }},
        {"a link to another file of the page", "clip-player.html",
         [](const PageFolder& f, const std::string& p) { fs::create_symlink(f.video(), p); }},
        {"a link to a device", "ardentcast-player/ardentcast-player.js",
         [](const PageFolder&, const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"a link in place of the player folder", "ardentcast-player/ardentcast-player.css",
         [](const PageFolder& f, const std::string&) {
             // Here the folder is the link, while the file behind it is a regular one with the
             // right name. A check of the last path component alone would let it through.
             fs::remove_all(f.file("ardentcast-player"));
             fs::create_directory(f.file("elsewhere"));
             writeFile(f.file("elsewhere/ardentcast-player.css"), "from elsewhere");
             fs::create_directory_symlink(f.file("elsewhere"), f.file("ardentcast-player"));
         }},
        {"a folder", "clip.acf",
         [](const PageFolder&, const std::string& p) { fs::create_directory(p); }},
        {"a FIFO", "clip-player.html",
         [](const PageFolder&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"nothing", "clip.acf", [](const PageFolder&, const std::string&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageFolder folder;
        // The set is opened while the page is still whole, so the refusal has to come from
        // openFile and not from open.
        const PageFileSet set = openSet(folder);
        const std::string path = folder.file(c.path);
        // The name must be free before the replacement, since neither a symlink nor a FIFO can be
        // made over an existing file. For the case "nothing", this removal is the whole change.
        fs::remove(path);
        c.replace(folder, path);
        // Should an open wait on a FIFO, a writer ends the wait after a while, and the time
        // taken shows it.
        std::promise<void> returned;
        std::thread writer;
        if (fs::is_fifo(path)) {
            writer = std::thread([path, done = returned.get_future()] {
                if (done.wait_for(std::chrono::seconds(3)) == std::future_status::ready) return;
                // Opening a FIFO for writing without blocking fails when nobody is reading, so
                // this thread cannot get stuck itself. If a reader is waiting in its open, this
                // ends that wait.
                const int end = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (end >= 0) ::close(end);
            });
        }
        const auto started = std::chrono::steady_clock::now();
        PageFileSet::File file;
        EXPECT_EQ(set.openFile(c.path, file), PageFileSet::Lookup::NotServed);
        // The limit of 1 s lies below the writer's 3 s, so an open that waited fails here instead
        // of hanging the test.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        // Must come before the join, which would otherwise last until the writer's 3 s are over.
        returned.set_value();
        if (writer.joinable()) writer.join();
    }
}

TEST(PageFileSet, AFolderThatCannotBeOpenedIsAReason) {
    const TempDir temp;
    // The folder "missing" is never created, and the reason has to name it.
    PageFileSet set(temp.file("missing/clip.acf"));
    const Expected<void> opened = set.open();
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.reason().find("missing"), std::string::npos) << opened.reason();
}

}  // namespace
