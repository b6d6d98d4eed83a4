// ardentcast-inspect: prints what an ".acf" file holds, extracts one profile as plain Ogg, or
// makes its thumbnail, or serves the file's player page to the browser until Ctrl-C.
// Exit status: 0 valid file, 1 not a valid file (or the output cannot be written), 2 usage,
// 130 when --play ends on Ctrl-C.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/FileIdentity.h"
#include "base/PrintableText.h"
#include "base/Utf8.h"
#include "cli/inspect/PlayCommand.h"
#include "cli/inspect/ThumbnailCommand.h"
#include "container/ByteEncoding.h"
#include "container/ContainerReader.h"
#include "container/CryptedFileOutputStream.h"
#include "job/ProductInfo.h"

namespace {

constexpr const char* kProgram = "ardentcast-inspect";

constexpr int kValid = 0;
constexpr int kInvalid = 1;
constexpr int kUsage = 2;

// The stream is a parameter because requested help goes to standard output and usage errors to
// standard error. The format names the program five times, so a new usage line needs another
// argument too.
void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: %s [--json] FILE.acf\n"
                 "       %s --extract N OUT.ogg FILE.acf\n"
                 "       %s --thumbnail SIZE FILE.acf OUT.png\n"
                 "       %s --play [--no-browser] FILE.acf\n"
                 "       %s --version\n"
                 "Prints the header, the container properties and every stream of FILE.acf;\n"
                 "--json prints the same as one JSON object; --extract writes the deciphered\n"
                 "body of stream-table entry N (an AV stream) as a plain Ogg file;\n"
                 "--thumbnail writes a keyframe of the largest profile as a PNG picture whose\n"
                 "longer side is at most SIZE pixels; --play serves the file's player page on\n"
                 "127.0.0.1, prints its address and opens the browser on it, until Ctrl-C.\n"
                 "Exit status: 0 valid file, 1 invalid file or failed output, 2 usage error,\n"
                 "130 when --play ends.\n",
                 kProgram, kProgram, kProgram, kProgram, kProgram);
}

// Returns the exit status so that callers can report and leave in one statement.
int usageError(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", kProgram, reason.c_str());
    printUsage(stderr);
    return kUsage;
}

// The two optionals also record whether their option was given, which lets index 0 be told apart
// from no --extract. The file is filled either by the plain argument or by --thumbnail.
struct Arguments {
    bool json = false;
    bool play = false;
    bool noBrowser = false;
    std::optional<std::size_t> extractIndex;
    std::string extractPath;
    std::optional<int32_t> thumbnailSize;
    std::string thumbnailPath;
    std::string file;
};

// Digits only: a sign, a space or an empty text gives nothing. Nine digits at most keep the sum
// from overflowing. For "12" the value goes 0, 1, 12. Whether the stream exists is checked later,
// once the file is open.
std::optional<std::size_t> parseIndex(const char* text) {
    if (*text == '\0' || std::strlen(text) > 9) return std::nullopt;
    std::size_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(*c - '0');
    }
    return value;
}

// Keeps the terminal readable whatever bytes a property or a name holds.
std::string printable(const std::string& text) {
    return PrintableText::escaped(text);
}

// Walks one character at a time. ASCII bytes count as length 1 without calling the decoder, and a
// decoded length of 0 marks the text invalid, which also keeps the loop from standing still. Empty
// text is valid.
bool isValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        uint32_t codePoint = 0;
        const std::size_t length =
            static_cast<unsigned char>(text[i]) < 0x80 ? 1 : Utf8::decodeAt(text, i, codePoint);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Property texts are 8-bit strings of no fixed encoding: valid UTF-8 passes through, anything
// else is read as Latin-1 so the output is always valid JSON.
std::string jsonString(const std::string& text) {
    // Decided once for the whole text: a single bad sequence makes every high byte in it be read
    // as Latin-1, since mixing both readings would garble it.
    const bool utf8 = isValidUtf8(text);
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A bare quote or backslash would end the JSON string early or start an escape.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Cuts at the first equals sign, so "a=b=c" gives "a" and "b=c". An entry without one becomes a
// key with an empty value, which looks the same in the JSON as "a=".
std::pair<std::string, std::string> splitEntry(const std::string& entry) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) return {entry, ""};
    return {entry.substr(0, equals), entry.substr(equals + 1)};
}

// An array of pairs rather than one object keeps the order of the entries and lets a repeated key
// appear twice.
std::string jsonProperties(const PropertySet& set) {
    std::string out = "[";
    for (std::size_t i = 0; i < set.entries().size(); ++i) {
        const auto [key, value] = splitEntry(set.entries()[i]);
        if (i > 0) out += ",";
        out += "{\"key\":" + jsonString(key) + ",\"value\":" + jsonString(value) + "}";
    }
    return out + "]";
}

// The object is put together by hand in one string and written in one go. Any text taken from the
// file or the command line must pass through jsonString(), and numbers are added as they are. The
// reader must already be open.
void printJson(const std::string& file, const ContainerReader& reader) {
    const auto& key = reader.scrambleKey();
    std::string out = "{\"file\":" + jsonString(file);
    out += ",\"fileSize\":" + std::to_string(reader.fileSize());
    out += ",\"magic\":\"hframe\"";
    out += ",\"headerFields\":[" + std::to_string(reader.fieldAt6()) + "," +
           std::to_string(reader.fieldAt10()) + "," + std::to_string(reader.fieldAt22()) + "]";
    out += ",\"headerLength\":" + std::to_string(reader.headerLength());
    out += ",\"scrambleKey\":\"" + toHex(key.data(), key.size()) + "\"";
    out += ",\"properties\":" + jsonProperties(reader.properties());
    out += ",\"streams\":[";
    const auto& streams = reader.streams();
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const auto& stream = streams[i];
        if (i > 0) out += ",";
        out += "{\"index\":" + std::to_string(i);
        out += ",\"start\":" + std::to_string(stream.start);
        out += ",\"end\":" + std::to_string(stream.end);
        out += ",\"length\":" + std::to_string(stream.length());
        out += ",\"properties\":" + jsonProperties(stream.properties);
        // The key is left out when the stream has no seek entries, so an absent index differs from
        // an index with 0 entries.
        if (stream.seekEntries) {
            out += ",\"seekIndexEntries\":" + std::to_string(stream.seekEntries->size());
        }
        out += "}";
    }
    out += "],\"paddingLength\":" + std::to_string(reader.paddingLength()) + "}\n";
    std::fputs(out.c_str(), stdout);
}

// Entries are shown whole, not split at the equals sign as in the JSON, and escaped because they
// come from the file.
void printProperties(const PropertySet& set) {
    for (const std::string& entry : set.entries()) std::printf("  %s\n", printable(entry).c_str());
}

// Shows the same facts as printJson(), so a field added to one belongs in the other. The casts to
// long long match the %lld formats whatever integer type the reader returns.
void printText(const std::string& file, const ContainerReader& reader) {
    const auto& key = reader.scrambleKey();
    std::printf("file: %s\n", printable(file).c_str());
    std::printf("file size: %lld bytes\n", static_cast<long long>(reader.fileSize()));
    std::printf("magic: hframe\n");
    std::printf("header fields: %d %d %d\n", reader.fieldAt6(), reader.fieldAt10(),
                reader.fieldAt22());
    std::printf("header length: %lld bytes\n", static_cast<long long>(reader.headerLength()));
    std::printf("scramble key: %s\n", toHex(key.data(), key.size()).c_str());
    std::printf("container properties: %d\n", reader.properties().propertyCount());
    printProperties(reader.properties());
    std::printf("streams: %zu\n", reader.streams().size());
    for (std::size_t i = 0; i < reader.streams().size(); ++i) {
        const auto& stream = reader.streams()[i];
        std::printf("stream %zu: body %lld to %lld (%lld bytes), %d properties\n", i,
                    static_cast<long long>(stream.start), static_cast<long long>(stream.end),
                    static_cast<long long>(stream.length()), stream.properties.propertyCount());
        printProperties(stream.properties);
        if (stream.seekEntries)
            std::printf("  seek index entries: %zu\n", stream.seekEntries->size());
    }
    std::printf("padding: %lld bytes\n", static_cast<long long>(reader.paddingLength()));
}

// Expects an open reader and a filled extractIndex. A wrong stream number can only be noticed
// here, after the file was read, yet it still counts as a usage error with status 2. Both checks
// come before the output is created, so a refused request leaves no trace of it.
int extract(const Arguments& arguments, ContainerReader& reader) {
    const std::size_t index = *arguments.extractIndex;
    if (index >= reader.streams().size()) {
        return usageError("no stream " + std::to_string(index) + " (the file has " +
                          std::to_string(reader.streams().size()) + ")");
    }
    if (!reader.streams()[index].isAV()) {
        return usageError("stream " + std::to_string(index) + " is not an AV stream");
    }
    // Written aside and put in place only once whole, so an OUT.ogg the user had stays as it was
    // when the extraction fails.
    CryptedFileOutputStream out(arguments.extractPath);
    // If the output could not be opened, the body is not read at all. The callback hands each
    // piece on and returns false once a write has failed.
    const bool read =
        !out.failed() && reader.readBody(index, [&out](const uint8_t* bytes, std::size_t n) {
            out.write(bytes, static_cast<int64_t>(n));
            return !out.failed();
        });
    // Committed only after a complete read, because this is the step that puts the new file in
    // place.
    if (read) out.commit();
    // Closed before failed() is asked again, so that trouble while committing or closing also
    // counts.
    out.close();
    if (!read || out.failed()) {
        // The output is asked first: a failed write makes the read unsuccessful too, and the
        // reader's message would then name the wrong file.
        if (out.failed()) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram,
                         printable(arguments.extractPath).c_str(), out.lastError().c_str());
        } else {
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, printable(arguments.file).c_str(),
                         reader.error().c_str());
        }
        return kInvalid;
    }
    std::printf("stream %zu: %lld bytes written to %s\n", index,
                static_cast<long long>(reader.streams()[index].length()),
                arguments.extractPath.c_str());
    return kValid;
}

}  // namespace

// Works in three stages: collect the arguments, reject combinations that make no sense, then run
// one command. Input files are opened for reading only in the last stage, so a usage mistake gives
// status 2 even when the file is also invalid.
int main(int argc, char** argv) {
    Arguments arguments;
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Help and version answer at once and ignore whatever follows them; an error in an earlier
        // argument has already ended the program.
        if (argument == "--help" || argument == "-h") {
            printUsage(stdout);
            return kValid;
        } else if (argument == "--version") {
            std::printf("%s (%s) %s, %s, %s\n", kProgram, ProductInfo::kEdition,
                        ProductInfo::kVersionNumber, ProductInfo::kBuild, ProductInfo::kBuildDate);
            return kValid;
        } else if (argument == "--json") {
            arguments.json = true;
        } else if (argument == "--play") {
            arguments.play = true;
        } else if (argument == "--no-browser") {
            arguments.noBrowser = true;
        } else if (argument == "--extract") {
            if (arguments.extractIndex) return usageError("--extract given twice");
            // Both operands must exist before they are read. For "--extract 0 out.ogg" as the
            // whole command line, argc is 4 and i is 1, so i + 2 is 3 and just fits.
            if (i + 2 >= argc) return usageError("--extract needs N and OUT.ogg");
            arguments.extractIndex = parseIndex(argv[i + 1]);
            if (!arguments.extractIndex) {
                return usageError(std::string("not a stream number: ") + argv[i + 1]);
            }
            arguments.extractPath = argv[i + 2];
            // Steps over the operands, which are thus never taken for options or for FILE.acf,
            // even when OUT.ogg begins with a dash.
            i += 2;
        } else if (argument == "--thumbnail") {
            // The order the desktop's thumbnailer entry passes them in.
            if (arguments.thumbnailSize) return usageError("--thumbnail given twice");
            if (i + 3 >= argc) return usageError("--thumbnail needs SIZE, FILE.acf and OUT.png");
            arguments.thumbnailSize = ThumbnailCommand::parseSize(argv[i + 1]);
            if (!arguments.thumbnailSize) {
                return usageError(std::string("not a size from 1 to ") +
                                  std::to_string(ThumbnailCommand::kLargestSize) + ": " +
                                  argv[i + 1]);
            }
            // Stored without setting haveFile, so that flag keeps meaning a plain argument and the
            // check after the loop can spot a surplus one.
            arguments.file = argv[i + 2];
            arguments.thumbnailPath = argv[i + 3];
            i += 3;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option " + argument);
        } else if (haveFile) {
            return usageError("only one FILE.acf at a time");
        } else {
            // A lone "-" also ends up here as a file name, because the option test above asks for
            // more than one character.
            arguments.file = argument;
            haveFile = true;
        }
    }
    // Handled before the haveFile test, which a thumbnail request would fail although it has its
    // file.
    if (arguments.thumbnailSize) {
        if (haveFile || arguments.json || arguments.extractIndex || arguments.play ||
            arguments.noBrowser) {
            return usageError("--thumbnail goes alone");
        }
        // The picture is put in place of OUT.png: were that the file itself, it would be gone.
        if (FileIdentity::same(arguments.file, arguments.thumbnailPath)) {
            return usageError("OUT.png is FILE.acf itself");
        }
        return ThumbnailCommand::run(kProgram, *arguments.thumbnailSize, arguments.file,
                                     arguments.thumbnailPath);
    }
    if (!haveFile) return usageError("no FILE.acf given");
    if (arguments.json && arguments.extractIndex) {
        return usageError("--json and --extract do not go together");
    }
    // As with the thumbnail, the finished output replaces what OUT.ogg names, which would destroy
    // the source. The identity of the files is compared because two different paths can lead to
    // the same one.
    if (arguments.extractIndex && FileIdentity::same(arguments.file, arguments.extractPath)) {
        return usageError("OUT.ogg is FILE.acf itself");
    }
    if (arguments.play && (arguments.json || arguments.extractIndex)) {
        return usageError("--play goes with neither --json nor --extract");
    }
    // Refused rather than ignored, since the option has no effect on the other commands.
    if (arguments.noBrowser && !arguments.play) return usageError("--no-browser goes with --play");
    // PlayCommand gets the path and returns the exit status itself; the reader below is not used
    // for it.
    if (arguments.play) return PlayCommand(arguments.file, !arguments.noBrowser).run();

    ContainerReader reader;
    // A file that cannot be opened or parsed ends here with status 1, so the printing and
    // extracting functions can rely on a loaded header.
    if (!reader.open(arguments.file)) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, printable(arguments.file).c_str(),
                     reader.error().c_str());
        return kInvalid;
    }
    // Extraction comes first and returns its own status. --json was ruled out with it above, so
    // the order hides no request.
    if (arguments.extractIndex) return extract(arguments, reader);
    if (arguments.json) {
        printJson(arguments.file, reader);
    } else {
        printText(arguments.file, reader);
    }
    return kValid;
}
