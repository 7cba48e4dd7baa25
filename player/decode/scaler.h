// The libswscale conversions of the video player core, by image format id.
//
// A context is used by one thread at a time.
#pragma once

struct SwsContext;

namespace scaler_result {
inline constexpr int kOk = 0;
inline constexpr int kBadArgument = -1;
inline constexpr int kUnknownFormat = -57;
}  // namespace scaler_result

// Frees *context, then makes one that converts width × height pixels from
// one image format id to another (same size, fast bilinear).
int createScaler(SwsContext** context, int width, int height, int sourceFormat,
                 int destinationFormat);
void freeScaler(SwsContext** context);
