// The local TCP command server's framing (CommandFramer): the byte stream of
// a connection cut into receives at points the input chooses. The commands
// found must not depend on the cuts (the whole stream fed at once gives the
// same ones), each must stand whole in the stream, begin with '<', end with
// '>' and keep to the server's bound.
//
// Input: u8 count of cut points, that many u16 cut positions, then the stream.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/server/command_framer.h"
#include "host/server/player_tcp_server.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr size_t kMaxCommand = PlayerTcpSource::kMaxCommand;

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    std::vector<size_t> cuts(in.u8());
    for (size_t& cut : cuts) {
        cut = in.u16();
    }
    const std::span<const uint8_t> bytes = in.rest();
    const std::string_view stream(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (size_t& cut : cuts) {
        cut = std::min(cut, stream.size());
    }
    cuts.push_back(0);
    cuts.push_back(stream.size());
    std::sort(cuts.begin(), cuts.end());

    CommandFramer pieces(kMaxCommand);
    std::vector<std::string> found;
    for (size_t i = 1; i < cuts.size(); ++i) {
        for (std::string& command :
             pieces.Feed(stream.substr(cuts[i - 1], cuts[i] - cuts[i - 1]))) {
            found.push_back(std::move(command));
        }
    }
    CommandFramer whole(kMaxCommand);
    Check(whole.Feed(stream) == found);
    for (const std::string& command : found) {
        Check(!command.empty() && command.size() <= kMaxCommand);
        Check(command.front() == '<' && command.back() == '>');
        Check(stream.find(command) != std::string_view::npos);
    }
    return 0;
}
