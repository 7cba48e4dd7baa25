/*
 * Turns the scripting interface's texts and numbers into calls on the live view's main window and
 * its answers back into texts. Each function hands a task to the mode's WithLiveWindow, which may
 * skip it; results therefore start from empty or zero values. The tasks refer to locals of the
 * calling function, so they must have run before WithLiveWindow returns.
 */
#include "control/object/live_overlays.h"

#include <cstdio>
#include <vector>

#include "control/base/base64_codecs.h"
#include "control/object/property_text.h"
#include "control/video/page_ipc_wnd.h"

namespace live_overlays {
namespace {

// A rule text longer than this is not decoded: the rules are cleared.
constexpr size_t kMaxRuleText = 1024;

}  // namespace

void SetMDRegion(IPlayMode& mode, std::u16string_view region) {
    const std::string text = Utf8(region);
    mode.WithLiveWindow([&text](CPageIpcWnd& window) { window.SetMDRegion(text.c_str()); });
}

std::optional<std::u16string> GetMDRegion(IPlayMode& mode) {
    std::string text;
    // False means a mode without a live view and gives nullopt; a live view whose window is
    // missing gives an empty text instead.
    if (!mode.WithLiveWindow([&text](CPageIpcWnd& window) { text = window.GetMDRegion(); })) {
        return std::nullopt;
    }
    return Wide(text);
}

void SetMDInfo(IPlayMode& mode, int32_t sensitivity, int32_t threshold) {
    mode.WithLiveWindow([=](CPageIpcWnd& window) { window.SetMDInfo(sensitivity, threshold); });
}

void SetArea(IPlayMode& mode, int32_t type, int32_t index, const AreaRect& area) {
    mode.WithLiveWindow([&](CPageIpcWnd& window) {
        // The window works with 16-bit values, so coordinates outside -32768 to 32767 wrap: 40000
        // arrives as -25536.
        window.SetArea(type, index, int16_t(area.left), int16_t(area.top), int16_t(area.width),
                       int16_t(area.height));
    });
}

std::optional<AreaRect> GetArea(IPlayMode& mode, int32_t type, int32_t index) {
    AreaRect area;
    const bool live = mode.WithLiveWindow([&](CPageIpcWnd& window) {
        int16_t left = 0;
        int16_t top = 0;
        int16_t width = 0;
        int16_t height = 0;
        window.GetArea(type, index, &left, &top, &width, &height);
        area = {left, top, width, height};
    });
    // When the mode has a live view but no window, the task is skipped and the answer is an area
    // of four zeros.
    return live ? std::optional<AreaRect>(area) : std::nullopt;
}

void ClearArea(IPlayMode& mode, int32_t type) {
    mode.WithLiveWindow([type](CPageIpcWnd& window) { window.ClearArea(uint8_t(type)); });
}

std::optional<std::u16string> GetAreaEx(IPlayMode& mode, int32_t type, int32_t index) {
    const std::optional<AreaRect> area = GetArea(mode, type, index);
    if (!area) {
        return std::nullopt;
    }
    // Four 32-bit numbers of at most 11 characters, three colons and the terminating zero need 48
    // bytes, so 64 suffice.
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d:%d:%d", area->left, area->top, area->width,
                  area->height);
    return Wide(text);
}

void SetAIRule(IPlayMode& mode, std::u16string_view rule) {
    const std::string text = Utf8(rule);
    // Decoded into a zeroed buffer that always keeps a terminating zero.
    std::vector<char> decoded(kMaxRuleText + 1, '\0');
    // Otherwise the buffer stays zeroed and the window receives an empty rule. An accepted text
    // fits easily, as 1024 Base64 characters decode to at most 768 bytes.
    if (!text.empty() && text.size() <= kMaxRuleText) {
        int capacity = int(kMaxRuleText);
        Base64Codecs::base64Decode(int(text.size()), text.data(),
                                   reinterpret_cast<uint8_t*>(decoded.data()), &capacity);
    }
    mode.WithLiveWindow([&decoded](CPageIpcWnd& window) { window.SetAIRule(decoded.data()); });
}

std::u16string GetAIRule(IPlayMode& mode) {
    std::string text;
    // With no live view the text stays empty, so the caller cannot tell that from a window without
    // rules.
    mode.WithLiveWindow([&text](CPageIpcWnd& window) { text = window.GetAIRule(); });
    return Wide(text);
}

void SetCurrentRuleInfo(IPlayMode& mode, int32_t index, int32_t data1) {
    if (index < 0) {
        return;
    }
    // The window takes data1 first and the index second, the reverse of this function's
    // parameters.
    mode.WithLiveWindow([=](CPageIpcWnd& window) { window.SetCurrentRuleInfo(data1, index); });
}

}  // namespace live_overlays
