/*
 * Completes a by-value copy of the request with a reply target or a sender, runs it through
 * CLogonObj::WaitingRequest and returns that call's result unchanged.
 */
#include "netsdk/session/session_requests.h"

#include "netsdk/session/request_sender.h"

namespace NETSDK {

int RequestIntoCallerBuffer(CLogonObj& logon, CLogonObj::Request request, void* buffer,
                            int32_t* length) {
    request.reply = static_cast<uint8_t*>(buffer);
    request.capacity = static_cast<uint32_t>(*length);
    CReplySlot::Outcome outcome;
    const int result = logon.WaitingRequest(request, &outcome);
    // Tests answered, not result, so a reply that came with an error still sets the length;
    // without a reply *length keeps the capacity.
    if (outcome.answered) {
        *length = static_cast<int32_t>(outcome.length);
    }
    return result;
}

int RequestIntoAnswerBuffer(CLogonObj& logon, CLogonObj::Request request, uint8_t** buffer,
                            int32_t* length) {
    *buffer = nullptr;
    *length = 0;
    request.answer_buffer = true;
    CReplySlot::Outcome outcome;
    const int result = logon.WaitingRequest(request, &outcome);
    if (outcome.answered && outcome.answer) {
        *length = static_cast<int32_t>(outcome.length);
        *buffer = outcome.answer.release();
    }
    return result;
}

int RequestWithData(CLogonObj& logon, CLogonObj::Request request, const void* data,
                    int32_t data_length) {
    // Built while request.length still counts the fixed part alone, as it is overwritten next. The
    // sender lives on this stack frame, so request.sender is valid only until this function
    // returns.
    CPiecesSender sender(request.payload, request.length, static_cast<const uint8_t*>(data),
                         static_cast<uint32_t>(data_length));
    request.length = sender.PayloadLength();
    request.sender = &sender;
    return logon.WaitingRequest(request);
}

}  // namespace NETSDK
