// IAudioCodec: conversion between compressed audio frames and 16-bit signed
// little-endian PCM (interleaved when there is more than one channel).
//
// encode and decode take the caller's buffers for the call only. *outLength
// holds the capacity of out on entry and, on success, the bytes written; both
// answer false on any failure and never write beyond the capacity.
//
// A codec is used by one thread at a time; codecs share no mutable state.
#pragma once

#include <cstdint>

class AudioFormatInfo;

class IAudioCodec {
public:
    virtual ~IAudioCodec() = default;

    virtual bool encode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) = 0;
    virtual bool decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) = 0;
    virtual bool reset() { return true; }
    // Fills the record with the PCM format decode gives; by default unchanged.
    virtual void getOutputFormat(AudioFormatInfo& /*format*/) {}
    virtual void setInputFormat(const AudioFormatInfo& /*format*/) {}
};
