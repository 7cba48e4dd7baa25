/*
 * Wraps one elementary frame at a time into transport stream packets. The muxer is made on the
 * first call and kept for later ones. Each call prepares a shallow copy for the muxer, has it
 * write into packets_, and returns result_, which borrows that buffer.
 */
#include "player/engine/frame_to_ts_converter.h"

#include <cstring>

#include "player/engine/codec_codes.h"
#include "player/engine/player_result.h"
#include "player/engine/ts_limits.h"
#include "player/engine/ts_muxer.h"

FrameToTSConverter::FrameToTSConverter() = default;
FrameToTSConverter::~FrameToTSConverter() = default;

int64_t FrameToTSConverter::toTicks90k(int64_t micros) {
    // For example, 500000 microseconds become 45000 ticks.
    return static_cast<int64_t>(static_cast<double>(micros) / 1000000.0 * 90000.0);
}

int FrameToTSConverter::convert(const MediaFrame& input, MediaFrame** out) {
    if (!muxer_) {
        muxer_ = std::make_unique<TSMuxer>(256);
        muxer_->setProgram(4096, "TS stream");
    }
    MediaFrame copy;
    copy.assignShallow(input);
    const int64_t ticks = toTicks90k(input.getTimestamp());
    // Only the copy carries ticks; the input is const, and the result takes its microsecond
    // timestamp from there.
    copy.setTimestamp(ticks);
    if (copy.isKeyVideo()) {
        KeyFramePrivateInfo info;
        info.timestamp90k = static_cast<uint64_t>(ticks);
        info.frameNumber = static_cast<uint32_t>(copy.getFrameNumber());
        info.aux2 = static_cast<uint8_t>(copy.getAux2());
        info.height = static_cast<uint16_t>(copy.getHeight());
        info.width = static_cast<uint16_t>(copy.getWidth());
        info.rate = static_cast<uint8_t>(copy.getRate());
        info.bitsPerSample = static_cast<uint16_t>(copy.getBitsPerSample());
        // pack() leaves the last byte of the block alone, so clearing first keeps that byte
        // defined.
        std::memset(privateInfo_, 0, sizeof(privateInfo_));
        KeyFramePrivateInfo::pack(info, privateInfo_);
        copy.setPrivateInfo(privateInfo_, KeyFramePrivateInfo::kSize);
    }
    uint16_t pid = muxer_->streamPid(4096, copy.getCodecType());
    if (pid == TSMuxer::kNoStream || input.getDataLength() > kMaxTsFramePayload) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    size_t needed = static_cast<size_t>(muxer_->packetCount(copy)) * kTsPacketSize;
    // The buffer only grows. Growing or refilling it invalidates the payload of the frame returned
    // before.
    if (packets_.size() < needed) {
        packets_.resize(needed);
    }
    int n = muxer_->muxFrame(pid, packets_.data(), packets_.size(), copy);
    if (n < 0) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    // This copies the input's kind and payload reference as well, so both must be replaced
    // afterwards.
    result_.assignShallow(input);
    result_.setKind(frame_kind::kTransportStream);
    result_.setDataRef(packets_.data(), static_cast<uint32_t>(n) * kTsPacketSize);
    *out = &result_;
    return 0;
}
