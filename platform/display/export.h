// The window system (display, drawing and window layers) is one instance per
// process: each layer is a shared library, shared by the programs and the
// component libraries loaded into them. Its interface is exported with this.
#pragma once

#define PLATFORM_EXPORT __attribute__((visibility("default")))
