// The overlay members of the scripting interface on the live view's main
// window (motion grid, areas, analytics rules): each does nothing where the
// current mode has no live view, and the readers then answer nothing
// (nullopt: a null text, the caller's variants untouched).
//
// Called on the caller's thread; the window work runs on the control
// window's thread (IPlayMode::WithLiveWindow).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/object/play_mode.h"

namespace live_overlays {

struct AreaRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

void SetMDRegion(IPlayMode& mode, std::u16string_view region);
std::optional<std::u16string> GetMDRegion(IPlayMode& mode);
void SetMDInfo(IPlayMode& mode, int32_t sensitivity, int32_t threshold);
void SetArea(IPlayMode& mode, int32_t type, int32_t index, const AreaRect& area);
std::optional<AreaRect> GetArea(IPlayMode& mode, int32_t type, int32_t index);
void ClearArea(IPlayMode& mode, int32_t type);
// "left:top:width:height".
std::optional<std::u16string> GetAreaEx(IPlayMode& mode, int32_t type, int32_t index);
// Base64 text of the rules; a text longer than 1024 characters clears them.
void SetAIRule(IPlayMode& mode, std::u16string_view rule);
std::u16string GetAIRule(IPlayMode& mode);
void SetCurrentRuleInfo(IPlayMode& mode, int32_t index, int32_t data1);

}  // namespace live_overlays
