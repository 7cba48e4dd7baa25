// Translation of X key symbols to the system's virtual-key codes.
#pragma once

#include <cstdint>

namespace platform::display {

// 0 for keys the system's code never looks at.
uint32_t VirtualKeyFromKeysym(uint32_t keysym);

}  // namespace platform::display
