// PATSection: the program association table, written with a cached copy that
// is rebuilt (with a raised version) only after a change, and parsed from a
// unit that starts with its pointer field. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

class PATSection {
public:
    struct Program {
        uint16_t number;
        uint16_t pid;
    };

    void setTransportStreamId(uint16_t id) {
        transportStreamId_ = id;
        dirty_ = true;
    }
    void addProgram(uint16_t number, uint16_t pid);

    // The section bytes; rebuilt and versioned when something changed.
    const std::vector<uint8_t>& sectionBytes();

    // Reads a unit (pointer field first); false leaves the program list.
    bool parse(const uint8_t* unit, int length);

    const std::vector<Program>& programs() const { return programs_; }
    uint16_t transportStreamId() const { return transportStreamId_; }
    uint8_t version() const { return version_; }

private:
    uint16_t transportStreamId_ = 0;
    uint8_t version_ = 0;
    std::vector<Program> programs_;
    bool dirty_ = true;
    std::vector<uint8_t> bytes_;
};
