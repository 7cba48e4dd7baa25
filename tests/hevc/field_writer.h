// A bit writer whose named syntax elements a test can damage: an element written with another
// value, or the data ending where the element would begin.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bit_writer.h"

namespace hevc_test {

struct Damage {
    std::string field;   // the syntax element, named as ITU-T H.265 names it
    int64_t value = 0;   // what is written in its place
    int occurrence = 0;  // which time the element is written, from 0
    bool cut = false;    // instead, the RBSP ends before it (no trailing bits)
};
using Damages = std::vector<Damage>;

inline Damage cut_before(const char* field) {
    return {field, 0, 0, true};
}

class FieldWriter : public test_support::BitWriter {
public:
    explicit FieldWriter(const Damages& damages = {}) : damages_(&damages) {}

    FieldWriter& u(uint64_t value, int bits, const char* name = nullptr) {
        if (take(name, &value))
            BitWriter::u(value, bits);
        return *this;
    }
    FieldWriter& ue(uint64_t value, const char* name = nullptr) {
        if (take(name, &value))
            BitWriter::ue(value);
        return *this;
    }
    FieldWriter& se(int64_t value, const char* name = nullptr) {
        uint64_t v = static_cast<uint64_t>(value);
        if (take(name, &v))
            BitWriter::se(static_cast<int64_t>(v));
        return *this;
    }
    FieldWriter& bit(uint64_t b) {
        if (!cut_)
            BitWriter::bit(b);
        return *this;
    }
    // rbsp_trailing_bits(), unless the data was cut: then only zero bits up to the byte end.
    FieldWriter& trailing() {
        if (!cut_)
            BitWriter::bit(1);
        align_zero();
        return *this;
    }

private:
    // Whether the element is written; its value replaced when it is the damaged one.
    bool take(const char* name, uint64_t* value) {
        if (cut_)
            return false;
        if (name == nullptr)
            return true;
        const int occurrence = seen_[name]++;
        for (const Damage& d : *damages_) {
            if (d.field != name || d.occurrence != occurrence)
                continue;
            if (d.cut) {
                cut_ = true;
                return false;
            }
            *value = static_cast<uint64_t>(d.value);
        }
        return true;
    }

    const Damages* damages_;
    std::map<std::string, int> seen_;
    bool cut_ = false;
};

}  // namespace hevc_test
