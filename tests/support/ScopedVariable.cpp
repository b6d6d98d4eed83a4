/*
 * Constructor and destructor both go through assign(), where an empty optional means unset, so a
 * variable absent before ends absent, not blank.
 */
#include "tests/support/ScopedVariable.h"

#include <cstdlib>

namespace {

void assign(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // Copied before assign() runs, since changing the environment can invalidate getenv's pointer.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    assign(name_, value);
}

ScopedVariable::~ScopedVariable() {
    assign(name_, previous_);
}
