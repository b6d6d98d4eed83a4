#include "cli/ArgumentReader.h"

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
