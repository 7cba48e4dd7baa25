/*
 * Keeps a per-thread count, so ending an inner mark leaves the outer one in force.
 */
#include "player/decode/engine_thread.h"

namespace {

thread_local int t_marks = 0;

}  // namespace

EngineThreadMark::EngineThreadMark() {
    ++t_marks;
}

EngineThreadMark::~EngineThreadMark() {
    --t_marks;
}

bool onEngineThread() {
    return t_marks > 0;
}
