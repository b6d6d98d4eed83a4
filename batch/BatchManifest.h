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
// Every line that is not blank or a comment is an item, so an item's index is the same whatever
// its neighbours hold. A line that cannot be read (a missing tab, an unknown key, a wrong value)
// is an item with its problem: that item is refused and the others go on. Only what concerns
// several lines makes the whole manifest wrong, and then nothing runs: two lines with the same
// output, or one line's output that is another line's source (one item would replace what the
// other reads).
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
    // Empty unless valid(). Items whose line cannot be read have their problem set.
    const std::vector<BatchItem>& items() const { return items_; }
    const std::vector<Error>& errors() const { return errors_; }

private:
    std::vector<BatchItem> items_;
    std::vector<Error> errors_;
};
