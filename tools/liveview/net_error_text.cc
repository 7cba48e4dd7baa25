/*
 * Looks a result code up in a fixed table of names and sentences and formats both with the code in
 * hexadecimal. A code that is not in the table gets a general sentence instead, so the caller
 * always has something to print.
 */
#include "tools/liveview/net_error_text.h"

#include <cstdio>

#include "netsdk/olvnetsdk.h"

namespace liveview {
namespace {

struct ErrorText {
    int code;
    const char* name;
    const char* sentence;
};

// #code turns the constant's own name into text, so the number and the printed name cannot drift
// apart: NETERR_BUSY becomes { NETERR_BUSY, "NETERR_BUSY", "the device is busy" }.
#define LIVEVIEW_ERROR(code, sentence) \
    { code, #code, sentence }

constexpr ErrorText kErrors[] = {
    LIVEVIEW_ERROR(NETERR_BAD_INPUT, "the library refused its input"),
    LIVEVIEW_ERROR(NETERR_NO_MEMORY, "out of memory"),
    LIVEVIEW_ERROR(NETERR_NO_CALLBACK, "no callback was given"),
    LIVEVIEW_ERROR(NETERR_CONNECT, "connection refused or host unreachable"),
    LIVEVIEW_ERROR(NETERR_SEND, "the request could not be sent"),
    LIVEVIEW_ERROR(NETERR_TIMEOUT, "no answer from the device in time"),
    LIVEVIEW_ERROR(NETERR_BAD_MESSAGE, "the device sent a malformed message"),
    LIVEVIEW_ERROR(NETERR_INVALID_ARG, "invalid argument"),
    LIVEVIEW_ERROR(NETERR_TOO_MANY_USERS, "too many users are logged in to the device"),
    LIVEVIEW_ERROR(NETERR_BAD_CREDENTIALS, "wrong user or password"),
    LIVEVIEW_ERROR(NETERR_NO_PERMISSION, "the user has no permission for this"),
    LIVEVIEW_ERROR(NETERR_EXCEPTION, "internal error of the network library"),
    LIVEVIEW_ERROR(NETERR_BAD_XML, "the device sent XML that does not parse"),
    LIVEVIEW_ERROR(NETERR_FILE_OPEN, "a file could not be opened"),
    LIVEVIEW_ERROR(NETERR_BUFFER_TOO_SMALL, "the buffer is too small"),
    LIVEVIEW_ERROR(NETERR_FILE_SHORT, "a file is too short"),
    LIVEVIEW_ERROR(NETERR_FILE_FORMAT, "a file has the wrong format"),
    LIVEVIEW_ERROR(NETERR_BAD_MAGIC, "the peer does not speak the device protocol"),
    LIVEVIEW_ERROR(NETERR_NOT_CONNECTED, "not connected"),
    LIVEVIEW_ERROR(NETERR_NO_LOGON, "not logged in"),
    LIVEVIEW_ERROR(NETERR_NO_ANSWER, "no answer from the device"),
    LIVEVIEW_ERROR(NETERR_BUSY, "the device is busy"),
};

#undef LIVEVIEW_ERROR

}  // namespace

std::string DescribeNetError(int code) {
    // These defaults stay when no entry matches; an unlisted 0x17 would print "the device refused
    // the request (a device result, 0x17)".
    const char* name = "a device result";
    const char* sentence = "the device refused the request";
    for (const ErrorText& e : kErrors) {
        if (e.code == code) {
            name = e.name;
            sentence = e.sentence;
        }
    }
    char text[160];
    // The cast shows a negative code as its 32-bit pattern, such as 0x80008f0b. snprintf cuts the
    // text at 159 characters, so a new table sentence should stay well below that.
    std::snprintf(text, sizeof text, "%s (%s, 0x%x)", sentence, name, static_cast<unsigned>(code));
    return text;
}

}  // namespace liveview
