#include "batch/BatchManifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "job/EncodingProfile.h"
#include "job/JobInputValidator.h"  // isDigitsOnly

namespace {

// Columns count characters, as an editor shows them: continuation bytes of UTF-8 do not count.
int32_t columnOf(const std::string& line, std::size_t offset) {
    int32_t column = 1;
    for (std::size_t i = 0; i < offset && i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
}

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

std::string absoluteFrom(const std::string& folder, const std::string& path) {
    std::filesystem::path full(path);
    if (full.is_relative()) full = std::filesystem::path(folder) / full;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(full, error);
    return (error ? full : absolute).lexically_normal().string();
}

// Two spellings of the same file (a symbolic link to the folder, "a/../b") are one output.
std::string identityOf(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

// The same file under two names that no spelling rule joins (a hard link): for files that exist.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator<(const FileId& other) const {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

std::optional<FileId> fileIdOf(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// Where each path of the manifest is used, found by its spelled identity and, for a file that
// exists, by the file itself.
class PathUses {
public:
    void add(const std::string& path, int32_t line) {
        spelled_.emplace(identityOf(path), line);
        if (const auto id = fileIdOf(path)) files_.emplace(*id, line);
    }
    // The first line that uses path, or 0.
    int32_t lineOf(const std::string& path) const {
        const auto spelled = spelled_.find(identityOf(path));
        if (spelled != spelled_.end()) return spelled->second;
        if (const auto id = fileIdOf(path)) {
            const auto file = files_.find(*id);
            if (file != files_.end()) return file->second;
        }
        return 0;
    }

private:
    std::map<std::string, int32_t> spelled_;
    std::map<FileId, int32_t> files_;
};

struct Field {
    std::string text;
    std::size_t offset;  // of its first byte in the line
};

class LineParser {
public:
    LineParser(const std::string& line, BatchItem& item) : line_(line), item_(item) {}

    // Splits the line into its fields, up to a comment. Empty when the line holds no item.
    std::vector<Field> fields() {
        std::vector<Field> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line_.find('\t', start);
            const std::string text =
                line_.substr(start, tab == std::string::npos ? tab : tab - start);
            if (!text.empty() && text[0] == '#') break;
            fields.push_back({text, start});
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // A comment after the fields may leave a tab behind it, as may an editor.
        while (!fields.empty() && fields.back().text.empty()) fields.pop_back();
        return fields;
    }

    // Records the line's problem; the first one found is the one the user reads.
    void fail(std::size_t offset, const std::string& message) {
        if (!item_.problem.empty()) return;
        item_.problem = message;
        item_.problemColumn = columnOf(line_, offset);
    }

    int32_t columnAt(std::size_t offset) const { return columnOf(line_, offset); }

private:
    const std::string& line_;
    BatchItem& item_;
};

bool parseSwitch(const std::string& key, const std::string& value, bool& target,
                 std::string& problem) {
    if (value == "0" || value == "1") {
        target = value == "1";
        return true;
    }
    problem = key + " takes 0 or 1";
    return false;
}

// One key=value field into the item; false with the problem in words.
bool applyOption(const std::string& key, const std::string& value, BatchItem& item,
                 std::string& problem) {
    if (key == "profiles") {
        if (EncodingProfile::parseChoice(value, item.settings.profiles, problem)) return true;
        if (problem.rfind("needs", 0) == 0) problem = "profiles " + problem;
        return false;
    }
    if (key == "start" || key == "end") {
        if (value.empty() || !isDigitsOnly(value) || value.size() > 9) {
            problem = key + " takes whole seconds";
            return false;
        }
        (key == "start" ? item.settings.startTimeText : item.settings.endTimeText) = value;
        return true;
    }
    if (key == "html") return parseSwitch(key, value, item.html, problem);
    return parseSwitch(key, value, item.toolbar, problem);
}

bool isKnownKey(const std::string& key) {
    return key == "profiles" || key == "start" || key == "end" || key == "html" || key == "toolbar";
}

// Fills item from the line's fields; a wrong line gets its first problem recorded.
void parseItem(const std::vector<Field>& fields, const std::string& folder, LineParser& parser,
               BatchItem& item) {
    for (const Field& field : fields) {
        for (std::size_t i = 0; i < field.text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(field.text[i]);
            if (byte < 0x20 || byte == 0x7F) {
                parser.fail(field.offset + i, "a control character is not allowed here");
                return;
            }
        }
    }
    if (fields.size() < 2) {
        const std::size_t end = fields.empty() ? 0 : fields[0].text.size();
        parser.fail(end, "expected SOURCE, a tab, then OUTPUT");
        return;
    }
    if (fields[0].text.empty()) {
        parser.fail(fields[0].offset, "the source is empty");
        return;
    }
    if (fields[1].text.empty()) {
        parser.fail(fields[1].offset, "the output is empty");
        return;
    }
    item.settings.sourcePath = absoluteFrom(folder, fields[0].text);
    item.settings.outputPath = absoluteFrom(folder, fields[1].text);

    std::map<std::string, bool> seen;
    for (std::size_t i = 2; i < fields.size(); ++i) {
        const Field& field = fields[i];
        const std::size_t equals = field.text.find('=');
        if (equals == std::string::npos || equals == 0) {
            parser.fail(field.offset, "expected key=value, found \"" + field.text + "\"");
            continue;
        }
        const std::string key = field.text.substr(0, equals);
        if (!isKnownKey(key)) {
            parser.fail(field.offset,
                        "unknown key \"" + key + "\" (known: profiles, start, end, html, toolbar)");
            continue;
        }
        if (seen[key]) {
            parser.fail(field.offset, key + " is given twice");
            continue;
        }
        seen[key] = true;
        std::string problem;
        if (!applyOption(key, field.text.substr(equals + 1), item, problem)) {
            parser.fail(field.offset + equals + 1, problem);
        }
    }
}

}  // namespace

BatchManifest BatchManifest::parse(const std::string& text, const std::string& folder) {
    BatchManifest manifest;
    PathUses outputs;
    std::size_t start = 0;
    int32_t number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (isBlank(line)) continue;

        BatchItem item;
        LineParser parser(line, item);
        const std::vector<Field> fields = parser.fields();
        if (fields.empty()) continue;
        item.line = number;
        item.index = static_cast<int32_t>(manifest.items_.size());
        parseItem(fields, folder, parser, item);
        // A line wrong for another reason still claims its output, so that every clash is told.
        const int32_t column = fields.size() > 1 ? parser.columnAt(fields[1].offset) : 0;
        if (!item.settings.outputPath.empty()) {
            if (const int32_t earlier = outputs.lineOf(item.settings.outputPath)) {
                manifest.errors_.push_back({number, column,
                                            "the output " + fields[1].text +
                                                " is also the output of line " +
                                                std::to_string(earlier)});
            } else {
                outputs.add(item.settings.outputPath, number);
            }
        }
        manifest.items_.push_back(std::move(item));
    }
    // An item that replaces another's source would change what that one reads, and which one
    // runs first decides the result.
    for (std::size_t i = 0; i < manifest.items_.size(); ++i) {
        const BatchItem& reader = manifest.items_[i];
        if (reader.settings.sourcePath.empty()) continue;
        const int32_t writer = outputs.lineOf(reader.settings.sourcePath);
        if (writer == 0 || writer == reader.line) continue;
        manifest.errors_.push_back({reader.line, 1,
                                    "the source " + reader.settings.sourcePath +
                                        " is the output of line " + std::to_string(writer)});
    }
    std::sort(manifest.errors_.begin(), manifest.errors_.end(),
              [](const Error& a, const Error& b) { return a.line < b.line; });
    if (!manifest.errors_.empty()) manifest.items_.clear();
    return manifest;
}

BatchManifest BatchManifest::read(const std::string& path) {
    std::error_code error;
    const bool folder = std::filesystem::is_directory(path, error);
    errno = 0;
    std::ifstream file;
    if (!folder) file.open(path, std::ios::binary);
    if (folder || !file) {
        BatchManifest manifest;
        const char* why = folder ? "it is a folder" : errno ? std::strerror(errno) : "unreadable";
        manifest.errors_.push_back({0, 0, std::string("cannot read the manifest: ") + why});
        return manifest;
    }
    std::stringstream text;
    text << file.rdbuf();
    const std::filesystem::path where = std::filesystem::absolute(path, error).parent_path();
    return parse(text.str(), where.string());
}
