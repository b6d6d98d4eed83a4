#pragma once

#include <string>

// Walks a command line one argument at a time and hands an option the value that follows it, so
// each program's parser states only its own options.
class ArgumentReader {
public:
    ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

    // Moves to the next argument; false once they are all read.
    bool next();
    const std::string& current() const { return current_; }
    // "-x" or "--x"; a lone "-" is an ordinary argument.
    bool isOption() const { return current_.size() > 1 && current_[0] == '-'; }
    // The argument after the current option, consumed; nullptr with error "OPTION needs a value"
    // when the command line ends first.
    const char* value(std::string& error);
    // The argument after the current option as a count from 1 to 9999, consumed; 0 with error
    // set ("OPTION takes a number of WHAT from 1 up, not ...") when it is not one.
    int count(const char* what, std::string& error);

private:
    int argc_;
    char** argv_;
    int at_ = 0;
    std::string current_;
};
