// Apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest's names.
#include "tests/ui/DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string whyNoDisplay() {
    const std::string name = variable("DISPLAY");
    if (name.empty()) return "DISPLAY is not set";
    const std::string where =
        "the display \"" + name + "\" (XAUTHORITY=\"" + variable("XAUTHORITY") + "\")";
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return where + " cannot be opened";
    XCloseDisplay(display);
    return where + " opens, yet the toolkit does not start on it";
}
