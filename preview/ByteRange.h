#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a GET answers for a file of a given size, from its Range field, after HTTP's rules for
// byte ranges: one range that can be satisfied gives that part (206); one that starts at or past
// the end of the file, or a suffix of no bytes, cannot be satisfied (416). A field this server
// does not take up is ignored and the whole file goes (200): another unit, several ranges (it
// sends no multipart answers), a range that is invalid (its end before its start) or out of
// form, and any range of an empty file, of which no part can be named.
struct ByteRange {
    enum class Answer { Whole, Part, Unsatisfiable };

    Answer answer = Answer::Whole;
    // The bytes to send, both included; for Whole the whole file (last is -1 when it is empty).
    int64_t first = 0;
    int64_t last = -1;

    static ByteRange choose(const std::optional<std::string>& rangeField, int64_t size);

    int64_t length() const { return last - first + 1; }
};
