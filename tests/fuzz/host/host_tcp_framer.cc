// The local TCP command server's framing (CommandFramer): the byte stream of
// a connection cut into receives at points the input chooses. The commands
// found must not depend on the cuts (the whole stream fed at once gives the
// same ones), each must stand whole in the stream, begin with '<', end with
// '>' and keep to the server's bound. Of a command too long, the name handed
// on must be a name that follows a '<' in the stream, within the bound.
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

using namespace std::string_view_literals;

constexpr size_t kMaxCommand = PlayerTcpSource::kMaxCommand;
// Bytes that end a name: blanks, markup, quotes and the zero byte among them.
constexpr std::string_view kNotInNames = " \t\r\n<>/='\"!?\0"sv;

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
    std::vector<CommandFramer::Found> found;
    for (size_t i = 1; i < cuts.size(); ++i) {
        for (CommandFramer::Found& one :
             pieces.Feed(stream.substr(cuts[i - 1], cuts[i] - cuts[i - 1]))) {
            found.push_back(std::move(one));
        }
    }
    CommandFramer whole(kMaxCommand);
    Check(whole.Feed(stream) == found);
    for (const auto& [text, too_long] : found) {
        Check(!text.empty() && text.size() <= kMaxCommand);
        if (too_long) {
            Check(text.find_first_of(kNotInNames) == std::string::npos);
            Check(stream.find('<' + text) != std::string_view::npos);
        } else {
            Check(text.front() == '<' && text.back() == '>');
            Check(stream.find(text) != std::string_view::npos);
        }
    }
    return 0;
}
