// The program as a user installs it: every file in its place under a prefix, the desktop entry,
// the file type and the AppStream metadata valid for the desktop's own tools, the thumbnailer
// working the way the desktop runs it, shell completion found by bash, and the Debian package.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PngProbe.h"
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
    "share/thumbnailers/ardentcast.thumbnailer",
    "share/metainfo/example.pelloria_labs.ardentcast.metainfo.xml",
    "share/bash-completion/completions/ardentcast-encode",
    "share/bash-completion/completions/ardentcast-inspect",
    "share/bash-completion/completions/ardentcast-batch",
};

// The value of a "Key=" line of a desktop-style file; empty when there is none.
std::string keyValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "";
}

// The texts of every element of this name in an XML text (without elements inside them).
std::vector<std::string> elementTexts(const std::string& text, const std::string& name) {
    std::vector<std::string> found;
    const std::string close = "</" + name + ">";
    for (std::size_t at = text.find("<" + name); at != std::string::npos;
         at = text.find("<" + name, at + 1)) {
        const char after = text[at + name.size() + 1];
        if (after != '>' && after != ' ') continue;
        const std::size_t start = text.find('>', at) + 1;
        found.push_back(text.substr(start, text.find(close, start) - start));
    }
    return found;
}

// The entries of a list such as "a;b;c;".
std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> entries;
    std::istringstream items(list);
    std::string entry;
    while (std::getline(items, entry, ';')) {
        if (!entry.empty()) entries.push_back(entry);
    }
    return entries;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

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
        const PngProbe picture = PngProbe::of(icon);
        EXPECT_TRUE(picture.valid) << icon;
        EXPECT_EQ(std::make_pair(picture.width, picture.height), std::make_pair(size, size))
            << icon;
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
    // Every command-line program completes in bash.
    for (const auto& entry : std::filesystem::directory_iterator(installed("bin"))) {
        const std::string program = entry.path().filename().string();
        if (program.rfind("ardentcast-", 0) != 0) continue;
        EXPECT_TRUE(fileExists(installed("share/bash-completion/completions/" + program)))
            << program;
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

// Software centres read the metadata; every remark of the validator but the one informational
// remark that .example is not a known top-level domain would be a fault.
TEST_F(InstallTest, AppStreamMetadataPassesTheValidator) {
    const std::string metainfo =
        installed("share/metainfo/example.pelloria_labs.ardentcast.metainfo.xml");
    for (const std::string& command :
         {"appstreamcli validate --pedantic --no-net " + shellQuoted(metainfo),
          "appstreamcli validate-tree --pedantic --no-net " + shellQuoted(prefix.path())}) {
        std::string messages;
        EXPECT_EQ(run(command, &messages), 0) << command << "\n" << messages;
        std::istringstream lines(messages);
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t start = line.find_first_not_of(' ');
            const bool remark = start != std::string::npos && line.size() > start + 2 &&
                                std::string("EWIP").find(line[start]) != std::string::npos &&
                                line.compare(start + 1, 2, ": ") == 0;
            EXPECT_TRUE(!remark ||
                        (line.compare(start, 36, "I: example.pelloria_labs.ardentcast:") == 0 &&
                         line.find(": cid-maybe-not-rdns ") != std::string::npos))
                << command << "\n"
                << line;
        }
    }

    // It names what the desktop entry opens and the file type the program makes, the programs
    // installed, and a screenshot published under the vendor's address from doc/.
    const std::string text = readFile(metainfo);
    const std::string entry = readFile(installed("share/applications/ardentcast.desktop"));
    std::set<std::string> expectedTypes = {"application/x-ardentcast"};
    for (const std::string& type : splitList(keyValue(entry, "MimeType"))) {
        expectedTypes.insert(type);
    }
    const std::vector<std::string> types = elementTexts(text, "mediatype");
    EXPECT_EQ(std::set<std::string>(types.begin(), types.end()), expectedTypes);
    std::set<std::string> programs;
    for (const auto& file : std::filesystem::directory_iterator(installed("bin"))) {
        programs.insert(file.path().filename().string());
    }
    const std::vector<std::string> binaries = elementTexts(text, "binary");
    EXPECT_EQ(std::set<std::string>(binaries.begin(), binaries.end()), programs);
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">ardentcast.desktop</launchable>"),
              std::string::npos);
    const std::vector<std::string> images = elementTexts(text, "image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0],
              std::string(ARDENTCAST_VENDOR_BASE_ADDRESS) + "/ardentcast/screenshots/window.png");
    EXPECT_TRUE(PngProbe::of(std::string(ARDENTCAST_SOURCE_DIR) + "/doc/window.png").valid);
}

// The entry file managers read, with the command it names resolved as they resolve it.
TEST_F(InstallTest, ThumbnailerEntryNamesTheInspector) {
    const std::string text = readFile(installed("share/thumbnailers/ardentcast.thumbnailer"));
    EXPECT_EQ(text.rfind("[Thumbnailer Entry]\n", 0), 0u) << text;
    EXPECT_EQ(keyValue(text, "TryExec"), "ardentcast-inspect");
    EXPECT_EQ(keyValue(text, "Exec"), "ardentcast-inspect --thumbnail %s %i %o");
    EXPECT_EQ(keyValue(text, "MimeType"), "application/x-ardentcast;");
    EXPECT_TRUE(fileExists(installed("bin/" + keyValue(text, "TryExec"))));
}

// GNOME runs thumbnailers in a bubblewrap sandbox that sees /usr read-only and nothing of the
// user's, with no network, the input copied in under a name of its own. The program installed
// with the default prefix lies in /usr/local, so the test prefix is put there.
TEST_F(InstallTest, ThumbnailerWorksInTheDesktopsSandbox) {
    std::string messages;
    if (run("command -v bwrap", &messages) != 0) {
        GTEST_SKIP() << "bubblewrap is not installed (./test installs it): no sandbox to run in";
    }
    messages.clear();
    if (run("bwrap --ro-bind / / --unshare-all true", &messages) != 0) {
        GTEST_SKIP() << "user namespaces are not available here, so no sandbox can be made: "
                     << messages;
    }
    const std::string source = clips::small();
    TempDir made;
    ASSERT_EQ(run(shellQuoted(installed("bin/ardentcast-encode")) + " --quiet " +
                      shellQuoted(source) + " " + shellQuoted(made.file("clip.acf")),
                  &messages),
              0)
        << messages;
    const std::string good = readFile(made.file("clip.acf"));

    // The command as the entry gives it, with the desktop's substitutions.
    std::string command =
        keyValue(readFile(installed("share/thumbnailers/ardentcast.thumbnailer")), "Exec");
    const std::string input = "/tmp/gnome-desktop-file-to-thumbnail.acf";
    const std::string output = "/tmp/gnome-desktop-thumbnailer.png";
    replaceAll(command, "%s", "256");
    replaceAll(command, "%i", input);
    replaceAll(command, "%o", output);
    std::string sandbox =
        "bwrap --ro-bind /usr /usr --ro-bind-try /etc/ld.so.cache /etc/ld.so.cache";
    for (const char* top : {"/bin", "/lib", "/lib64", "/lib32", "/sbin"}) {
        std::error_code error;
        if (std::filesystem::is_symlink(top, error)) {
            sandbox += std::string(" --symlink ") + std::filesystem::read_symlink(top).string() +
                       " " + top;
        } else if (std::filesystem::exists(top, error)) {
            sandbox += std::string(" --ro-bind ") + top + " " + top;
        }
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizer builds link the programs with every library named, and Debian resolves some of
    // those (BLAS, LAPACK) through /etc/alternatives; the release programs need nothing there.
    sandbox += " --ro-bind-try /etc/alternatives /etc/alternatives";
#endif
    sandbox += " --ro-bind " + shellQuoted(prefix.path()) + " /usr/local";
    sandbox +=
        " --proc /proc --dev /dev --chdir / --unshare-all --die-with-parent --clearenv"
        " --setenv PATH /usr/local/bin:/usr/bin:/bin --setenv GIO_USE_VFS local";

    struct Case {
        const char* name;
        std::string bytes;
        bool picture;
    };
    const Case cases[] = {
        {"a finished file", good, true},
        {"a file cut short", good.substr(0, good.size() / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        writeFile(folder.file("gnome-desktop-file-to-thumbnail.acf"), c.bytes);
        messages.clear();
        const int status =
            run(sandbox + " --bind " + shellQuoted(folder.path()) + " /tmp " + command, &messages);
        const std::string png = folder.file("gnome-desktop-thumbnailer.png");
        if (c.picture) {
            EXPECT_EQ(status, 0) << messages;
            const PngProbe picture = PngProbe::of(png);
            EXPECT_TRUE(picture.valid);
            EXPECT_EQ(std::max(picture.width, picture.height), 256);
            EXPECT_GT(picture.lumaSpread, 20.0);
        } else {
            EXPECT_NE(status, 0) << messages;
            EXPECT_FALSE(fileExists(png));
        }
        EXPECT_LE(folderEntries(folder.path()).size(), 2u);
    }
}

// bash-completion finds the completion of a command by its name the first time it completes
// it; here it looks in the test prefix instead of /usr/share.
TEST_F(InstallTest, BashFindsTheCompletionOfEachProgram) {
    for (const char* program : {"ardentcast-encode", "ardentcast-inspect"}) {
        std::string output;
        EXPECT_EQ(run("XDG_DATA_DIRS=" + shellQuoted(prefix.path() + "/share") +
                          " bash -c '. /usr/share/bash-completion/bash_completion && "
                          "__load_completion " +
                          program + " && complete -p " + program + "'",
                      &output),
                  0)
            << program << "\n"
            << output;
        EXPECT_NE(output.find("-F _ardentcast_"), std::string::npos) << output;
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
    // Opened by name when a job deinterlaces, so the package names it itself.
    EXPECT_NE(fields.find("libavfilter"), std::string::npos) << fields;
}

}  // namespace
