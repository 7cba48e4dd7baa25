/*
 * Holds one flag for the whole library and uses it to decide whether a host's file name is copied
 * as it is or converted to UTF-8.
 */
#include "player/api/file_name_encoding.h"

#include <atomic>

#include "player/technic/text_conversion.h"

namespace {
std::atomic<bool> utf8FileNames{false};
}

void setUtf8FileNames(bool utf8) {
    utf8FileNames = utf8;
}

bool isUtf8FileNames() {
    return utf8FileNames;
}

std::string toUtf8FileName(const char* path) {
    if (isUtf8FileNames()) {
        return path;
    }
    std::string utf8;
    dbcsToUtf8(path, utf8);
    return utf8;
}
