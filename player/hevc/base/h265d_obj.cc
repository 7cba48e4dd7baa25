/*
 * Formats log messages and routes them by thread: into the list the thread has set with
 * h265d_log_hold, else to the caller's callback, under the log lock if there is one. Held lines
 * reach the callback later through h265d_log_tell.
 */
#include "player/hevc/base/h265d_obj.h"

#include <cstdio>

#include "player/hevc/base/h265d_threads.h"

namespace h265d {

namespace {

thread_local H265D_HeldLog* t_held = nullptr;

}  // namespace

void h265d_log(const IOLV265D_DecObj* obj, int level, const char* fmt, ...) {
    if (obj->LogFxn == nullptr) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    if (t_held != nullptr) {
        t_held->vLines.emplace_back(level, text);
    } else if (obj->pstLogLock != nullptr) {
        H265D_Lock hold(obj->pstLogLock);  // workers of one picture may both fail
        obj->LogFxn(obj->pUserData, level, "%s", text);
    } else {
        obj->LogFxn(obj->pUserData, level, "%s", text);
    }
}

void h265d_log_hold(H265D_HeldLog* held) {
    t_held = held;
}

void h265d_log_tell(const IOLV265D_DecObj* obj, H265D_HeldLog* held) {
    // The calling thread must not be holding into this same list, or h265d_log would append to it
    // during the walk.
    for (const auto& [level, text] : held->vLines)
        h265d_log(obj, level, "%s", text.c_str());
    held->vLines.clear();
}

int32_t h265d_out_of_memory(const IOLV265D_DecObj* obj) {
    h265d_log(obj, 0, "IOLV265D_Decode : malloc failed!\n");
    return static_cast<int32_t>(IOLV265D_ERR_MALLOC);
}

}  // namespace h265d
