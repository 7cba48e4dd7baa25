// The resources of the control file: the PNG images of its buttons and the
// bitmaps of its skinned widgets, embedded at build time.
//
// Thread-safe: the data is constant.
#pragma once

#include <cstdint>
#include <span>

// Resource ids used by the control's widgets.
inline constexpr uint32_t kIdPngPtzLeft = 210;
inline constexpr uint32_t kIdPngPtzRight = 211;
inline constexpr uint32_t kIdPngPtzUp = 212;
inline constexpr uint32_t kIdPngPtzDown = 213;
inline constexpr uint32_t kIdPngReplayOpen = 235;
inline constexpr uint32_t kIdPngReplayPlay = 236;
inline constexpr uint32_t kIdPngReplayPause = 237;
inline constexpr uint32_t kIdPngReplayStop = 238;
inline constexpr uint32_t kIdPngReplayFast = 239;
inline constexpr uint32_t kIdPngReplaySlow = 240;
inline constexpr uint32_t kIdBitmapScrollSkin = 241;
inline constexpr uint32_t kIdBitmapRecordBackground = 243;
inline constexpr uint32_t kIdBitmapRecordBand = 244;  // the background band at mark width
inline constexpr uint32_t kIdBitmapRecordKind0 = 245;
inline constexpr uint32_t kIdBitmapRecordSelection = 246;
inline constexpr uint32_t kIdBitmapRecordKind1 = 247;
// The 3D positioning cursor (a PNG too) and its hotspot in its pixels.
inline constexpr uint32_t kIdCursor3D = 203;
inline constexpr int32_t kCursor3DHotspotX = 15;
inline constexpr int32_t kCursor3DHotspotY = 15;

// The PNG bytes of a resource; empty when the control file has none by that id.
// Bitmap resources are stored as PNG too (without transparency).
std::span<const uint8_t> FindPngResource(uint32_t id);
