#pragma once

#include <cstdint>
#include <string>

#include "base/Expected.h"
#include "preview/FileDescriptor.h"

// The files one job's player page needs, and nothing else of their folder: NAME-player.html,
// NAME.acf and the files directly inside ardentcast-player/. No dot-file of the player folder,
// no subfolder, no other file of the output folder is ever opened. Each file is opened relative
// to the folder (held open from the start) without following a symbolic link, so a link put in
// place of a page file leads nowhere; without waiting, so a FIFO or a device in its place
// cannot stall the server; and it is handed out only when fstat shows a regular file.
class PageFileSet {
public:
    struct File {
        FileDescriptor descriptor;
        int64_t size = 0;
        const char* contentType = "";
        const char* cacheControl = "";
    };
    enum class Lookup {
        Found,
        NotServed,     // not a page file, missing, or not a regular file
        NoDescriptor,  // the process or the system is out of descriptors: worth a later try
    };

    // outputPath: the job's ".acf" file; a bare name lies in the current folder.
    explicit PageFileSet(const std::string& outputPath);

    // Opens the output folder.
    Expected<void> open();

    const std::string& outputPath() const { return outputPath_; }
    const std::string& pageName() const { return pageName_; }

    // Opens the file at path (percent-decoded, relative to the folder, such as
    // "ardentcast-player/ardentcast-player.js").
    Lookup openFile(const std::string& path, File& file) const;

private:
    std::string outputPath_;
    std::string folder_;
    std::string videoName_;
    std::string pageName_;
    FileDescriptor folderDescriptor_;
};
