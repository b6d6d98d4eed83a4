// The program as a user installs it: every file in its place under a prefix, the desktop entry
// and the file type valid for the desktop's own tools, and the Debian package.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestMedia.h"

namespace {

std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

int run(const std::string& command, std::string* output = nullptr) {
    return runCommand(command + " 2>&1", output);
}

// Width and height from a PNG's header chunk.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
    auto at = [&](std::size_t offset) {
        uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<uint8_t>(bytes.at(offset + i));
        }
        return value;
    };
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    return {at(16), at(20)};
}

const char* const kInstalledFiles[] = {
    "bin/ardentcast",
    "bin/ardentcast-encode",
    "bin/ardentcast-inspect",
    "bin/ardentcast-batch",
    "share/applications/ardentcast.desktop",
    "share/mime/packages/ardentcast.xml",
    "share/icons/hicolor/48x48/apps/ardentcast.png",
    "share/icons/hicolor/128x128/apps/ardentcast.png",
    "share/icons/hicolor/256x256/apps/ardentcast.png",
    "share/icons/hicolor/scalable/apps/ardentcast.svg",
    "share/man/man1/ardentcast-encode.1",
    "share/man/man1/ardentcast-inspect.1",
    "share/man/man1/ardentcast-batch.1",
};

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log;
        ASSERT_EQ(run("cmake --install " + shellQuoted(ARDENTCAST_BUILD_DIR) + " --prefix " +
                          shellQuoted(prefix.path()),
                      &log),
                  0)
            << log;
    }
    std::string installed(const std::string& relative) const { return prefix.file(relative); }

    TempDir prefix;
};

TEST_F(InstallTest, EveryFileIsInItsPlace) {
    for (const char* file : kInstalledFiles) {
        EXPECT_TRUE(fileExists(installed(file))) << file;
    }
    for (const int size : {48, 128, 256}) {
        const std::string icon = installed("share/icons/hicolor/" + std::to_string(size) + "x" +
                                           std::to_string(size) + "/apps/ardentcast.png");
        EXPECT_EQ(pngSize(readFile(icon)), std::make_pair(uint32_t(size), uint32_t(size))) << icon;
    }
    // The web player, when the build made one, goes with the shared files.
    const std::string player = std::string(ARDENTCAST_BUILD_DIR) + "/ardentcast-player";
    if (std::filesystem::is_directory(player)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(player)) {
            const std::string relative =
                std::filesystem::relative(entry.path(), ARDENTCAST_BUILD_DIR).string();
            EXPECT_TRUE(std::filesystem::exists(installed("share/ardentcast/" + relative)))
                << relative;
        }
    }
    std::string version;
    EXPECT_EQ(runCommand(shellQuoted(installed("bin/ardentcast-encode")) + " --version", &version),
              0);
    EXPECT_NE(version.find("ardentcast-encode"), std::string::npos) << version;
}

TEST_F(InstallTest, DesktopEntryFileTypeAndManualPagesPassTheirTools) {
    std::string messages;
    const std::string entry = installed("share/applications/ardentcast.desktop");
    EXPECT_EQ(run("desktop-file-validate " + shellQuoted(entry), &messages), 0) << messages;
    EXPECT_EQ(messages, "");
    const std::string text = readFile(entry);
    EXPECT_NE(text.find("\nName=Ardentcast Home Edition\n"), std::string::npos);
    EXPECT_NE(text.find("\nCategories=AudioVideo;Video;AudioVideoEditing;\n"), std::string::npos);
    EXPECT_NE(text.find("video/mp4;"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=ardentcast\n"), std::string::npos);

    const std::string mime = installed("share/mime");
    messages.clear();
    EXPECT_EQ(run("xmllint --noout " + shellQuoted(mime + "/packages/ardentcast.xml"), &messages),
              0)
        << messages;
    // The desktop's own compiler reads the entry into its databases: the type, its glob and the
    // magic "hframe" at offset 0.
    messages.clear();
    ASSERT_EQ(run("update-mime-database " + shellQuoted(mime), &messages), 0) << messages;
    EXPECT_TRUE(fileExists(mime + "/application/x-ardentcast.xml"));
    EXPECT_NE(readFile(mime + "/globs2").find("application/x-ardentcast:*.acf"), std::string::npos);
    const std::string magic = readFile(mime + "/magic");
    const std::size_t type = magic.find("application/x-ardentcast");
    ASSERT_NE(type, std::string::npos);
    EXPECT_NE(magic.find(">0=\x00\x06hframe", type, 11), std::string::npos);

    for (const char* page : {"ardentcast-encode.1", "ardentcast-inspect.1", "ardentcast-batch.1"}) {
        messages.clear();
        EXPECT_EQ(
            run("MANWIDTH=80 man --warnings -l " +
                    shellQuoted(installed(std::string("share/man/man1/") + page)) + " >/dev/null",
                &messages),
            0)
            << page;
        EXPECT_EQ(messages, "") << page;
    }
}

// Installed, the encoder takes the player files from PREFIX/share/ardentcast for the web page.
TEST_F(InstallTest, TheInstalledEncoderFindsItsSharedFiles) {
    const std::string share = installed("share/ardentcast");
    std::filesystem::create_directories(share);
    writeFile(share + "/ardentcast.jar", "installed player");
    const std::string source = clips::small();
    TempDir out;
    std::string messages;
    ASSERT_EQ(
        run(shellQuoted(installed("bin/ardentcast-encode")) + " --quiet --html --profiles Modem " +
                shellQuoted(source) + " " + shellQuoted(out.file("clip.acf")),
            &messages),
        0)
        << messages;
    EXPECT_EQ(readFile(out.file("ardentcast.jar")), "installed player");
}

TEST(DebianPackage, ListsTheInstalledFilesAndTheLibrariesItNeeds) {
    TempDir scratch;
    std::string log;
    ASSERT_EQ(run("cd " + shellQuoted(scratch.path()) + " && cpack --config " +
                      shellQuoted(std::string(ARDENTCAST_BUILD_DIR) + "/CPackConfig.cmake") +
                      " -G DEB -B " + shellQuoted(scratch.path()),
                  &log),
              0)
        << log;
    std::string package;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        if (entry.path().extension() == ".deb") package = entry.path().string();
    }
    ASSERT_FALSE(package.empty()) << log;

    std::string contents;
    ASSERT_EQ(runCommand("dpkg-deb -c " + shellQuoted(package), &contents), 0);
    for (const char* file : kInstalledFiles) {
        EXPECT_NE(contents.find(std::string("./usr/") + file + "\n"), std::string::npos) << file;
    }
    std::string fields;
    ASSERT_EQ(
        runCommand("dpkg-deb -f " + shellQuoted(package) + " Package Version Depends", &fields), 0);
    EXPECT_NE(fields.find("Package: ardentcast\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("Version: 2.2.2\n"), std::string::npos) << fields;
    // Found by dpkg-shlibdeps from the programs themselves.
    for (const char* library : {"libavformat", "libavcodec", "libswscale", "libtheora",
                                "libvorbisenc", "libogg", "libwxgtk3.2", "libc6"}) {
        EXPECT_NE(fields.find(library), std::string::npos) << library << "\n" << fields;
    }
}

}  // namespace
