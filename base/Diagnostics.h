#pragma once

#include <functional>
#include <string>

// Where the engine's diagnostics go: lines for whoever looks into a problem, never what the user
// must see (that travels as values with a reason). The engine never prints; a front end chooses
// the destination (the command line sends them to standard error under --verbose). Until one
// does, they are dropped. Thread-safe.
namespace Diagnostics {

using Sink = std::function<void(const std::string& line)>;

// Replaces the destination; an empty sink drops the lines. On return no call to the previous
// sink is still running.
void setSink(Sink sink);
// One line, without its line end.
void report(const std::string& line);

}  // namespace Diagnostics
