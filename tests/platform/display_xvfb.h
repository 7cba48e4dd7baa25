// A private X server (Xvfb) for tests that need a real one, started on a free
// display number and stopped with the object.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/display/geometry.h"

namespace platform::display {

class XvfbSession {
public:
    // Starts Xvfb with one screen of the given size (24-bit colour).
    explicit XvfbSession(Size screen = {640, 480});
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    static bool Available();
    bool ok() const { return !display_name_.empty(); }
    // ":N", empty when the server did not start.
    const std::string& display_name() const { return display_name_; }
    // The whole screen as a PNG file, taken with xwd and converted by ImageMagick.
    bool Screenshot(const std::string& png_path) const;

private:
    void Stop();

    pid_t pid_ = -1;
    std::string display_name_;
};

}  // namespace platform::display
