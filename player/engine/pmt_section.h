// PMTSection: the program map table of the one program, written with a cached
// copy rebuilt (with a raised version) after a change, and parsed from a
// unit. Parsing adds streams it has not seen and never removes any. Used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PMTStreamEntry {
    uint8_t streamId = 0;  // for the PES header; not written into the section
    uint8_t streamType = 0;
    uint16_t pid = 0;
    std::string esInfo;  // the codec name
};

class PMTSection {
public:
    static constexpr uint16_t kNoPcrPid = 0x1FFF;

    void setProgramNumber(uint16_t number) {
        programNumber_ = number;
        dirty_ = true;
    }
    void setProgramInfo(const std::string& text) {
        programInfo_ = text;
        dirty_ = true;
    }
    void setPcrPid(uint16_t pid) {
        pcrPid_ = pid;
        dirty_ = true;
    }
    void setOwnPid(uint16_t pid) { ownPid_ = pid; }
    void addStream(const PMTStreamEntry& entry);
    void removeStream(uint16_t pid);

    const std::vector<uint8_t>& sectionBytes();
    bool parse(const uint8_t* unit, int length);

    const PMTStreamEntry* findStream(uint16_t pid) const;
    const std::vector<PMTStreamEntry>& streams() const { return streams_; }
    uint16_t programNumber() const { return programNumber_; }
    uint16_t pcrPid() const { return pcrPid_; }
    uint16_t ownPid() const { return ownPid_; }
    const std::string& programInfo() const { return programInfo_; }
    uint8_t version() const { return version_; }

private:
    uint16_t programNumber_ = 0;
    uint8_t version_ = 0;
    uint16_t pcrPid_ = kNoPcrPid;
    uint16_t ownPid_ = 0;
    std::string programInfo_;
    std::vector<PMTStreamEntry> streams_;
    bool dirty_ = true;
    std::vector<uint8_t> bytes_;
};
