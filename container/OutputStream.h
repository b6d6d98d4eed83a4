#pragma once

#include <cstdint>
#include <string>

// Everything written into an output file goes through this interface, so tests can hand the
// writers a memory or failing stream. Byte counts and offsets are 64-bit: outputs of 2 GiB and
// more are valid.
class OutputStream {
public:
    virtual ~OutputStream() = default;

    // Remembers the current byte count; bytesSinceMark() counts from here.
    virtual void mark() = 0;
    virtual int64_t bytesSinceMark() const = 0;
    // Bytes passed to write() since the stream was opened (not changed by seek()).
    virtual int64_t tell() const = 0;
    // Writes length bytes, enciphered when the crx cipher is on. The caller's buffer is not
    // changed.
    virtual void write(const uint8_t* buffer, int64_t length) = 0;
    // Makes what was written the finished output, after the last write and before close(). A
    // stream that stands for a file the user sees puts that file in place only here; closed
    // without it, it leaves nothing behind. Other streams have nothing to do.
    virtual void commit() {}
    virtual void close() = 0;
    virtual bool canSeek() const = 0;
    // offset -1 means the end of the file; any other value is absolute. Resets the mark.
    virtual void seek(int64_t offset) = 0;
    // mode 1 = crx with the given key (copied); any other mode = plain.
    virtual void setCipher(int32_t mode, const uint8_t* key = nullptr, int32_t length = 0) = 0;

    // True once creating, writing, flushing or positioning the output has failed; the first
    // failure's reason stays available for the user.
    virtual bool failed() const = 0;
    virtual std::string lastError() const = 0;
};
