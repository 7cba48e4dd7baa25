// A device played from a script (the fuzz input) in place of the network
// library's TCP connections: every connection the library opens is a
// ScriptedChannel, and every message the library sends on one is answered
// with the script's next turn, received on that connection the way the TCP
// transport receives (a buffer of the connection's capacity, reads of a
// scripted size, consumed bytes dropped, an error ending the connection).
// Between library calls the target may let a connection receive a turn unasked
// (pushes, stream data).
//
// Script, all integers little endian:
//   connect := u8       bit 7: the connection is refused; bits 0-2: receive
//                       capacity (kCapacities)
//   turn    := u8 head, message * (head & 7)
//              head bit 3: the device closes the connection after the turn;
//              bits 4-7: the size of each read (kReadSizes)
//   message := u8 kind ...
//              kind bit 0 set, raw bytes: u16 length, bytes
//              else a framed message: u16 command (0: the command just sent),
//              u8 flags, u32 result, u32 value, length, payload; the length is
//              a u32 when kind bit 1 is set, else a u16
//
// Everything runs on the fuzzing thread, a send answered before it returns,
// except the answers of a record search: the receiving side holds them back
// until the searcher takes each, so they arrive on a thread of their own while
// the search waits (the target joins it with Settle after each call). A send
// made while a turn is being received is not answered.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "netsdk/session/abstract_channel.h"
#include "tests/fuzz/fuzz_input.h"

namespace fuzz {

class ScriptedChannel;

class ScriptedDevice {
public:
    // Installs the device as the library's connection factory until destroyed.
    explicit ScriptedDevice(InputReader& script);
    ~ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    InputReader& script() { return script_; }
    // A turn received unasked on one of the open connections (chosen by the script).
    void ReceiveUnasked();
    // Waits until a turn received on its own thread is through.
    void Settle();

    // Used by the channels.
    void Opened(ScriptedChannel* channel);
    void Closed(ScriptedChannel* channel);
    bool receiving() const { return receiving_ > 0; }
    void BeginReceive() { ++receiving_; }
    void EndReceive() { --receiving_; }
    // Receives the turn on a thread of its own (one at a time).
    void ReceiveLater(ScriptedChannel* channel, std::vector<uint8_t> bytes, uint8_t head);

private:
    static NETSDK::CAbstractChannel* NewChannel();

    InputReader& script_;
    std::mutex open_lock_;
    std::vector<ScriptedChannel*> open_;  // open lock; no reference held
    std::atomic<int> receiving_{0};
    std::thread later_;
};

class ScriptedChannel : public NETSDK::CAbstractChannel {
public:
    explicit ScriptedChannel(ScriptedDevice* device) : device_(device) {}

    int AddRef() override { return refs_.fetch_add(1) + 1; }
    int Release() override;
    int Connect(const VELDRA::CVTcpOption& option, int connect_timeout_ms) override;
    void Close() override;
    uint32_t GetMaxReceive() const override { return capacity_; }

    // Reads the script's next turn and receives it.
    void ReceiveTurn(uint16_t sent_command);
    // Receives a turn read before; closes the connection after it when the head says so.
    void ReceiveRead(const std::vector<uint8_t>& bytes, uint8_t head);

protected:
    int TransportSend(std::span<const uint8_t* const> pieces, std::span<const uint32_t> lengths,
                      int send_timeout_ms, VELDRA::SendProgress progress) override;

private:
    std::vector<uint8_t> ReadTurn(uint16_t sent_command, uint8_t head);
    // False once the connection has ended.
    bool Receive(std::span<const uint8_t> bytes, size_t read_size);

    ScriptedDevice* device_;
    std::atomic<int> refs_{0};
    std::atomic<bool> connected_{false};
    uint32_t capacity_ = kDefaultMaxReceive;
    std::vector<uint8_t> buffer_;  // received, not yet consumed
};

}  // namespace fuzz
