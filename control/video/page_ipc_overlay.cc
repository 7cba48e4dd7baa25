// The overlay operations of a video window: the scripting methods' reads and
// writes, and editing with the mouse in the overlay window types.
#include <algorithm>
#include <cstring>
#include <vector>

#include "control/base/base64_codecs.h"
#include "control/base/olv_player_app.h"
#include "control/session/session_registry.h"
#include "control/video/ai_rules.h"
#include "control/video/motion_grid.h"
#include "control/video/osd_items.h"
#include "control/video/page_ipc_wnd.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr int32_t kMaxRuleBase64 = 2047;
constexpr int32_t kMaxOsdPosition = 95;

Size ClientSize(ui::WindowHandle window) {
    return ui::GetClientRect(window).GetSize();
}

}  // namespace

void CPageIpcWnd::SetMDRegion(const char* text) {
    std::lock_guard<std::mutex> hold(overlay_lock_);
    SetMDRegionText(overlay_.grid, text ? text : "");
}

std::string CPageIpcWnd::GetMDRegion() {
    std::lock_guard<std::mutex> hold(overlay_lock_);
    return MDRegionText(overlay_.grid);
}

bool CPageIpcWnd::UpdateMotion(const uint8_t* frame, int32_t length, int32_t* total,
                               int32_t* active) {
    std::lock_guard<std::mutex> hold(overlay_lock_);
    // The sign is checked before the cast, because a negative length would turn into a huge
    // size_t.
    return length > 0 && UpdateMotionValues(overlay_.grid, frame, size_t(length), total, active);
}

void CPageIpcWnd::SetMDInfo(int32_t sensitivity, int32_t threshold) {
    std::lock_guard<std::mutex> hold(overlay_lock_);
    overlay_.grid.sensitivity = sensitivity;
    overlay_.grid.threshold = threshold;
}

// Converts between the window's view and the device's, using the rotation and mirroring that the
// session reports for the channel. Without a session, or when it reports a negative mirror value,
// the box comes back unchanged. A parent panel's channel takes precedence over channel_.
AreaBox CPageIpcWnd::TransformArea(const AreaBox& box, AreaDirection direction) {
    std::shared_ptr<CDeviceObj> session = Session();
    if (!session) {
        return box;
    }
    int32_t channel = parent_panel_ ? parent_panel_->PanelChannel() : channel_;
    if (channel == 128) {
        channel = 0;
    }
    int rotation = 0;
    int mirror = session->GetImageTransform(channel, &rotation);
    if (mirror < 0) {
        return box;
    }
    return TransformAreaBox(box, rotation, mirror, direction);
}

// The transform runs before the lock is taken, since it asks the session. Mask and ROI share one
// area_index, so setting either makes its index the one that GetArea answers to.
void CPageIpcWnd::SetArea(int32_t type, int32_t index, int16_t left, int16_t top, int16_t width,
                          int16_t height) {
    AreaBox b = TransformArea({left, top, width, height}, AreaDirection::kToDevice);
    COlvPlayerV4App::Log("SetArea type=%s  index=%d [x=%d,y=%d,right=%d,bottom=%d]",
                         type == PLAYER_AREA_MASK ? "PLAYER_AREA_MASK" : "PLAYER_AREA_ROI", index,
                         b.x, b.y, b.x + b.width, b.y + b.height);
    std::lock_guard<std::mutex> hold(overlay_lock_);
    overlay_.area_index = index;
    Rect area{b.x, b.y, b.x + b.width, b.y + b.height};
    if (type == PLAYER_AREA_MASK) {
        overlay_.mask_area = area;
    } else if (type == PLAYER_AREA_ROI) {
        overlay_.roi_area = area;
    }
}

// Undoes SetArea's transform on the way out. Another index than the stored one yields a default
// AreaBox, and all four pointers are written in either case, so none may be null.
void CPageIpcWnd::GetArea(int32_t type, int32_t index, int16_t* left, int16_t* top, int16_t* width,
                          int16_t* height) {
    AreaBox b;
    bool ours = false;
    {
        std::lock_guard<std::mutex> hold(overlay_lock_);
        ours = index == overlay_.area_index;
        if (ours) {
            b = BoxOfArea(type == PLAYER_AREA_MASK ? overlay_.mask_area : overlay_.roi_area);
        }
    }
    if (ours) {
        b = TransformArea(b, AreaDirection::kToWindow);
    }
    *left = int16_t(b.x);
    *top = int16_t(b.y);
    *width = int16_t(b.width);
    *height = int16_t(b.height);
}

void CPageIpcWnd::ClearArea(uint8_t type) {
    COlvPlayerV4App::Log(" CPageIpcWnd::ClearArea(BYTE nType=%d)", type);
    std::lock_guard<std::mutex> hold(overlay_lock_);
    // area_index stays, so GetArea still answers for it, now from the empty rectangle.
    if (type == PLAYER_AREA_MASK) {
        overlay_.mask_area = {};
    } else if (type == PLAYER_AREA_ROI) {
        overlay_.roi_area = {};
    }
}

// Empty or null text resets the rules of both kinds. Otherwise the window type decides which
// format is read, and the parser fills a local copy, so text that cannot be read leaves the
// current rules as they were.
void CPageIpcWnd::SetAIRule(const char* text) {
    int32_t type = window_type_;
    std::lock_guard<std::mutex> hold(overlay_lock_);
    if (!text || !*text) {
        overlay_.lines.fill(AiLine::Reset());
        overlay_.polygons.fill(AiPolygon::Reset());
        return;
    }
    if (type == PLAYER_WND_AI_LINE) {
        AiLines lines;
        if (!ReadLinesXml(text, lines)) {
            return;
        }
        overlay_.lines = lines;
        overlay_.current_rule = 0;
        AiLine& first = overlay_.lines[0];
        // A finished line without a direction is set to the complete state explicitly;
        // SetCurrentRuleInfo does the same for the line it changes.
        if (first.IsComplete() && first.direction == 0) {
            first.state = kLineComplete;
        }
    } else if (type == PLAYER_WND_AI_POLYGON) {
        AiPolygons polygons;
        if (!ReadPolygonsXml(text, polygons)) {
            return;
        }
        overlay_.polygons = polygons;
        overlay_.current_rule = 0;
    }
}

// Builds the XML under the lock and encodes it after, so the lock covers only the read. Window
// types without AI rules give an empty string.
std::string CPageIpcWnd::GetAIRule() {
    int32_t type = window_type_;
    std::string xml;
    {
        std::lock_guard<std::mutex> hold(overlay_lock_);
        if (type == PLAYER_WND_AI_LINE) {
            xml = LinesXml(overlay_.lines);
        } else if (type == PLAYER_WND_AI_POLYGON) {
            xml = PolygonsXml(overlay_.polygons);
        }
    }
    if (xml.empty()) {
        return {};
    }
    std::vector<char> base64(kMaxRuleBase64 + 1);
    // Passed in as the buffer size and read back as the length of the encoded text.
    int capacity = int(base64.size());
    if (Base64Codecs::base64Encode(int(xml.size()), base64.data(),
                                   reinterpret_cast<const uint8_t*>(xml.data()), &capacity) != 0) {
        return {};  // too long for the page's buffer
    }
    std::string text(base64.data(), size_t(capacity));
    COlvPlayerV4App::Log("GetAIRule == [%s]", text.c_str());
    return text;
}

// Makes a rule slot the one that mouse editing and drawing use. A data value of -1 empties the
// slot; other values set a line's direction and are ignored for polygons. The range check comes
// first because the index goes straight into the arrays.
void CPageIpcWnd::SetCurrentRuleInfo(int32_t data, int32_t index) {
    if (index < 0 || index >= kRuleSlots) {
        return;
    }
    int32_t type = window_type_;
    if (type == PLAYER_WND_AI_LINE) {
        {
            std::lock_guard<std::mutex> hold(overlay_lock_);
            overlay_.current_rule = index;
            AiLine& line = overlay_.lines[index];
            if (data == -1) {
                line = AiLine::Reset();
            } else {
                line.direction = uint8_t(data);
            }
            if (line.IsComplete() && line.direction == 0) {
                line.state = kLineComplete;
            }
        }
        COlvPlayerV4App::Log("PLAYER_WND_AI_LINE SetCurrentRuleInfo nIndex=%d, nData1=%d", index,
                             data);
    } else if (type == PLAYER_WND_AI_POLYGON) {
        {
            std::lock_guard<std::mutex> hold(overlay_lock_);
            overlay_.current_rule = index;
            if (data == -1) {
                // Reset for a new drawing, as a line is: no points, open again.
                overlay_.polygons[index] = AiPolygon::Reset();
            }
        }
        COlvPlayerV4App::Log("PLAYER_WND_AI_POLYGON SetCurrentRuleInfo nIndex=%d, nData1=%d", index,
                             data);
    }
}

// Parses the device's configuration into a new list before taking the lock, so the draw callback
// waits only for the move. Without a session the old items stay, and the result is 0 as well.
int32_t CPageIpcWnd::LoadOsdItems() {
    std::shared_ptr<CDeviceObj> session = Session();
    if (!session) {
        return 0;
    }
    std::vector<uint8_t> record(kOsdConfigSize, 0);
    session->GetOsdConfig(record.data());
    std::vector<OsdItem> items = OsdItemsOfConfig(record);
    std::lock_guard<std::mutex> hold(overlay_lock_);
    overlay_.osd_items = std::move(items);
    return 0;
}

// Sets button_down_ for the types that OnLButtonDown leaves to it. An OSD press that hits no item
// leaves it unset, so later moves count as hovering.
void CPageIpcWnd::OverlayPress(Point p) {
    Size client = SurfaceClient().GetSize();
    int32_t type = window_type_;
    std::lock_guard<std::mutex> hold(overlay_lock_);
    OverlayData& o = overlay_;
    if (type == PLAYER_WND_AI_LINE) {
        button_down_ = true;
        LinePress(o.lines[o.current_rule], ClientPercent(p, client));
    } else if (type == PLAYER_WND_AI_POLYGON) {
        button_down_ = true;
        PolygonPress(o.polygons[o.current_rule], ClientPercent(p, client));
    } else if (type == PLAYER_WND_OSD) {
        int32_t hit = HitOsdItem(o.osd_items, client, p);
        if (hit < 0) {
            return;
        }
        button_down_ = true;
        Size parent = ClientSize(ui::GetParent(handle()));
        OsdItem& item = o.osd_items[hit];
        // The offset between pointer and item, in percent of the parent window, keeps the item
        // from jumping to the pointer. In a parent 800 wide, pressing at x 400 on an item at 45
        // stores 50 - 45 = 5.
        o.dragged_osd.x = parent.width > 0 ? p.x * 100 / parent.width - item.x : 0;
        o.dragged_osd.y = parent.height > 0 ? p.y * 100 / parent.height - item.y : 0;
        // Must be read before the swap below, after which the reference may name a different item;
        // OverlayMove finds the dragged one by this id.
        o.dragged_osd.id = item.id;
        ui::SetCursor(ui::kIdcSizeAll);
        std::swap(item, o.osd_items.back());  // drawn on top
    }
}

void CPageIpcWnd::OverlayMove(bool button, Point p) {
    Rect client_rect = SurfaceClient();
    Size client = client_rect.GetSize();
    int32_t type = window_type_;
    std::lock_guard<std::mutex> hold(overlay_lock_);
    OverlayData& o = overlay_;
    if (!button) {
        if (type == PLAYER_WND_OSD && HitOsdItem(o.osd_items, client, p) >= 0) {
            ui::SetCursor(ui::kIdcSizeAll);
        }
        return;
    }
    Rect r = Rect{button_down_point_.x, button_down_point_.y, p.x, p.y}.Normalized();
    switch (type) {
        case PLAYER_WND_MASK:
        case PLAYER_WND_ROI:
            // Only a preview: the area itself changes in OverlayRelease.
            o.rubber_band = RubberBandOf(r, client);
            break;
        case PLAYER_WND_MD:
            // Motion cells are selected during the move itself, so the release has nothing left to
            // do for a drag.
            SelectCells(o.grid, client, r);
            break;
        case PLAYER_WND_AI_LINE:
            LineMove(o.lines[o.current_rule], ClientPercent(p, client));
            break;
        case PLAYER_WND_OSD: {
            Size parent = ClientSize(ui::GetParent(handle()));
            if (parent.width <= 0 || parent.height <= 0) {
                break;
            }
            for (OsdItem& item : o.osd_items) {
                if (item.id == o.dragged_osd.id) {
                    // Continuing the example of the press, x 480 in a parent 800 wide is 60, and
                    // less the offset 5 gives 55. Positions are held between 0 and 95.
                    item.x =
                        std::clamp(p.x * 100 / parent.width - o.dragged_osd.x, 0, kMaxOsdPosition);
                    item.y =
                        std::clamp(p.y * 100 / parent.height - o.dragged_osd.y, 0, kMaxOsdPosition);
                }
            }
            ui::SetCursor(ui::kIdcSizeAll);
            break;
        }
    }
}

// A drag commits the area of a mask or ROI window, while a motion window acts only on a click,
// toggling one cell.
void CPageIpcWnd::OverlayRelease(Point p, bool dragged) {
    Size client = SurfaceClient().GetSize();
    int32_t type = window_type_;
    Rect r = Rect{button_down_point_.x, button_down_point_.y, p.x, p.y}.Normalized();
    {
        std::lock_guard<std::mutex> hold(overlay_lock_);
        OverlayData& o = overlay_;
        switch (type) {
            case PLAYER_WND_MASK:
            case PLAYER_WND_ROI:
                if (dragged) {
                    o.rubber_band = {};
                    Rect area = CommittedArea(r, client, type == PLAYER_WND_ROI);
                    (type == PLAYER_WND_MASK ? o.mask_area : o.roi_area) = area;
                }
                break;
            case PLAYER_WND_MD:
                if (!dragged) {
                    ToggleCell(o.grid, client, p);
                }
                break;
            case PLAYER_WND_AI_LINE:
                LineRelease(o.lines[o.current_rule], ClientPercent(p, client));
                break;
        }
    }
    // Done after the lock's block has ended: WriteOsdPositions takes overlay_lock_ itself, and a
    // std::mutex must not be locked twice by one thread.
    if (type == PLAYER_WND_OSD && dragged) {
        WriteOsdPositions();
    }
}

// A double click inside the area removes it. OnLButtonDblClk calls this for mask and ROI windows
// only, so every type but mask can be taken as ROI.
void CPageIpcWnd::OverlayDoubleClick(Point p) {
    Size client = SurfaceClient().GetSize();
    std::lock_guard<std::mutex> hold(overlay_lock_);
    Rect& area = window_type_ == PLAYER_WND_MASK ? overlay_.mask_area : overlay_.roi_area;
    if (AreaContains(area, client, p)) {
        area = {};
    }
}

void CPageIpcWnd::OverlayRightRelease() {
    std::lock_guard<std::mutex> hold(overlay_lock_);
    PolygonRightRelease(overlay_.polygons[overlay_.current_rule]);
}

// Reads the whole record from the device, changes the positions in it and writes it back, so that
// the other settings are not replaced by zeros.
void CPageIpcWnd::WriteOsdPositions() {
    std::shared_ptr<CDeviceObj> session = Session();
    if (!session) {
        return;
    }
    std::vector<uint8_t> record(kOsdConfigSize, 0);
    session->GetOsdConfig(record.data());
    {
        std::lock_guard<std::mutex> hold(overlay_lock_);
        ::WriteOsdPositions(overlay_.osd_items, record);
    }
    session->SetOsdConfig(record.data());
}
