#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/BatchItem.h"

// A batch's list of jobs: one per line, tab-separated, source then output, then optional
// key=value fields (profiles=Modem,LoFi  start=S  end=S  html=1  toolbar=0). A "#" that begins
// a field starts a comment that runs to the end of the line; blank lines are ignored. Relative
// paths start from the manifest's folder, so a manifest on a shared folder means the same files
// wherever the folder is mounted.
//
// Anything wrong makes the whole manifest wrong: a batch whose list is half right runs nothing,
// so that fixing the list and running it again gives the batch that was meant.
class BatchManifest {
public:
    struct Error {
        int32_t line = 0;    // 1-based; 0 when the manifest itself cannot be read
        int32_t column = 0;  // 1-based, in characters; 0 with line 0
        std::string message;
    };

    // text: the manifest's contents; folder: where relative paths start.
    static BatchManifest parse(const std::string& text, const std::string& folder);
    // Reads and parses the file at path.
    static BatchManifest read(const std::string& path);

    bool valid() const { return errors_.empty(); }
    // Empty unless valid().
    const std::vector<BatchItem>& items() const { return items_; }
    const std::vector<Error>& errors() const { return errors_; }

private:
    std::vector<BatchItem> items_;
    std::vector<Error> errors_;
};
