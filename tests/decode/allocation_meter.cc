/*
 * Measures heap allocations during an AllocationMeter's lifetime: the sanitizer's malloc hook
 * updates process-wide counters while the running flag is set. The constructor resets those
 * counters, so meters share one measurement and must not overlap.
 */
#include "tests/decode/allocation_meter.h"

#include <atomic>
#include <cstdint>

extern "C" {
// The sanitizer runtime's hooks; weak, so that a build without it links.
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*))
    __attribute__((weak));
}

namespace decode_test {

namespace {

std::atomic<bool> g_running{false};
std::atomic<size_t> g_largest{0};
std::atomic<size_t> g_total{0};

void onMalloc(const volatile void*, size_t size) {
    if (!g_running.load(std::memory_order_relaxed)) {
        return;
    }
    g_total.fetch_add(size, std::memory_order_relaxed);
    size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so a racing thread's larger value ends the loop: 80 gives
    // way to a stored 100.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
}

// Frees are not subtracted, so the total is bytes requested, not bytes live.
void onFree(const volatile void*) {}

bool installHooks() {
    // The weak symbol is null without the runtime; test it before calling.
    return __sanitizer_install_malloc_and_free_hooks &&
           __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
}

}  // namespace

bool AllocationMeter::available() {
    static const bool installed = installHooks();
    return installed;
}

AllocationMeter::AllocationMeter() {
    available();
    g_largest = 0;
    g_total = 0;
    g_running = true;
}

AllocationMeter::~AllocationMeter() {
    g_running = false;
}

size_t AllocationMeter::largest() const {
    return g_largest;
}

size_t AllocationMeter::total() const {
    return g_total;
}

}  // namespace decode_test
