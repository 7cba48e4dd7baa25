// Private X servers for tests that need a real one, started on a free display
// number and stopped with the object: Xvfb, and Xephyr nested in another
// server, whose screen changes size as a monitor's does.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/display/geometry.h"

namespace platform::display {

class XvfbSession {
public:
    // Starts Xvfb with one screen of the given size (24-bit colour).
    explicit XvfbSession(Size screen = {640, 480});
    virtual ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    static bool Available();
    bool ok() const { return !display_name_.empty(); }
    // ":N", empty when the server did not start.
    const std::string& display_name() const { return display_name_; }
    // The whole screen as a PNG file, taken with xwd and converted by ImageMagick.
    bool Screenshot(const std::string& png_path) const;

protected:
    // Starts the server program with these arguments and -displayfd, its
    // clients' DISPLAY being host_display when one is given.
    XvfbSession(const std::vector<std::string>& command, const std::string& host_display);

private:
    // Ends the server; one that does not end on SIGTERM within a generous
    // while is killed, and the test fails, telling what the server was doing.
    void Stop();

    std::string program_;
    pid_t pid_ = -1;
    std::string display_name_;
};

// Xephyr shown as a window on another X server, its screen resizable: it
// grows as its window is made larger (as a larger monitor is docked) and
// takes a size set through RandR (xrandr), each change told to its clients
// as RandR's screen change.
class XephyrSession : public XvfbSession {
public:
    // host_display: a server of the caller's own, showing no other Xephyr.
    XephyrSession(const std::string& host_display, Size screen);

    static bool Available();
    // The window on the host server made this large, with xdotool.
    bool ResizeWindow(Size size) const;
    // The screen's size set with xrandr -s (one of the sizes it offers).
    bool SetScreenSize(Size size) const;

private:
    std::string host_display_;
};

}  // namespace platform::display
