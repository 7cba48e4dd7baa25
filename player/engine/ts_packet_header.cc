/*
 * Builds and reads single packets, whose header, adaptation field and payload must add up to 188
 * bytes. writePacket decides how long the adaptation field is, and writeField emits it and then
 * clears its one-time flags. The caller advances the continuity counter and moves its source by
 * the returned count. parse starts from a reset header and leaves the field to parseField.
 */
#include "player/engine/ts_packet_header.h"

#include <algorithm>
#include <cstring>

int TSAdaptationField::size() const {
    // A PCR alone gives 2 + 6 = 8 bytes; ten private bytes on top give 8 + 1 + 10 = 19.
    return 2 + (pcrFlag ? 6 : 0) + (privateDataFlag ? 1 + privateLength : 0);
}

void TSAdaptationField::setPrivateData(const uint8_t* data, int length) {
    privateDataFlag = data && length > 0;
    // The cut comes before the narrowing to eight bits: 300 becomes 128, where a bare cast would
    // give 44.
    privateLength = static_cast<uint8_t>(privateDataFlag ? std::min(length, kMaxPrivate) : 0);
    if (privateDataFlag) {
        std::memcpy(privateData, data, privateLength);
    }
}

int TSPacketHeader::writeField(uint8_t* out, bool lengthOnly, int stuffing) {
    // A single length byte of 0 is a complete field without even a flags byte.
    if (lengthOnly) {
        out[0] = 0;
        return 1;
    }
    const TSAdaptationField& f = field;
    int n = 0;
    // The length byte does not count itself: a PCR without stuffing gives 8 - 1 = 7.
    out[n++] = static_cast<uint8_t>(f.size() - 1 + stuffing);
    out[n++] = static_cast<uint8_t>(f.discontinuity << 7 | f.randomAccess << 6 | f.esPriority << 5 |
                                    f.pcrFlag << 4 | f.opcrFlag << 3 | f.splicingPoint << 2 |
                                    f.privateDataFlag << 1 | f.extensionFlag);
    if (f.pcrFlag) {
        uint64_t base = f.pcrBase & 0x1FFFFFFFFull;
        // The 33 bits go out as four full bytes and one bit. That last bit shares its byte with
        // six reserved bits set to one and the top bit of the extension.
        out[n++] = static_cast<uint8_t>(base >> 25);
        out[n++] = static_cast<uint8_t>(base >> 17);
        out[n++] = static_cast<uint8_t>(base >> 9);
        out[n++] = static_cast<uint8_t>(base >> 1);
        out[n++] = static_cast<uint8_t>((base & 1) << 7 | 0x7E | ((f.pcrExtension >> 8) & 1));
        out[n++] = static_cast<uint8_t>(f.pcrExtension);
    }
    if (f.privateDataFlag) {
        out[n++] = f.privateLength;
        std::memcpy(out + n, f.privateData, f.privateLength);
        n += f.privateLength;
    }
    std::memset(out + n, 0xFF, static_cast<size_t>(stuffing));
    n += stuffing;
    // A field goes out once; only the priority bit stays for the frame.
    field.discontinuity = field.randomAccess = field.pcrFlag = field.opcrFlag = false;
    field.splicingPoint = field.privateDataFlag = field.extensionFlag = false;
    return n;
}

int TSPacketHeader::writePacket(uint8_t* out, const uint8_t* source, int count, bool pes,
                                bool withField) {
    bool present = withField;
    bool lengthOnly = false;
    int stuffing = 0;
    if (pes) {
        // One free byte has no room for both length and flags, so a lone length byte fills it.
        if (count == 183 && !withField) {
            present = lengthOnly = true;
        } else {
            int size = present ? field.size() : 0;
            if (184 - count - size > 0) {
                present = true;
                // The size is asked again because a field that was not planned now exists and its
                // two fixed bytes count. With 100 source bytes and no flags, the stuffing is 184 -
                // 100 - 2 = 82.
                stuffing = 184 - count - field.size();
            }
        }
    }
    adaptationFieldControl = present ? 3 : 1;
    out[0] = kTsSyncByte;
    out[1] = static_cast<uint8_t>(transportError << 7 | payloadUnitStart << 6 |
                                  transportPriority << 5 | ((pid >> 8) & 0x1F));
    out[2] = static_cast<uint8_t>(pid);
    out[3] = static_cast<uint8_t>(scramblingControl << 6 | adaptationFieldControl << 4 |
                                  continuityCounter);
    int used = 4;
    if (present) {
        used += writeField(out + used, lengthOnly, stuffing);
    }
    if (!pes && payloadUnitStart) {
        out[used++] = 0x00;  // pointer field
    }
    // A field or pointer byte can leave less room than count; the caller sends the rest in the
    // next packet.
    int taken = std::min(kTsPacketSize - used, count);
    if (taken > 0) {
        std::memcpy(out + used, source, static_cast<size_t>(taken));
        used += taken;
    }
    // This fills the end of a section's last packet. A PES packet has nothing left here, since its
    // stuffing sits in the field.
    std::memset(out + used, 0xFF, static_cast<size_t>(kTsPacketSize - used));
    return std::max(taken, 0);
}

bool TSPacketHeader::parseField(const uint8_t* packet, int length) {
    // The field's content starts at byte 5, so 183 reaches exactly the end of the packet: 5 + 183
    // = 188.
    if (length > 183) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    const uint8_t* p = packet + 5;
    const int end = 5 + length;  // one past the field, within the packet
    TSAdaptationField& f = field;
    f.discontinuity = p[0] & 0x80;
    f.randomAccess = p[0] & 0x40;
    f.esPriority = p[0] & 0x20;
    bool pcr = p[0] & 0x10;
    bool privateData = p[0] & 0x02;
    int at = 6;
    // Length 7 gives an end of 12, and 6 + 6 just fits. A PCR cut short is not read and pcrFlag
    // stays false.
    if (pcr && at + 6 <= end) {
        const uint8_t* c = packet + at;
        f.pcrFlag = true;
        f.pcrBase = uint64_t{c[0]} << 25 | uint64_t{c[1]} << 17 | uint64_t{c[2]} << 9 |
                    uint64_t{c[3]} << 1 | c[4] >> 7;
        f.pcrExtension = static_cast<uint16_t>((c[4] & 1) << 8 | c[5]);
    }
    at += pcr ? 6 : 0;
    // The private bytes must lie inside the field; otherwise they are ignored.
    if (privateData && at < end && at + 1 + packet[at] <= end) {
        f.setPrivateData(packet + at + 1, packet[at]);
    }
    return true;
}

int TSPacketHeader::parse(const uint8_t* packet) {
    *this = TSPacketHeader();
    if (packet[0] != kTsSyncByte) {
        return -1;
    }
    transportError = packet[1] & 0x80;
    payloadUnitStart = packet[1] & 0x40;
    transportPriority = packet[1] & 0x20;
    pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
    scramblingControl = packet[3] >> 6;
    adaptationFieldControl = (packet[3] >> 4) & 0x03;
    continuityCounter = packet[3] & 0x0F;
    int start = 4;
    if (adaptationFieldControl == 2 || adaptationFieldControl == 3) {
        if (!parseField(packet, packet[4])) {
            return -1;
        }
        // A length of 7 puts the payload at byte 12; a length of 183 gives 188, which leaves no
        // payload.
        start = 5 + packet[4];
    }
    // Control values 0 and 2 carry no payload.
    return adaptationFieldControl & 1 ? start : kTsPacketSize;
}
