// Overlays of the live view's video window (motion grid, areas, analytics
// rules, calibration, panorama linkage, OSD channel), the firmware upgrade
// and the file and folder choosers.
//
// The overlays live in the live panel's main window: the methods do nothing
// in replay mode and run their window work on the control window's thread.
#include "control/base/base64_codecs.h"
#include "control/base/olv_player_app.h"
#include "control/base/text_convert.h"
#include "control/object/olv_player_ctrl.h"
#include "control/object/property_text.h"
#include "control/panels/panel_preview.h"
#include "control/video/overlay_types.h"
#include "platform/ui/prompts.h"

namespace {

// A rule text longer than this is not decoded: the rules are cleared.
constexpr size_t kMaxRuleText = 1024;

std::string Ansi(std::u16string_view wide) {
    std::string text;
    ToAnsi(wide, &text);
    return text;
}

}  // namespace

// Runs the task on the live panel's main window. False means replay mode only: without a main
// window the task is skipped and the answer is still true. Callers here capture locals by
// reference and read them afterwards, so the task has to be finished when WithLivePanel returns.
bool COlvPlayerV4Ctrl::WithLiveWindow(const std::function<void(CPageIpcWnd&)>& task) {
    if (play_type_ == kReplayPlayType) {
        return false;
    }
    WithLivePanel([&task](CPanelPreview& panel) {
        if (CPageIpcWnd* window = panel.main_window()) {
            task(*window);
        }
    });
    return true;
}

void COlvPlayerV4Ctrl::SetMDRegion(std::u16string_view region) {
    const std::string text = Utf8(region);
    WithLiveWindow([&text](CPageIpcWnd& window) { window.SetMDRegion(text.c_str()); });
}

// Nothing in replay mode, but an empty text when the live panel has no main window, because the
// task then never fills it.
std::optional<std::u16string> COlvPlayerV4Ctrl::GetMDRegion() {
    std::string text;
    if (!WithLiveWindow([&text](CPageIpcWnd& window) { text = window.GetMDRegion(); })) {
        return std::nullopt;
    }
    return Wide(text);
}

void COlvPlayerV4Ctrl::SetMDInfo(int32_t sensitivity, int32_t threshold) {
    WithLiveWindow([=](CPageIpcWnd& window) { window.SetMDInfo(sensitivity, threshold); });
}

// The window takes 16-bit coordinates, so only values from -32768 to 32767 arrive unchanged.
void COlvPlayerV4Ctrl::SetArea(int32_t type, int32_t index, const AreaRect& area) {
    WithLiveWindow([&](CPageIpcWnd& window) {
        window.SetArea(type, index, int16_t(area.left), int16_t(area.top), int16_t(area.width),
                       int16_t(area.height));
    });
}

// The window writes 16-bit values through pointers; they are read into locals first and then
// widened into the rectangle's fields.
std::optional<COlvPlayerV4Ctrl::AreaRect> COlvPlayerV4Ctrl::GetArea(int32_t type, int32_t index) {
    AreaRect area;
    const bool live = WithLiveWindow([&](CPageIpcWnd& window) {
        int16_t left = 0;
        int16_t top = 0;
        int16_t width = 0;
        int16_t height = 0;
        window.GetArea(type, index, &left, &top, &width, &height);
        area = {left, top, width, height};
    });
    return live ? std::optional<AreaRect>(area) : std::nullopt;
}

void COlvPlayerV4Ctrl::ClearArea(int32_t type) {
    // The window's type is one byte, so only types 0 to 255 arrive unchanged.
    WithLiveWindow([type](CPageIpcWnd& window) { window.ClearArea(uint8_t(type)); });
}

std::optional<std::u16string> COlvPlayerV4Ctrl::GetAreaEx(int32_t type, int32_t index) {
    const std::optional<AreaRect> area = GetArea(type, index);
    if (!area) {
        return std::nullopt;
    }
    // Four 32-bit numbers take at most 11 characters each, so with three colons and the
    // terminating zero the text needs 48 of the 64 bytes. Left 10, top 20, width 300 and height
    // 200 give "10:20:300:200".
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d:%d:%d", area->left, area->top, area->width,
                  area->height);
    return Wide(text);
}

void COlvPlayerV4Ctrl::SetAIRule(std::u16string_view rule) {
    const std::string text = Utf8(rule);
    // Decoded into a zeroed buffer that always keeps a terminating zero.
    std::vector<char> decoded(kMaxRuleText + 1, '\0');
    // An empty or overlong text leaves the buffer all zero, and the window then receives an empty
    // rule. The longest accepted text, 1024 Base64 characters, decodes to at most 768 bytes, which
    // fits the capacity.
    if (!text.empty() && text.size() <= kMaxRuleText) {
        int capacity = int(kMaxRuleText);
        Base64Codecs::base64Decode(int(text.size()), text.data(),
                                   reinterpret_cast<uint8_t*>(decoded.data()), &capacity);
    }
    // No length is passed, so the window depends on the terminating zero that the extra byte of
    // the buffer keeps.
    WithLiveWindow([&decoded](CPageIpcWnd& window) { window.SetAIRule(decoded.data()); });
}

// Answers an empty text in replay mode as well, since the result of WithLiveWindow is not looked
// at.
std::u16string COlvPlayerV4Ctrl::GetAIRule() {
    std::string text;
    WithLiveWindow([&text](CPageIpcWnd& window) { text = window.GetAIRule(); });
    return Wide(text);
}

void COlvPlayerV4Ctrl::SetCurrentRuleInfo(int32_t index, int32_t data1, int32_t) {
    // A negative index is dropped before any window work. The window takes the two numbers in the
    // opposite order: a call with 2, 7, 9 reaches it as 7, 2, and the 9 is unused.
    if (index < 0) {
        return;
    }
    WithLiveWindow([=](CPageIpcWnd& window) { window.SetCurrentRuleInfo(data1, index); });
}

// Kept as the control has always answered: the crosshair is switched only
// for the calibration play type while no session is under the key.
int32_t COlvPlayerV4Ctrl::SetCalibrate(int32_t state) {
    COlvPlayerV4App::Log("SetCalibrate nState=%d", state);
    // The play type is checked first, so a wrong one answers -1 even while a session exists; -2
    // means the type fits but a session is there.
    if (play_type_ != PLAYER_WND_CALIBRATE) {
        return -1;
    }
    if (FindSession()) {
        return -2;
    }
    WithLivePanel([state](CPanelPreview& panel) { panel.SetCalibrate(state); });
    return 0;
}

int32_t COlvPlayerV4Ctrl::SetPanoLinkage(int32_t state) {
    COlvPlayerV4App::Log("SetPanoLinkage nState=%d", state);
    // Unlike SetCalibrate, a wrong play type answers 0, so 0 alone does not show that the overlay
    // mode was switched.
    if (play_type_ != PLAYER_WND_LIVE) {
        return 0;
    }
    if (FindSession()) {
        return -2;
    }
    // Any nonzero state selects overlay mode 2, so 1 and 5 act alike; 0 goes back to mode 0.
    WithLiveWindow([state](CPageIpcWnd& window) { window.SetOverlayMode(state != 0 ? 2 : 0); });
    return 0;
}

int32_t COlvPlayerV4Ctrl::OsdAreaChange(int32_t channel) {
    // Addressed to the panel rather than its main window, and the answer is 0 whatever the panel
    // does.
    WithLivePanel([channel](CPanelPreview& panel) { panel.OsdAreaChange(channel); });
    return 0;
}

int32_t COlvPlayerV4Ctrl::UpdateSys(std::u16string_view package) {
    const std::string path = Ansi(package);
    COlvPlayerV4App::Log("UpdateSys file=%s", path.c_str());
    // The shared pointer keeps the session alive during StartUpdate, even if another thread logs
    // out meanwhile.
    std::shared_ptr<CDeviceObj> session = FindSession();
    return session ? session->StartUpdate(path) : -1;
}

int32_t COlvPlayerV4Ctrl::UpdateFile(std::u16string_view local_path,
                                     std::u16string_view install_path) {
    // The two paths are encoded differently: the local one in the ANSI code page, the install path
    // in UTF-8. Swapping the conversions would garble names outside ASCII.
    const std::string local = Ansi(local_path);
    const std::string install = Utf8(install_path);
    COlvPlayerV4App::Log("UpdateFile local=%s, install=%s", local.c_str(), install.c_str());
    std::shared_ptr<CDeviceObj> session = FindSession();
    return session ? session->UpdateFile(local, install) : -1;
}

// The filter goes to the chooser as UTF-8 and the chosen path comes back through Wide; the
// control's window is passed along with them.
std::u16string COlvPlayerV4Ctrl::SelectFilePath(std::u16string_view filter) {
    return Wide(platform::ui::ChooseOpenFile(
        window_, Utf8(filter), platform::ui::kOfnHideReadOnly | platform::ui::kOfnOverwritePrompt,
        ""));
}

std::u16string COlvPlayerV4Ctrl::SelectPath() {
    return Wide(platform::ui::ChooseFolder(window_));
}
