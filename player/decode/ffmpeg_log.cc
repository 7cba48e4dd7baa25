/*
 * Installs one process-wide FFmpeg log callback that sorts messages by a locked set of contexts.
 * Messages of registered contexts pass a level mapping and a filter on their way to the level
 * logger; the rest, and those without a context, go to FFmpeg's default callback. A context left
 * registered after its release would make a later one at the same address count as routed.
 */
#include "player/decode/ffmpeg_log.h"

#include <cstdarg>
#include <mutex>
#include <set>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "player/technic/level_logger.h"
#include "player/technic/startup_objects.h"

namespace {

std::mutex& routedLock() {
    // Never deleted, so a message logged during static destruction still finds a live lock.
    static std::mutex* const lock = new std::mutex();
    return *lock;
}

// The contexts whose messages are the player's; guarded by routedLock.
std::set<const void*>& routed() {
    static std::set<const void*>* const contexts = new std::set<const void*>();
    return *contexts;
}

bool isRouted(const void* context) {
    std::lock_guard<std::mutex> hold(routedLock());
    return routed().count(context) != 0;
}

int loggerLevel(int ffmpegLevel) {
    if (ffmpegLevel <= AV_LOG_ERROR) {
        return 2;
    }
    if (ffmpegLevel <= AV_LOG_WARNING) {
        return 3;
    }
    return ffmpegLevel <= AV_LOG_INFO ? 4 : 5;
}

void logMessage(void* context, int level, const char* format, va_list arguments) {
    if (!context || !isRouted(context)) {
        av_log_default_callback(context, level, format, arguments);
        return;
    }
    LevelLogger& logger = levelLogger();
    const int mapped = loggerLevel(level);
    // Tested before formatting, so a dropped message costs no formatting.
    if (mapped > logger.level() || logger.path().empty()) {
        return;
    }
    // Longer messages are cut to 1023 characters.
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    logger.log(mapped, "FFmpeg", text);
}

}  // namespace

void routeFfmpegLog(const AVCodecContext* context) {
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(logMessage); });
    std::lock_guard<std::mutex> hold(routedLock());
    routed().insert(context);
}

void unrouteFfmpegLog(const AVCodecContext* context) {
    std::lock_guard<std::mutex> hold(routedLock());
    routed().erase(context);
}
