#pragma once

#include <string>

#include "container/ContainerReader.h"
#include "preview/LoopbackFileServer.h"

// ardentcast-inspect --play: what "Show video" does in the window, for a file on the command
// line. Writes the file's player page when it is missing, serves the page's files on 127.0.0.1,
// prints the page's address, opens the browser on it (unless told not to) and serves until
// SIGINT or SIGTERM. Each failed request is one line on standard error.
class PlayCommand {
public:
    // file: the ".acf" file; openBrowser false for --no-browser.
    PlayCommand(std::string file, bool openBrowser);

    // Makes its CancelSignals first, so call it before any thread starts. Returns the exit
    // status: 130 after the signal, 1 when the file cannot be played or served.
    int run();

    // The line for a failed request, without its line end; control bytes of the request (C1
    // included), marks that turn the text and bytes that are not UTF-8 are percent-escaped, and
    // a long target is cut, so no client can garble the terminal.
    static std::string failureLine(const LoopbackFileServer::Outcome& outcome);

private:
    bool preparePage(const std::string& path, const ContainerReader& reader);

    std::string file_;
    bool openBrowser_;
};
