#pragma once

#include <memory>
#include <string>

#include "base/Expected.h"

// A small page of the user's own that sends the browser on to an address. The browser is started
// on this page's file: address, so that the address it leads to, with the loopback server's
// secret, never appears on a command line, where every local user can read it. The page is
// readable by the user alone (mode 0600, a fresh name, in a folder of theirs that nobody else may
// enter) and removed when the object goes.
class ForwardingPage {
public:
    // Writes the page into folder.
    static Expected<std::unique_ptr<ForwardingPage>> create(const std::string& folder,
                                                            const std::string& address);
    ~ForwardingPage();
    ForwardingPage(const ForwardingPage&) = delete;
    ForwardingPage& operator=(const ForwardingPage&) = delete;

    const std::string& path() const { return path_; }
    // The page's file: address, for the browser.
    std::string fileAddress() const;

    // The page's text for an address.
    static std::string text(const std::string& address);

private:
    explicit ForwardingPage(std::string path) : path_(std::move(path)) {}

    std::string path_;
};
