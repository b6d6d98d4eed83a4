#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// How far a running process has written the files it holds open for writing directly in folder
// (an unfinished output, named or unnamed): the size of the largest; -1 while it holds none. Lets
// a test act at the moment it means, such as a kill while a job writes, instead of after a fixed
// time.
int64_t bytesBeingWritten(pid_t pid, const std::string& folder);
