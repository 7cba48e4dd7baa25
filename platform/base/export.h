// The platform layer is one instance per process: each of its libraries is a
// shared library, shared by the programs and the component libraries loaded
// into them, so that a window, a clock or a debug sink is the same for all.
// Its interface is exported with this.
#pragma once

#define PLATFORM_EXPORT __attribute__((visibility("default")))
