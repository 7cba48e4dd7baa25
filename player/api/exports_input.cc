// Frame input: a public frame record, or a device frame (header and payload).
#include <cstring>

#include "player/api/export_support.h"
#include "player/engine/codec_codes.h"
#include "player/engine/player_result.h"

namespace {

constexpr int kDeviceHeaderBytes = 28;
constexpr int kHeaderBlockType = 8;

// Public codec number and hardware choice to the internal codec code.
int mapInputCodec(int codec, int hardwareChoice) {
    switch (codec) {
        case 1:
            return hardwareChoice == 1   ? codec::kH264Dxva2
                   : hardwareChoice == 2 ? codec::kH264D3d11
                                         : codec::kH264;
        case 2:
            return codec::kMjpeg;
        case 3:
            return codec::kH264Software4;
        case 4:
            return codec::kH264Software5;
        case 5:
            return codec::kG711A;
        case 6:
            return codec::kG711U;
        case 7:
            return codec::kPcm;
        case 8:
            return hardwareChoice == 1   ? codec::kH265Dxva2
                   : hardwareChoice == 2 ? codec::kH265D3d11
                                         : codec::kH265Own;
        case 9:
            return codec::kAac;
        default:
            return codec::kNone;
    }
}

uint16_t read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int audioCodecOf(int deviceCodec) {
    switch (deviceCodec) {
        case 3:
            return 5;
        case 4:
            return 6;
        case 5:
            return 7;
        case 7:
            return 9;
        default:
            return 0;
    }
}

int videoCodecOf(int deviceCodec) {
    switch (deviceCodec) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 6:
            return 8;
        default:
            return 0;
    }
}

int videoFrameTypeOf(int deviceType) {
    return deviceType == 1 ? frame_type::kKey : deviceType == 3 ? frame_type::kOther : 0;
}

// The device header (little-endian) as a public frame record.
PlayerFrameInfo frameFromDevice(int channel, const uint8_t* header) {
    PlayerFrameInfo frame{};
    const int type = header[2] & 0x7f;
    frame.channel = static_cast<uint8_t>(channel + 1);
    frame.reserved13 = 1;
    frame.kind = frame_kind::kElementary;
    frame.frame_number = read32(header + 4);
    frame.timestamp = static_cast<int64_t>(read32(header + 8)) * 1000;
    frame.length = read32(header + 24);
    frame.data = header + kDeviceHeaderBytes;
    if (type == 0) {
        frame.media = media::kAudio;
        frame.codec = static_cast<uint8_t>(audioCodecOf(header[16]));
        frame.bits_per_sample = header[19];
        frame.rate = read16(header + 20);
    } else {
        frame.media = media::kVideo;
        frame.rate = header[22];
        frame.width = read16(header + 18);
        frame.height = read16(header + 20);
        frame.frame_type = static_cast<uint8_t>(videoFrameTypeOf(type));
        frame.codec = static_cast<uint8_t>(videoCodecOf(header[16]));
    }
    return frame;
}

}  // namespace

OLV_PLAYER_API int OLV_Player_InputData(PlayerPort* port, const PlayerFrameInfo* frame) {
    return guarded([&]() -> int {
        if (!isPortValid(port) || !port->player) {
            return OLV_PLAYER_BAD_HANDLE;
        }
        if (!frame) {
            return OLV_PLAYER_NULL_POINTER;
        }
        if (!frame->data || frame->length == 0) {
            return OLV_PLAYER_OUT_OF_RANGE;
        }
        PlayerInstance* player = port->player;
        if (!isPlayerHandleValid(player, HandleKind::kPlayer)) {
            return OLV_PLAYER_BAD_HANDLE;
        }
        InputFrameInfo& record = player->inputRecord();
        record.setKind(frame->kind)
            .setMediaType(frame->media)
            .setBitsPerSample(frame->bits_per_sample)
            .setAux1(0)
            .setCodecType(mapInputCodec(frame->codec, port->hardwareChoice))
            .setFrameType(frame->frame_type)
            .setRate(frame->rate)
            .setAux2(1)
            .setFrameNumber(static_cast<int>(frame->frame_number))
            .setTimestamp(frame->timestamp)
            .setAux3(1)
            .setHeight(static_cast<int>(frame->height))
            .setWidth(static_cast<int>(frame->width));
        record.setDataRef(frame->data, frame->length);
        return player->inputFrame(record);
    });
}

OLV_PLAYER_API int OLV_Player_InputDataEx(PlayerPort* port, int channel, int stream,
                                          const uint8_t* data, int length) {
    (void)stream;
    return guarded([&]() -> int {
        if (!isPortValid(port) || !data) {
            return OLV_PLAYER_BAD_HANDLE;
        }
        // The header's payload length comes from the device: it must fit
        // the bytes actually given.
        if (length < kDeviceHeaderBytes ||
            read32(data + 24) > static_cast<uint32_t>(length - kDeviceHeaderBytes)) {
            return OLV_PLAYER_OUT_OF_RANGE;
        }
        if ((data[2] & 0x7f) == kHeaderBlockType) {
            return 0;
        }
        const PlayerFrameInfo frame = frameFromDevice(channel, data);
        return OLV_Player_InputData(port, &frame);
    });
}
