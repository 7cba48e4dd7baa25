// TSMuxer: one program of MPEG-TS (PAT, PMT, one current video and one
// current audio stream); each frame becomes one PES packet with PTS = DTS =
// PCR = the frame's time stamp in 90 kHz ticks. Continuity counters, stream
// PIDs and section versions persist for the muxer's life.
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/engine/pat_section.h"
#include "player/engine/pmt_section.h"
#include "player/engine/ts_packet_header.h"

class MediaFrame;

class TSMuxer {
public:
    static constexpr uint16_t kPmtPid = 0x1000;
    static constexpr uint16_t kFirstVideoPid = 0x1011;
    static constexpr uint16_t kFirstAudioPid = 0x1021;
    static constexpr uint16_t kNoStream = 0xFFFF;

    explicit TSMuxer(uint16_t transportStreamId);

    void setProgram(uint16_t programNumber, const std::string& serviceName);
    // The PID of the current stream for the codec, adding or replacing the
    // stream when the codec's stream type changes; kNoStream for a codec that
    // MPEG-TS does not carry here.
    uint16_t streamPid(uint16_t ignored, int codec);
    // Packets a frame takes (PAT and PMT included for a key frame); ask after
    // streamPid, which may change the PMT.
    int packetCount(const MediaFrame& frame);
    // Writes the frame's packets (the time stamp already in 90 kHz ticks) and
    // answers their number; -58 when the PID is not a current stream, the
    // payload is larger than the library carries, or the packets do not fit
    // outCapacity bytes. Nothing is written then.
    int muxFrame(uint16_t pid, uint8_t* out, size_t outCapacity, const MediaFrame& frame);

    PMTSection& pmt() { return pmt_; }

private:
    struct Stream {
        uint16_t pid = kNoStream;
        uint8_t streamType = 0;
        int count = 0;  // streams of this kind ever added
    };

    uint16_t selectStream(Stream& stream, uint8_t idBase, uint16_t firstPid, int codec);
    TSPacketHeader* headerOf(uint16_t pid);
    int writeSection(uint8_t* out, TSPacketHeader& header, const std::vector<uint8_t>& section);
    static int sectionPackets(size_t sectionBytes);

    PATSection pat_;
    PMTSection pmt_;
    TSPacketHeader patHeader_{0};
    TSPacketHeader pmtHeader_{kPmtPid};
    std::vector<TSPacketHeader> streamHeaders_;
    Stream video_;
    Stream audio_;
    uint8_t staging_[kTsPacketSize] = {};
};
