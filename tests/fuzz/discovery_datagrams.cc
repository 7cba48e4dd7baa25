// Discovery datagrams as the search listener receives them: the input is cut
// into datagrams from different sources, so messages split over datagrams,
// several in one, and partial messages of several sources meet; each whole
// message of the input also goes through the answer parsers.
//
// Input: u8 head (bits 0-2: cuts, at most 7), per cut a u8 source and a u16
// datagram length, then the bytes; what the cuts leave is the last datagram.
#include <vector>

#include "tests/fuzz/discovery_answers.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const int cuts = in.u8() & 7;
    std::vector<std::pair<uint8_t, uint16_t>> plan;
    for (int i = 0; i < cuts; ++i) {
        const uint8_t source = in.u8();
        plan.emplace_back(source, in.u16());
    }
    const std::span<const uint8_t> stream = in.rest();
    std::vector<fuzz::Datagram> datagrams;
    size_t at = 0;
    for (const auto& [source, length] : plan) {
        const size_t n = std::min<size_t>(length, stream.size() - at);
        datagrams.push_back({source, stream.subspan(at, n)});
        at += n;
    }
    datagrams.push_back({0, stream.subspan(at)});
    fuzz::ReceiveDatagrams(datagrams);
    fuzz::ReadAnswer(stream.data(), stream.size());
    return 0;
}
