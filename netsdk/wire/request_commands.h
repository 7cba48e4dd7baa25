// Command codes of the session's configuration, PTZ, maintenance and file
// requests, and the layouts they share.
#pragma once

#include <cstdint>

namespace NETSDK {

enum RequestCommand : uint16_t {
    OLVCMD_GET_CONFIG = 404,
    OLVCMD_SET_CONFIG = 405,
    OLVCMD_IO_CONTROL = 406,
    OLVCMD_GET_CAPABILITY = 408,
    OLVCMD_QUERY_PRESET = 409,
    OLVCMD_SET_PRESET = 410,
    OLVCMD_CLEAR_PRESET = 411,
    OLVCMD_SET_TOUR = 412,
    OLVCMD_QUERY_TOUR = 413,
    OLVCMD_PTZ_3D = 414,
    OLVCMD_GET_CAPABILITY_V20 = 418,
    OLVCMD_MODULE_REQUEST = 502,
    OLVCMD_REBOOT = 701,
    OLVCMD_DEFAULT_PARAM = 702,
    OLVCMD_FORCE_KEYFRAME = 703,
    OLVCMD_PTZ = 705,
    OLVCMD_FORMAT_SD = 706,
    OLVCMD_SD_INFO = 707,
    OLVCMD_FACTORY_TEST = 708,
    OLVCMD_PTZ_GET_POSITION = 709,
    OLVCMD_PTZ_SET_POSITION = 710,
    OLVCMD_SEARCH_LOG = 711,
    OLVCMD_VERIFY_PARAM = 715,
    OLVCMD_GET_CALIBRATION = 717,
    OLVCMD_VIDEO_MEDIA_INFO = 718,
    OLVCMD_UPLOAD_FILE = 719,
    OLVCMD_FACTORY_MODE = 726,
    OLVCMD_DOWNLOAD_FILE = 727,
    OLVCMD_REALTIME_CMD = 728,
    OLVCMD_SET_LOG_LEVEL = 729,
    OLVCMD_GET_YUV = 730,
    OLVCMD_CHECK_USER = 731,
};

// Whether a command's answer comes back in pieces.
inline bool IsPieceCommand(uint16_t command) {
    return command == OLVCMD_DOWNLOAD_FILE || command == OLVCMD_REALTIME_CMD ||
           command == OLVCMD_GET_YUV;
}

}  // namespace NETSDK
