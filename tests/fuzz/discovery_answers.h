// What both discovery targets do with datagrams: hand them to a fresh search
// object as its listener does, and read each whole message found in them the
// way a running search reads an answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

// datagrams: each from one of four sources (the first byte of the pair).
struct Datagram {
    uint8_t source = 0;
    std::span<const uint8_t> bytes;
};
void ReceiveDatagrams(const std::vector<Datagram>& datagrams);

// A whole message: parsed, and its answer body read into a device record,
// its MAC key taken and the record's broadcast bodies built.
void ReadAnswer(const uint8_t* data, size_t length);

}  // namespace fuzz
