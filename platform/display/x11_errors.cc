#include "platform/display/x11_errors.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/debug_output.h"

namespace platform::display {
namespace {

// Beyond this many errors not yet told, only their number is kept.
constexpr size_t kMaxUntold = 64;

struct ErrorRecord {
    unsigned char code;
    unsigned char request;
    unsigned char minor;
};

// Held only for a few instructions, never across a wait.
std::mutex g_lock;
std::map<::Display*, unsigned long> g_counts;
std::vector<ErrorRecord> g_untold;
unsigned long g_dropped = 0;

// Xlib's default handler ends the process; a failed request here is only
// recorded, and the caller decides what it means.
int RecordError(::Display* display, XErrorEvent* error) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto counted = g_counts.find(display);
    if (counted != g_counts.end()) {
        ++counted->second;
    }
    if (g_untold.size() < kMaxUntold) {
        g_untold.push_back({error->error_code, error->request_code, error->minor_code});
    } else {
        ++g_dropped;
    }
    return 0;
}

// The core protocol's errors by name; those of extensions by number.
std::string ErrorName(unsigned char code) {
    static constexpr std::array<const char*, 18> kNames = {
        "",          "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
        "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
        "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
    return code > 0 && code < kNames.size() ? kNames[code] : std::to_string(code);
}

}  // namespace

void InstallX11ErrorHandler() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_untold.reserve(kMaxUntold);
    }
    XSetErrorHandler(RecordError);
}

void WatchX11Errors(::Display* display) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_counts[display] = 0;
}

void ForgetX11Errors(::Display* display) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_counts.erase(display);
}

unsigned long X11ErrorCount(::Display* display) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto counted = g_counts.find(display);
    return counted == g_counts.end() ? 0 : counted->second;
}

void ReportX11Errors() {
    std::vector<ErrorRecord> untold;
    unsigned long dropped = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_untold.empty()) {
            return;
        }
        untold.reserve(kMaxUntold);
        std::swap(untold, g_untold);
        dropped = std::exchange(g_dropped, 0);
    }
    for (const ErrorRecord& error : untold) {
        char line[128];
        std::snprintf(line, sizeof line, "display: X error %s (request %d.%d)\n",
                      ErrorName(error.code).c_str(), int(error.request), int(error.minor));
        DebugOutput(line);
    }
    if (dropped > 0) {
        DebugOutput("display: " + std::to_string(dropped) + " more X errors\n");
    }
}

}  // namespace platform::display
