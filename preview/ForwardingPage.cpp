/*
 * Writes a small HTML page that redirects to an address at once, with a link in case the redirect
 * does not happen. create() makes the file and fills it; the returned object owns the file and
 * unlinks it when destroyed.
 */
#include "preview/ForwardingPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "page/PlayerPageGenerator.h"
#include "preview/FileDescriptor.h"

std::string ForwardingPage::text(const std::string& address) {
    // Escaped because the address goes inside two quoted attributes.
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

Expected<std::unique_ptr<ForwardingPage>> ForwardingPage::create(const std::string& folder,
                                                                 const std::string& address) {
    if (folder.empty()) return Error{"no private folder for the page that opens the browser"};
    std::string path = folder + "/ardentcast-show-XXXXXX.html";
    // A fresh name, made with mode 0600 and never through an existing file or link.
    const FileDescriptor file(::mkostemps(path.data(), 5, O_CLOEXEC));
    if (!file.valid())
        return Error{"cannot write a page in " + folder + ": " + std::strerror(errno)};
    // Takes over the path before the first write, so each error return below destroys the page and
    // with it the half-written file.
    std::unique_ptr<ForwardingPage> page(new ForwardingPage(path));
    const std::string bytes = text(address);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The page removes itself.
            return Error{"cannot write " + path + ": " + std::strerror(n < 0 ? errno : ENOSPC)};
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
