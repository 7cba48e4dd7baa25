// FFmpeg's messages about the player's own decoders go to the library's level
// logger (tag "FFmpeg") instead of the standard error stream: FFmpeg's errors
// at level 2, its warnings at 3, its information at 4 and its verbose and
// debugging messages at 5, each written only up to the logger's configured
// level (and only once it has a path). A damaged stream therefore costs at
// most a few lines in a size-limited log. Messages of every other FFmpeg
// user in the process keep FFmpeg's own handling.
//
// Thread-safe.
#pragma once

struct AVCodecContext;

// From the first call on, the context's messages go to the level logger.
void routeFfmpegLog(const AVCodecContext* context);
// Before the context is freed.
void unrouteFfmpegLog(const AVCodecContext* context);
