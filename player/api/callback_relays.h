// The fixed functions through which the engine reaches the host's callbacks.
// Each is registered with its port as the owner value; when called it reads
// the port's callback of its kind once and calls it, port first and the
// host's user value last. A port without that callback is skipped.
//
// Called on decoder threads and the file reading thread.
#pragma once

#include <cstdint>

#include "player/api/player_callbacks.h"

void decodeRelay(void* port, const uint8_t* picture, int size, const DecodeFrameInfo* info,
                 void* user);
void decodeRelayEx(void* port, uint8_t* const* planes, const int* strides,
                   const DecodeFrameInfo* info, void* user);
void drawRelay(void* port, platform::gdi::DrawContext* surface, void* user);
void fileEndRelay(void* port, void* user);
