// Colour and digital zoom.
#include "player/api/export_support.h"
#include "player/engine/codec_codes.h"

OLV_PLAYER_API int OLV_Player_SetColor(PlayerPort* port, int brightness, int contrast,
                                       int saturation, int hue) {
    return onPlayer(port, [&](PlayerInstance& player) {
        const std::pair<ColorValue, int> values[] = {{ColorValue::kBrightness, brightness},
                                                     {ColorValue::kContrast, contrast},
                                                     {ColorValue::kSaturation, saturation},
                                                     {ColorValue::kHue, hue}};
        // The values are set in the order listed, and the first refusal ends the loop without
        // undoing the earlier ones: if contrast is refused, brightness has already been set, while
        // saturation and hue have not been tried.
        for (const auto& [which, value] : values) {
            const int result = player.setColor(which, value);
            if (result != 0) {
                return result;
            }
        }
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_GetColor(PlayerPort* port, int* brightness, int* contrast,
                                       int* saturation, int* hue) {
    return onPlayer(port, [&](PlayerInstance& player) {
        const std::pair<ColorValue, int*> values[] = {{ColorValue::kBrightness, brightness},
                                                      {ColorValue::kContrast, contrast},
                                                      {ColorValue::kSaturation, saturation},
                                                      {ColorValue::kHue, hue}};
        // Read one at a time, in the same order as in OLV_Player_SetColor. After a failure the
        // outputs later in the list have not been reached, so the host should use the four values
        // only when the result is 0.
        for (const auto& [which, out] : values) {
            const ColorValue color = which;  // clang 14 cannot capture a structured binding
            const int result =
                readInto(out, [&](int* value) { return player.getColor(color, value); });
            if (result != 0) {
                return result;
            }
        }
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_ZoomInVideo(PlayerPort* port) {
    return onPlayer(port, [](PlayerInstance& player) {
        // The result handed to the host is onZoom's, unlike in OLV_Player_RestoreVideo below,
        // where it is dropped.
        return player.onZoom([](VideoZoom& zoom) { return zoom.zoomInVideo(); });
    });
}

OLV_PLAYER_API int OLV_Player_ZoomOutVideo(PlayerPort* port) {
    return onPlayer(port, [](PlayerInstance& player) {
        return player.onZoom([](VideoZoom& zoom) { return zoom.zoomOutVideo(); });
    });
}

OLV_PLAYER_API int OLV_Player_ZoomInVideoEx(PlayerPort* port, int x, int y, int width, int height) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // The area is a corner and a size, while OLV_Player_GetZoomPicRect and
        // OLV_Player_RefreshZoomRect take four edges, so values cannot be carried from one form to
        // the other unchanged.
        return player.onZoom(
            [&](VideoZoom& zoom) { return zoom.zoomInVideoEx(x, y, width, height); });
    });
}

OLV_PLAYER_API int OLV_Player_RestoreVideo(PlayerPort* port) {
    return onPlayer(port, [](PlayerInstance& player) {
        // The lambda returns 0 only to have a result for onZoom, and onZoom's own result is
        // dropped: once a player is found, restoring reports success.
        player.onZoom([](VideoZoom& zoom) {
            zoom.restoreVideo();
            return 0;
        });
        return 0;
    });
}

// The zoomed part of the picture, in picture pixels; a file player leaves the
// values as they were.
OLV_PLAYER_API int OLV_Player_GetZoomPicRect(PlayerPort* port, int* left, int* top, int* right,
                                             int* bottom) {
    return onPlayer(port, [&](PlayerInstance& player) {
        // The result is 0 whether or not the outputs were written, so a host that must tell the
        // difference has to preset them, for example to -1.
        player.getZoomRect(left, top, right, bottom);
        return 0;
    });
}

OLV_PLAYER_API int OLV_Player_RefreshZoomRect(PlayerPort* port, int left, int top, int right,
                                              int bottom) {
    return onPlayer(port, [&](PlayerInstance& player) {
        player.refreshZoomRect(left, top, right, bottom);
        return 0;
    });
}
