// A device's discovery answer as the device sends it, plain or encrypted: the
// input is the answer's XML body, which the target wraps into an answer message
// (encrypted with a fresh session string when asked), so that mutations of the
// XML reach the answer parsers through the encryption.
//
// Input: u8 flags (bit 0: encrypted; bit 1: the message split over two
// datagrams at the u16 that follows), then the XML body.
#include "netsdk/discovery/discovery_message.h"
#include "tests/fuzz/discovery_answers.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr uint8_t kAnswerMark = 0xFF;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const uint8_t flags = in.u8();
    const uint16_t split = (flags & 2) ? in.u16() : 0;
    const std::span<const uint8_t> body = in.rest();
    std::vector<uint8_t> message = NETSDK::BuildDiscoveryRequest(
        NETSDK::kDiscoveryAnswer,
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), flags & 1,
        nullptr);
    message[0] = kAnswerMark;
    const std::span<const uint8_t> whole(message);
    const size_t first = (flags & 2) ? std::min<size_t>(split, whole.size()) : whole.size();
    fuzz::ReceiveDatagrams({{0, whole.first(first)}, {0, whole.subspan(first)}});
    fuzz::ReadAnswer(message.data(), message.size());
    return 0;
}
