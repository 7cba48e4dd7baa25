// Frame input: a public frame record, or a device frame (header and payload).
#include "netsdk/wire/frame_header.h"
#include "player/api/export_support.h"
#include "player/engine/codec_codes.h"
#include "player/engine/player_result.h"

namespace {

// Public codec number and hardware choice to the internal codec code.
int mapInputCodec(int codec, int hardwareChoice) {
    // The hardware choice matters for codecs 1 and 8 alone; there 1 picks DXVA2, 2 picks D3D11,
    // and another value gives the remaining code. For example, codec 8 with choice 2 gives
    // kH265D3d11, while codec 2 gives kMjpeg whatever the choice.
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

// Device codec to public codec number; 0 for a codec of the other medium or
// an unknown one.
int audioCodecOf(int deviceCodec) {
    // These numbers have to stay in step with the cases in mapInputCodec: kAac becomes 9 here, and
    // 9 becomes codec::kAac there. The 0 for an unknown codec ends as codec::kNone.
    switch (deviceCodec) {
        case device_frame::kG711A:
            return 5;
        case device_frame::kG711U:
            return 6;
        case device_frame::kPcm:
            return 7;
        case device_frame::kAac:
            return 9;
        default:
            return 0;
    }
}

int videoCodecOf(int deviceCodec) {
    switch (deviceCodec) {
        case device_frame::kH264:
            return 1;
        case device_frame::kMjpeg:
            return 2;
        case device_frame::kH265:
            return 8;
        default:
            return 0;
    }
}

int videoFrameTypeOf(int deviceType) {
    return deviceType == device_frame::kVideoKey ? frame_type::kKey
           : deviceType == device_frame::kVideo  ? frame_type::kOther
                                                 : 0;
}

// The device header as a public frame record of the payload behind it.
PlayerFrameInfo frameFromDevice(int channel, const DeviceFrameHeader& header,
                                const uint8_t* payload) {
    // Zeroed first, so the fields one medium does not use, such as the width of an audio frame,
    // are 0.
    PlayerFrameInfo frame{};
    frame.channel = static_cast<uint8_t>(channel + 1);
    frame.reserved13 = 1;
    frame.kind = frame_kind::kElementary;
    frame.frame_number = header.frame_number;
    // Widened before the multiplication: 5,000,000 ms times 1000 is 5,000,000,000, which does not
    // fit in 32 bits.
    frame.timestamp = static_cast<int64_t>(header.timestamp_ms) * 1000;
    frame.length = header.payload_length;
    // Only the pointer is taken, so the record is valid no longer than the host's buffer.
    frame.data = payload;
    // The header's format and size are read differently for the two media, so IsAudio has to
    // decide first. The record's rate follows suit: the sample rate for audio, the frame rate for
    // video.
    if (device_frame::IsAudio(header)) {
        frame.media = media::kAudio;
        frame.codec = static_cast<uint8_t>(audioCodecOf(header.codec));
        frame.bits_per_sample = header.format.audio.bits_per_sample;
        frame.rate = header.size.sample_rate;
    } else {
        frame.media = media::kVideo;
        frame.rate = header.frame_rate;
        frame.width = header.format.width;
        frame.height = header.size.height;
        frame.frame_type = static_cast<uint8_t>(videoFrameTypeOf(device_frame::TypeOf(header)));
        frame.codec = static_cast<uint8_t>(videoCodecOf(header.codec));
    }
    return frame;
}

}  // namespace

OLV_PLAYER_API int OLV_Player_InputData(PlayerPort* port, const PlayerFrameInfo* frame) {
    return guarded([&]() -> int {
        // The port is checked first because port->player may be read only once the port is known
        // to be registered.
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
        // The record is the player's and comes by reference, so a field left out of this chain
        // would keep what it held before.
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
        DeviceFrameHeader header;
        // A negative length is caught before the cast, which would turn -1 into the largest
        // size_t.
        if (length < 0 || !device_frame::Read(data, size_t(length), &header)) {
            return OLV_PLAYER_OUT_OF_RANGE;
        }
        // A motion frame is dropped and reported as success, even on a port without a player,
        // because OLV_Player_InputData is not reached.
        if (device_frame::TypeOf(header) == device_frame::kMotion) {
            return 0;
        }
        const PlayerFrameInfo frame =
            frameFromDevice(channel, header, data + device_frame::kHeaderSize);
        // Going through the public call applies its player checks and the port's hardware choice
        // to device frames too.
        return OLV_Player_InputData(port, &frame);
    });
}
