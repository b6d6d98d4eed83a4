#include "tests/support/SideCall.h"

#include <fstream>
#include <sstream>
#include <string>

bool threadAsleep(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // "TID (NAME) STATE ...": the name may hold anything, so the state follows its last ')'.
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}
