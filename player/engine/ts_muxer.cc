/*
 * Packs frames into transport packets, with the PAT and PMT repeated before each key frame.
 * Callers set the program, ask streamPid for a PID, size the buffer with packetCount and then call
 * muxFrame. A stream's PMT entry and its packet header are added and removed together, and
 * muxFrame needs both. packetCount has to predict what muxFrame writes, because the capacity check
 * relies on it.
 */
#include "player/engine/ts_muxer.h"

#include <algorithm>
#include <cstring>

#include "player/engine/media_frame.h"
#include "player/engine/pes_header.h"
#include "player/engine/player_result.h"
#include "player/engine/ts_codec_table.h"
#include "player/engine/ts_limits.h"

namespace {

// Payload bytes the first PES packet of a frame takes.
int firstPacketTakes(int privateLength) {
    // Two bytes of length and flags, six of PCR, then a length byte and at most 128 private bytes.
    // With 128 private bytes the field is 137 long and leaves 184 - 137 = 47 for payload.
    int field = 2 + 6 + (privateLength > 0 ? 1 + std::min(privateLength, 128) : 0);
    // The second bound is the most that muxFrame stages for the first packet.
    return std::min(184 - field, PESHeader::kWrittenSize + 169);
}

}  // namespace

TSMuxer::TSMuxer(uint16_t transportStreamId) {
    pat_.setTransportStreamId(transportStreamId);
}

void TSMuxer::setProgram(uint16_t programNumber, const std::string& serviceName) {
    pat_.addProgram(programNumber, kPmtPid);
    pmt_.setProgramNumber(programNumber);
    pmt_.setProgramInfo(serviceName);
    pmt_.setOwnPid(kPmtPid);
    pmtHeader_.pid = kPmtPid;
}

uint16_t TSMuxer::selectStream(Stream& stream, uint8_t idBase, uint16_t firstPid, int codec) {
    uint8_t type = ts_codec::streamType(codec);
    // Codecs that share a stream type keep the PID, so switching between them leaves the PMT
    // unchanged.
    if (stream.count > 0 && stream.streamType == type) {
        return stream.pid;
    }
    // The old PID loses its header along with its PMT entry, so muxFrame refuses it from here on.
    if (stream.count > 0) {
        pmt_.removeStream(stream.pid);
        streamHeaders_.erase(
            std::remove_if(streamHeaders_.begin(), streamHeaders_.end(),
                           [&](const TSPacketHeader& h) { return h.pid == stream.pid; }),
            streamHeaders_.end());
    }
    PMTStreamEntry entry;
    // The count numbers the replacements: the second video stream gets id 0xE1 and PID 0x1012.
    entry.streamId = static_cast<uint8_t>(idBase | (stream.count & 0xFF));
    entry.streamType = type;
    entry.pid = static_cast<uint16_t>(firstPid + stream.count);
    entry.esInfo = ts_codec::codecName(codec);
    stream.pid = entry.pid;
    stream.streamType = type;
    ++stream.count;
    pmt_.addStream(entry);
    streamHeaders_.emplace_back(entry.pid);
    return entry.pid;
}

uint16_t TSMuxer::streamPid(uint16_t, int codec) {
    switch (ts_codec::streamIdBase(codec)) {
        case ts_codec::kVideoStreamIdBase: {
            uint16_t pid =
                selectStream(video_, ts_codec::kVideoStreamIdBase, kFirstVideoPid, codec);
            // setPcrPid marks the PMT changed even for an equal value, so without this test the
            // version could rise with each key frame.
            if (pmt_.pcrPid() != pid) {
                pmt_.setPcrPid(pid);
            }
            return pid;
        }
        case ts_codec::kAudioStreamIdBase:
            return selectStream(audio_, ts_codec::kAudioStreamIdBase, kFirstAudioPid, codec);
        default:
            return kNoStream;
    }
}

// The pointer goes into streamHeaders_ and holds until selectStream changes that list.
TSPacketHeader* TSMuxer::headerOf(uint16_t pid) {
    for (TSPacketHeader& header : streamHeaders_) {
        if (header.pid == pid) {
            return &header;
        }
    }
    return nullptr;
}

// Rounds up to whole 184-byte payloads: a 183-byte section fits one packet with its pointer field,
// and a 184-byte section needs two.
int TSMuxer::sectionPackets(size_t sectionBytes) {
    return static_cast<int>((sectionBytes + 1 + 183) / 184);  // pointer field first
}

int TSMuxer::packetCount(const MediaFrame& frame) {
    int packets = 0;
    if (frame.getFrameType() == 1) {
        packets += sectionPackets(pat_.sectionBytes().size());
        // A changed PMT is rebuilt here, so muxFrame then writes the same cached bytes that were
        // counted.
        packets += sectionPackets(pmt_.sectionBytes().size());
    }
    int64_t total = int64_t{frame.getDataLength()} + PESHeader::kWrittenSize;
    int64_t rest = total - firstPacketTakes(frame.getPrivateInfoLength());
    // A rest of 185 bytes gives (185 + 183) / 184 = 2 further packets.
    packets += 1 + static_cast<int>(rest > 0 ? (rest + 183) / 184 : 0);
    return packets;
}

int TSMuxer::writeSection(uint8_t* out, TSPacketHeader& header,
                          const std::vector<uint8_t>& section) {
    header.transportPriority = true;
    header.payloadUnitStart = true;
    int packets = 0;
    size_t sent = 0;
    do {
        sent += header.writePacket(out + packets * kTsPacketSize, section.data() + sent,
                                   static_cast<int>(section.size() - sent), false, false);
        // The pointer field goes with the start flag, so the flag must be off before a second
        // packet.
        header.payloadUnitStart = false;
        header.advanceContinuity();
        ++packets;
    } while (sent < section.size());
    return packets;
}

int TSMuxer::muxFrame(uint16_t pid, uint8_t* out, size_t outCapacity, const MediaFrame& frame) {
    TSPacketHeader* header = headerOf(pid);
    const PMTStreamEntry* entry = pmt_.findStream(pid);
    // The refusals come before any packet is built, so a refused frame leaves the continuity
    // counters where they were.
    if (!header || !entry || !out || frame.getDataLength() > kMaxTsFramePayload ||
        static_cast<size_t>(packetCount(frame)) * kTsPacketSize > outCapacity) {
        return OLV_PLAYER_OUT_OF_RANGE;
    }
    const bool key = frame.getFrameType() == 1;
    int packets = 0;
    if (key) {
        packets += writeSection(out, patHeader_, pat_.sectionBytes());
        packets += writeSection(out + packets * kTsPacketSize, pmtHeader_, pmt_.sectionBytes());
    }
    const uint8_t* data = frame.getData();
    const int64_t dataLength = data ? frame.getDataLength() : 0;
    const uint64_t time = static_cast<uint64_t>(frame.getTimestamp());
    PESHeader::write(staging_, entry->streamId, static_cast<uint32_t>(dataLength), key, time);
    // The first packet needs one contiguous source, so the start of the data is copied behind the
    // PES header. firstPacketTakes uses the same 169, and the two must stay equal.
    int copied = static_cast<int>(std::min<int64_t>(169, dataLength));
    if (copied > 0) {
        std::memcpy(staging_ + PESHeader::kWrittenSize, data, static_cast<size_t>(copied));
    }
    TSAdaptationField& field = header->field;
    field.discontinuity = frame.getDiscontinuity();
    header->transportPriority = key;
    field.esPriority = key;
    field.randomAccess = key;
    field.pcrFlag = true;
    // The PCR base has 33 bits, so larger times wrap.
    field.pcrBase = time & 0x1FFFFFFFFull;
    field.pcrExtension = 0;
    field.setPrivateData(frame.getPrivateInfo(), frame.getPrivateInfoLength());
    header->payloadUnitStart = true;
    int taken = header->writePacket(out + packets * kTsPacketSize, staging_,
                                    PESHeader::kWrittenSize + copied, true, true);
    header->advanceContinuity();
    ++packets;
    // The adaptation field may leave room for fewer bytes than were staged. The loop resumes after
    // what was really taken and reads from the frame itself.
    int64_t offset = taken - PESHeader::kWrittenSize;  // into the frame data
    header->payloadUnitStart = false;
    while (offset < dataLength) {
        // The first packet cleared the one-time flags of the field, so these packets have room for
        // 184 data bytes, and a shorter last one is stuffed.
        offset += header->writePacket(out + packets * kTsPacketSize, data + offset,
                                      static_cast<int>(std::min<int64_t>(dataLength - offset, 184)),
                                      true, false);
        header->advanceContinuity();
        ++packets;
    }
    return packets;
}
