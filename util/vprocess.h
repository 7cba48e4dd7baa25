// Small process functions: sleep, the microsecond tick and a 16-bit random
// value. Thread-safe.
#pragma once

#include <cstdint>

namespace VELDRA {

void v_sleep(uint32_t ms);
// The millisecond tick times 1000, taken in 64 bits (it does not wrap at 2^32 us).
uint64_t v_tick_us();
// An even value from 0 to 65534.
int v_random16();

}  // namespace VELDRA
