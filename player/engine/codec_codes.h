// The library's internal codec codes (what MediaFrame::getCodecType holds),
// media types, frame kinds and frame types.
#pragma once

namespace codec {

inline constexpr int kH264 = 1;
inline constexpr int kMjpeg = 2;
inline constexpr int kH264Software4 = 4;
inline constexpr int kH264Software5 = 5;
inline constexpr int kH265Dxva2 = 6;
inline constexpr int kH265Software7 = 7;
inline constexpr int kH265Software8 = 8;
inline constexpr int kH265Own = 9;
inline constexpr int kH264Dxva2 = 10;
inline constexpr int kH264D3d11 = 11;
inline constexpr int kH265D3d11 = 12;
inline constexpr int kG7231 = 101;
inline constexpr int kG711A = 102;
inline constexpr int kG711U = 103;
inline constexpr int kAmrNb = 107;
inline constexpr int kPcm = 108;
inline constexpr int kAac = 110;
inline constexpr int kNone = 255;

// Every code that carries H.264 or H.265, whatever decoder it chooses.
bool isH264(int code);
bool isH265(int code);

}  // namespace codec

namespace media {
inline constexpr int kVideo = 1;
inline constexpr int kAudio = 2;
}  // namespace media

namespace frame_kind {
inline constexpr int kElementary = 1;
inline constexpr int kTransportStream = 2;
}  // namespace frame_kind

namespace frame_type {
inline constexpr int kKey = 1;
inline constexpr int kOther = 2;
}  // namespace frame_type
