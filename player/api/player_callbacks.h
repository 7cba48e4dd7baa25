// The engine-side shapes of the host callbacks: each is called with the
// owner value it was registered with (the port), the event's arguments and
// the host's user value.
#pragma once

#include "player/decode/decode_callbacks.h"
#include "player/decode/video_output.h"

using DrawRelay = RenderDrawFunc;
using FileEndRelay = void (*)(void* owner, void* user);

struct DecodeRegistration {
    void* owner = nullptr;
    DecodeCallback function = nullptr;
    void* user = nullptr;
};

struct DecodeExRegistration {
    void* owner = nullptr;
    DecodeCallbackEx function = nullptr;
    void* user = nullptr;
};

struct DrawRegistration {
    void* owner = nullptr;
    DrawRelay function = nullptr;
    void* user = nullptr;
    int mode = 0;
};

struct FileEndRegistration {
    void* owner = nullptr;
    FileEndRelay function = nullptr;
    void* user = nullptr;
};
