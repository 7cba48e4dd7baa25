// The player library's device frame input, OLV_Player_InputDataEx, with one
// frame per input: a fresh live stream on a port that plays into a headless
// window with the sound on; the frame goes in, its decoding (on the library's
// decoder thread) and drawing run, and the stream is stopped and closed once
// the frame has left the queue. Audio frames are decoded on the input call and
// played on a fake device.
//
// A small header generator puts the device header in front of the payload, so
// that inputs reach the decoders: the input chooses the frame type, codec,
// picture size or sound format, and the header's payload length is the
// payload's. With the raw bit, the input is the whole block, header included.
//
// Input: u8 kind (bits 0-1: frame type from kTypes; bits 2-4: codec byte 1-7,
// 0 taken as 1; bit 7: raw block), u16 width or (u8 channels, u8 bits), u16
// height or sample rate, u8 frame rate, then the payload.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio/fake_backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/windows.h"
#include "player/api/olvplayerdll.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

namespace ui = platform::ui;

constexpr uint8_t kTypes[4] = {0, 1, 3, 8};  // audio, key frame, other frame, motion data
constexpr int kHeaderSize = 28;
constexpr uint16_t kMarker = 0x727a;
// How long the decoder thread gets to take the frame from the queue.
constexpr auto kTakeLimit = std::chrono::seconds(5);

void Store(std::vector<uint8_t>& block, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        block[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::vector<uint8_t> MakeBlock(fuzz::InputReader& in) {
    const uint8_t kind = in.u8();
    if (kind & 0x80) {
        const std::span<const uint8_t> raw = in.rest();
        return std::vector<uint8_t>(raw.begin(), raw.end());
    }
    const uint8_t codec = (kind >> 2) & 7;
    const uint16_t format = in.u16();
    const uint16_t size = in.u16();
    const uint8_t rate = in.u8();
    const std::span<const uint8_t> payload = in.rest();
    std::vector<uint8_t> block(kHeaderSize);
    Store(block, 0, kMarker, 2);
    block[2] = kTypes[kind & 3];
    Store(block, 4, 1, 4);   // frame number
    Store(block, 8, 40, 4);  // time stamp
    block[16] = codec != 0 ? codec : 1;
    Store(block, 18, format, 2);
    Store(block, 20, size, 2);
    block[22] = rate;
    Store(block, 24, static_cast<uint32_t>(payload.size()), 4);
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

// Every byte of each picture the library hands out.
void OnPicture(PlayerPort*, const uint8_t* picture, int size, const PlayerDecodeFrameInfo*, void*) {
    fuzz::touch(picture, static_cast<size_t>(size));
}

intptr_t WindowProc(ui::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return ui::DefWindowProc(window, message, wparam, lparam);
}

struct Player {
    Player() {
        ui::RegisterWindowClass({"FuzzPlayerInput", 0, WindowProc, 0});
        ui::CreateParams params;
        params.class_name = "FuzzPlayerInput";
        params.style = ui::kWsPopup | ui::kWsVisible;
        params.rect = {0, 0, 64, 48};
        window = reinterpret_cast<void*>(ui::ToParam(ui::CreateWindow(params)));
        OLV_Player_GetPort(&port);
    }
    PlayerPort* port = nullptr;
    void* window = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LUMO_DISPLAY", "headless", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Player player;
    fuzz::InputReader in(data, size);
    const std::vector<uint8_t> block = MakeBlock(in);
    // Sound goes to a fake device, which opens and closes at once (and keeps
    // what it was given only until the end of the input).
    platform::audio::ScopedFakeBackend sound;
    PlayerPort* port = player.port;
    if (OLV_Player_OpenStream(port, nullptr, 0) != 0) {
        return 0;
    }
    OLV_Player_SetUseTimeStamp(port, 0);
    OLV_Player_SetDecCallBack(port, OnPicture, nullptr);
    OLV_Player_Play(port, player.window);
    OLV_Player_PlaySound(port);
    OLV_Player_InputDataEx(port, 0, 0, block.data(), static_cast<int>(block.size()));
    const auto limit = std::chrono::steady_clock::now() + kTakeLimit;
    while (OLV_Player_IsBufferEmpty(port) != 1 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // The stop waits for a decoding pass still in the player.
    OLV_Player_Stop(port);
    OLV_Player_CloseStream(port);
    return 0;
}
