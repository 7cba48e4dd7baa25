/*
 * Turns assembled units into frames by routing each on its PID: the PAT, then the PMT it names,
 * then the streams that PMT lists. A unit is judged by the tables known when it completes, so
 * elementary data that comes before its PMT is dropped. demuxFrame and flush both end in takeUnit,
 * where table units update state and yield no frame.
 */
#include "player/engine/ts_demuxer.h"

#include "player/engine/codec_codes.h"
#include "player/engine/media_frame.h"
#include "player/engine/pes_header.h"
#include "player/engine/ts_codec_table.h"
#include "player/engine/ts_limits.h"

TSDemuxer::TSDemuxer() : assembler_(kMaxTsUnitBytes) {}

uint16_t TSDemuxer::pmtPid() const {
    // PIDs have 13 bits, so 0xFFFF matches no packet while no program is known.
    return pat_.programs().empty() ? 0xFFFF : pat_.programs().front().pid;
}

bool TSDemuxer::parseText(const uint8_t* unit, int length) {
    // A PMT has table id 0x02 at this position, so a text unit with 0x40 cannot pass for one.
    if (length < 4 || unit[1] != 0x40) {
        return false;
    }
    // Bytes 0x00 0x05 mean five characters, so the unit must hold at least nine bytes.
    int textLength = (unit[2] & 0x0F) << 8 | unit[3];
    if (4 + textLength > length) {
        return false;
    }
    text_.assign(reinterpret_cast<const char*>(unit + 4), textLength);
    hasText_ = true;
    return true;
}

uint16_t TSDemuxer::takeUnit(MediaFrame* frame) {
    const TSPacketHeader& first = assembler_.unitHeader();
    const uint8_t* unit = assembler_.unit();
    const int length = assembler_.unitLength();
    if (first.pid == 0) {
        pat_.parse(unit, length);
        return 0;
    }
    if (first.pid == pmtPid()) {
        if (!pmt_.parse(unit, length)) {
            parseText(unit, length);
        }
        return 0;
    }
    const PMTStreamEntry* entry = pmt_.findStream(first.pid);
    PESHeader pes;
    if (!entry || !pes.parse(unit, length)) {
        return 0;
    }
    // The high nibble tells the kind: 0xE1 gives 0xE for video, 0xC1 gives 0xC for audio.
    const int kind = pes.streamId >> 4;
    // A PCR in the unit's header takes precedence over the DTS as the frame's time stamp.
    frame->setKind(frame_kind::kElementary)
        .setMediaType(kind == 0xE   ? media::kVideo
                      : kind == 0xC ? media::kAudio
                                    : 0)
        .setCodecType(ts_codec::codecForStreamType(entry->streamType))
        .setTimestamp(static_cast<int64_t>(first.field.pcrFlag ? first.field.pcrBase : pes.dts))
        .setDiscontinuity(first.field.discontinuity)
        .setPrivateInfo(first.field.privateDataFlag ? first.field.privateData : nullptr,
                        first.field.privateDataFlag ? first.field.privateLength : 0)
        .setFrameType(first.field.randomAccess ? frame_type::kKey : frame_type::kOther);
    frame->setDataRef(unit + pes.payloadOffset, static_cast<uint32_t>(pes.payloadLength));
    return first.pid;
}

uint16_t TSDemuxer::demuxFrame(const uint8_t* bytes, int length, int* consumed, MediaFrame* frame) {
    int used = 0;
    while (bytes && length - used >= kTsPacketSize) {
        int step = 0;
        bool complete =
            assembler_.nextUnit(bytes + used, length - used, &step, PESAssembler::kAnyPid);
        used += step;
        if (!complete) {
            break;
        }
        // Zero means a table or a dropped unit, so the loop goes on with the rest of the input.
        if (uint16_t pid = takeUnit(frame)) {
            *consumed = used;
            return pid;
        }
    }
    *consumed = used;
    return 0;
}

uint16_t TSDemuxer::flush(MediaFrame* frame) {
    return assembler_.flush() ? takeUnit(frame) : 0;
}
