#pragma once

#include <string>

// Whether two paths lead to one file, so that a job never writes its result over what it reads.
namespace FileIdentity {

// True when both name the same file: the same device and inode (whatever the spelling of the
// paths, a symbolic link or a hard link), or, when either cannot be looked at, the same path once
// made absolute and resolved. False for an empty path.
bool same(const std::string& a, const std::string& b);

}  // namespace FileIdentity
