/*
 * Serializes and parses a program map table around one shared stream list. The mutators mark the
 * cached bytes stale and sectionBytes rebuilds them on the next request, so several edits in a row
 * cost one version step. parse checks the whole section before it changes a member, so a rejected
 * section leaves the object as it was.
 */
#include "player/engine/pmt_section.h"

#include "player/engine/psi_section_bytes.h"

void PMTSection::addStream(const PMTStreamEntry& entry) {
    streams_.push_back(entry);
    dirty_ = true;
}

void PMTSection::removeStream(uint16_t pid) {
    for (auto it = streams_.begin(); it != streams_.end(); ++it) {
        if (it->pid == pid) {
            streams_.erase(it);
            dirty_ = true;
            return;
        }
    }
}

// The pointer goes into streams_, so adding or removing a stream can invalidate it.
const PMTStreamEntry* PMTSection::findStream(uint16_t pid) const {
    for (const PMTStreamEntry& entry : streams_) {
        if (entry.pid == pid) {
            return &entry;
        }
    }
    return nullptr;
}

const std::vector<uint8_t>& PMTSection::sectionBytes() {
    if (!dirty_) {
        return bytes_;
    }
    dirty_ = false;
    // The version has five bits and wraps from 31 to 0; the first build yields 1.
    version_ = (version_ + 1) & 0x1F;
    // The low 12 bits of the last two bytes are a placeholder that finishSection fills once the
    // size is known.
    bytes_ = {0x02, 0x90, 0x00};
    psi::put16(bytes_, programNumber_);
    bytes_.push_back(static_cast<uint8_t>(0x41 | version_ << 1));
    bytes_.push_back(0x00);
    bytes_.push_back(0x00);
    psi::put16(bytes_, static_cast<uint16_t>(0x2000 | (pcrPid_ & 0x1FFF)));
    psi::put16(bytes_, static_cast<uint16_t>(0x1000 | (programInfo_.size() & 0x0FFF)));
    bytes_.insert(bytes_.end(), programInfo_.begin(), programInfo_.end());
    for (const PMTStreamEntry& entry : streams_) {
        bytes_.push_back(entry.streamType);
        psi::put16(bytes_, entry.pid & 0x1FFF);
        psi::put16(bytes_, static_cast<uint16_t>(entry.esInfo.size() & 0x0FFF));
        bytes_.insert(bytes_.end(), entry.esInfo.begin(), entry.esInfo.end());
    }
    psi::finishSection(bytes_);
    return bytes_;
}

bool PMTSection::parse(const uint8_t* unit, int length) {
    int sectionLength = 0;
    const uint8_t* s = psi::checkedSection(unit, length, 0x02, &sectionLength);
    // 13 is the nine fixed bytes after the length field plus the four CRC bytes, so s[11] is still
    // ahead of the CRC.
    if (!s || sectionLength < 13) {
        return false;
    }
    // Every text is bounded by the section: a length that runs past the
    // entries' end makes the whole section invalid.
    const int end = 3 + sectionLength - 4;
    int infoLength = (s[10] & 0x0F) << 8 | s[11];
    if (12 + infoLength > end) {
        return false;
    }
    std::vector<PMTStreamEntry> found;
    for (int at = 12 + infoLength; at < end;) {
        if (at + 5 > end) {
            return false;
        }
        PMTStreamEntry entry;
        entry.streamType = s[at];
        entry.pid = static_cast<uint16_t>((s[at + 1] & 0x1F) << 8 | s[at + 2]);
        int esLength = (s[at + 3] & 0x0F) << 8 | s[at + 4];
        if (at + 5 + esLength > end) {
            return false;
        }
        entry.esInfo.assign(reinterpret_cast<const char*>(s + at + 5), esLength);
        found.push_back(entry);
        at += 5 + esLength;
    }
    programNumber_ = static_cast<uint16_t>(s[3] << 8 | s[4]);
    version_ = (s[5] >> 1) & 0x1F;
    pcrPid_ = static_cast<uint16_t>((s[8] & 0x1F) << 8 | s[9]);
    programInfo_.assign(reinterpret_cast<const char*>(s + 12), infoLength);
    // A PID already listed keeps its old type and info. Each new entry is appended before the next
    // check, so a PID repeated inside the section is taken once.
    for (const PMTStreamEntry& entry : found) {
        if (!findStream(entry.pid)) {
            streams_.push_back(entry);
        }
    }
    return true;
}
