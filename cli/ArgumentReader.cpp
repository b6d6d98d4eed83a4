/*
 * Keeps one index into argv that only moves forward: next() steps to an argument, and value()
 * steps over the one after it while current_ stays on the option. Reading starts by advancing, so
 * the program name at index 0 is skipped.
 */
#include "cli/ArgumentReader.h"

#include <string>

bool ArgumentReader::next() {
    if (at_ + 1 >= argc_) return false;
    current_ = argv_[++at_];
    return true;
}

const char* ArgumentReader::value(std::string& error) {
    if (at_ + 1 >= argc_) {
        error = current_ + " needs a value";
        return nullptr;
    }
    return argv_[++at_];
}

// Zero can stand for failure because a valid count is at least 1; "0000" passes the digit test and
// is refused by the last one.
int ArgumentReader::count(const char* what, std::string& error) {
    const std::string option = current_;
    const char* text = value(error);
    if (!text) return 0;
    const std::string count = text;
    // At most four digits, so the number always fits.
    if (count.empty() || count.size() > 4 ||
        count.find_first_not_of("0123456789") != std::string::npos || std::stoi(count) < 1) {
        error = option + " takes a number of " + what + " from 1 up, not \"" + count + "\"";
        return 0;
    }
    return std::stoi(count);
}
