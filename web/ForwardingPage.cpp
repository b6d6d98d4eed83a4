/*
 * Writes a small HTML page into a private folder of the user, which sends the browser on to a
 * given address as soon as it is opened. userFolder picks the folder, create makes the file and
 * fills it with what text builds, and fileAddress gives the address to open. The object owns the
 * file and its destructor deletes it, so it has to live until the browser has read the page.
 */
#include "web/ForwardingPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "web/FileDescriptor.h"
#include "web/PlayerPageGenerator.h"

namespace {

// A folder of this user's that nobody else may enter, so nobody can swap the page.
bool isPrivateFolder(const std::string& path) {
    struct stat info;
    // The mask 077 covers the group and other bits: mode 0700 passes, while 0750 leaves 050 and
    // fails.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

}  // namespace

std::string ForwardingPage::userFolder() {
    const std::string runtime = absoluteVariable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && isPrivateFolder(runtime)) return runtime;
    std::string cache = absoluteVariable("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = absoluteVariable("HOME");
        if (home.empty()) return "";
        cache = home + "/.cache";
    }
    ::mkdir(cache.c_str(), 0700);
    // The results of both mkdir calls are ignored because the folders may exist already; the check
    // at the end decides, so a missing folder or one with mode 0755 gives an empty string.
    const std::string folder = cache + "/ardentcast";
    ::mkdir(folder.c_str(), 0700);
    return isPrivateFolder(folder) ? folder : "";
}

std::string ForwardingPage::text(const std::string& address) {
    const std::string shown = PlayerPageGenerator::htmlText(address);
    return "<!DOCTYPE html>\n"
           "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"0; url=" +
           shown +
           "\">\n"
           "<title>Ardentcast</title>\n</head>\n<body>\n<p><a href=\"" +
           shown + "\">Show the video</a></p>\n</body>\n</html>\n";
}

std::unique_ptr<ForwardingPage> ForwardingPage::create(const std::string& folder,
                                                       const std::string& address,
                                                       std::string& reason) {
    if (folder.empty()) {
        reason = "no private folder for the page that opens the browser";
        return nullptr;
    }
    // mkostemps replaces the six X in place, so path then holds the real name; its argument 5 is
    // the length of ".html".
    std::string path = folder + "/ardentcast-show-XXXXXX.html";
    // A fresh name, made with mode 0600 and never through an existing file or link.
    const FileDescriptor file(::mkostemps(path.data(), 5, O_CLOEXEC));
    if (!file.valid()) {
        reason = "cannot write a page in " + folder + ": " + std::strerror(errno);
        return nullptr;
    }
    // The page takes over the path before anything is written, so a failed write below deletes the
    // file too.
    std::unique_ptr<ForwardingPage> page(new ForwardingPage(path));
    const std::string bytes = text(address);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        if (n <= 0) {
            reason = "cannot write " + path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            return nullptr;  // the page removes itself
        }
        written += static_cast<std::size_t>(n);
    }
    return page;
}

ForwardingPage::~ForwardingPage() {
    ::unlink(path_.c_str());
}

std::string ForwardingPage::fileAddress() const {
    return "file://" + PlayerPageGenerator::urlOfPath(path_);
}
