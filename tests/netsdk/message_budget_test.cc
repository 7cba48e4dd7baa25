// The pace of an unfinished message and the process's budget for messages
// gathered beyond the receive buffer, without sockets: windows that bring
// too little, the tick's wrap, and which message makes way for which when
// the budget runs short, the slowest first, with the faster one waiting for
// the memory of those it displaced and never passing the limit.
#include "netsdk/wire/message_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/frame_assembler.h"
#include "netsdk/wire/message_pace.h"
#include "tests/netsdk/wait_until.h"

namespace netsdk_test {
namespace {

using NETSDK::CFrameAssembler;
using NETSDK::CMessageAccount;
using NETSDK::CMessageBudget;
using NETSDK::CMessagePace;

constexpr uint32_t kWindowMs = 1000;
constexpr int kGuardMs = 30'000;
constexpr uint32_t kLeast = 2048;

struct PaceStep {
    uint32_t arrived;  // before the check
    uint32_t at_ms;    // after the start
    bool keeps_up;
};

struct PaceCase {
    const char* name;
    uint32_t start_ms;
    std::vector<PaceStep> steps;

    friend void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }
};

class PaceTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(PaceTest, AWindowThatBringsTooLittleEndsTheMessage) {
    const PaceCase& c = GetParam();
    CMessagePace pace;
    pace.Begin(c.start_ms);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        pace.Arrived(c.steps[i].arrived);
        EXPECT_EQ(pace.KeepsUp(c.start_ms + c.steps[i].at_ms, kWindowMs, kLeast),
                  c.steps[i].keeps_up)
            << "step " << i;
    }
}

std::vector<PaceCase> PaceCases() {
    return {
        {"little_while_the_window_lasts", 1000, {{1, 0, true}, {0, kWindowMs - 1, true}}},
        {"too_little_in_a_window", 1000, {{kLeast - 1, kWindowMs, false}}},
        {"enough_then_too_little_in_the_next",
         1000,
         {{kLeast, kWindowMs, true}, {kLeast - 1, 2 * kWindowMs, false}}},
        // Bytes of an earlier window do not count for a later one.
        {"a_burst_does_not_last",
         1000,
         {{64 * kLeast, kWindowMs, true}, {0, 2 * kWindowMs - 1, true}, {0, 2 * kWindowMs, false}}},
        // A window checked late (the receive thread held up) asks no more.
        {"late_check_asks_no_more", 1000, {{kLeast, 10 * kWindowMs, true}}},
        {"across_the_tick_wrap", 0xFFFFFF00u, {{1, kWindowMs - 1, true}, {0, kWindowMs, false}}},
        {"steady_across_the_tick_wrap",
         0xFFFFFF00u,
         {{kLeast, kWindowMs, true}, {kLeast, 2 * kWindowMs, true}, {kLeast, 3 * kWindowMs, true}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Windows, PaceTest, ::testing::ValuesIn(PaceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessagePace, RateSpansTheLastWholeWindowAndTheOneGoingOn) {
    CMessagePace pace;
    pace.Begin(5000);
    pace.Arrived(1000);
    EXPECT_EQ(pace.Rate(5999), 1000u);  // 1000 bytes in 1000 ms
    ASSERT_TRUE(pace.KeepsUp(6000, kWindowMs, 1000));
    pace.Arrived(500);
    EXPECT_EQ(pace.Rate(6499), 1000u);  // 1500 bytes in 1500 ms
    ASSERT_TRUE(pace.KeepsUp(7000, kWindowMs, 500));
    EXPECT_EQ(pace.Rate(7999), 250u);  // 500 bytes in 2000 ms: the first window left
}

// An account of a budget whose message began with bytes: the accounts of a
// test begin within moments, so that their rates differ as their bytes do,
// a hundredfold or more.
class Message {
public:
    Message(CMessageBudget& budget, uint32_t bytes, bool complete = false) : account_(budget) {
        account_.Begin();
        account_.Arrived(bytes, complete);
    }
    ~Message() { GiveAll(); }

    bool Take(size_t bytes) {
        const bool taken = account_.Take(bytes);
        held_ += taken ? bytes : 0;
        return taken;
    }
    void GiveAll() {
        if (held_ > 0) {
            account_.Give(held_);
            held_ = 0;
        }
    }
    // The check of the receive thread, with a window that never ends.
    int Check() { return account_.Check(0xFFFFFFFFu, 0); }
    // Whether it is told to make way, as the receive thread would see.
    bool Ending() { return Check() == NETERR_NO_MEMORY; }
    CMessageAccount& account() { return account_; }

private:
    CMessageAccount account_;
    size_t held_ = 0;
};

TEST(MessageBudget, CountsWhatIsTakenAndGivenBack) {
    CMessageBudget budget(1000);
    Message a(budget, 100);
    Message b(budget, 100);
    ASSERT_TRUE(a.Take(600));
    ASSERT_TRUE(b.Take(400));
    EXPECT_EQ(budget.held(), 1000u);
    a.GiveAll();
    EXPECT_EQ(budget.held(), 400u);
    ASSERT_TRUE(a.Take(600));
    EXPECT_EQ(budget.held(), 1000u);
    EXPECT_EQ(a.Check(), 0);
    EXPECT_EQ(b.Check(), 0);
}

// A message of the budget: what came of it (which ranks it), whether that
// was all of it, and the pages it takes.
struct Holding {
    uint32_t arrived;
    bool complete;
    size_t takes;
};

struct RefusalCase {
    const char* name;
    std::vector<Holding> others;
    Holding asking;
    size_t asks;  // beyond what it takes first

    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A message that cannot have the pages it asks for is refused at once, and
// no other message ends for it.
TEST_P(RefusalTest, NoOtherMessageEndsForIt) {
    const RefusalCase& c = GetParam();
    CMessageBudget budget(1000);
    std::vector<std::unique_ptr<Message>> others;
    size_t held = c.asking.takes;
    for (const Holding& other : c.others) {
        others.push_back(std::make_unique<Message>(budget, other.arrived, other.complete));
        ASSERT_TRUE(others.back()->Take(other.takes));
        held += other.takes;
    }
    Message asking(budget, c.asking.arrived, c.asking.complete);
    ASSERT_TRUE(c.asking.takes == 0 || asking.Take(c.asking.takes));
    EXPECT_FALSE(asking.Take(c.asks));
    for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_FALSE(others[i]->Ending()) << "message " << i;
    }
    EXPECT_EQ(budget.held(), held);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"alone_past_the_limit", {{10, false, 500}}, {1'000'000, false, 400}, 601},
        RefusalCase{"the_slowest", {{1'000'000, false, 800}}, {10, false, 0}, 300},
        RefusalCase{"the_slower_one_complete", {{10, true, 800}}, {1'000'000, false, 0}, 300},
        // Together the slower ones hold less than it lacks.
        RefusalCase{"the_slower_hold_too_little",
                    {{10, false, 300}, {10'000'000, false, 600}},
                    {1'000'000, false, 0},
                    500}),
    [](const auto& info) { return std::string(info.param.name); });

// The faster message marks the slowest ones that together free enough and
// waits, never holding more than the limit meanwhile, until the marked ones
// give their memory back.
TEST(MessageBudget, TheSlowestMakeWayAndTheFasterWaitsForTheirMemory) {
    CMessageBudget budget(1000);
    Message slowest(budget, 10);
    Message slower(budget, 1000);
    Message slow(budget, 100'000);
    Message fast(budget, 10'000'000);
    ASSERT_TRUE(slowest.Take(200));
    ASSERT_TRUE(slower.Take(200));
    ASSERT_TRUE(slow.Take(500));
    // 900 held: 500 more need the 200 and 200 of the two slowest.
    auto taken = std::async(std::launch::async, [&] { return fast.Take(500); });
    ASSERT_TRUE(WaitUntil([&] { return slowest.Ending() && slower.Ending(); }, kGuardMs));
    EXPECT_FALSE(slow.Ending());
    EXPECT_FALSE(slowest.account().Arrived(1, false)) << "its next bytes end it as well";
    slowest.GiveAll();
    EXPECT_LE(budget.held(), 1000u);
    slower.GiveAll();
    ASSERT_TRUE(taken.get());
    EXPECT_EQ(budget.held(), 1000u);
    EXPECT_FALSE(fast.Ending());
    // A message that made way is its own again once it gave all back.
    EXPECT_FALSE(slowest.Ending());
}

// Marked messages whose memory does not come back in time: the faster one
// is refused instead of waiting for ever.
TEST(MessageBudget, AFasterMessageWaitsForTheMemoryOnlySoLong) {
    CMessageBudget budget(1000);
    Message slow(budget, 10);
    Message fast(budget, 1'000'000);
    ASSERT_TRUE(slow.Take(800));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(fast.Take(300));
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(CMessageBudget::kMakeWayMs));
    EXPECT_TRUE(slow.Ending());
    EXPECT_EQ(budget.held(), 800u);
}

// A message that waits for room and is itself told to make way gives up.
TEST(MessageBudget, AWaitingMessageToldToMakeWayGivesUp) {
    CMessageBudget budget(1000);
    Message slowest(budget, 10);
    Message slow(budget, 1000);
    Message fast(budget, 1'000'000);
    ASSERT_TRUE(slowest.Take(500));
    ASSERT_TRUE(slow.Take(400));
    auto slow_taken = std::async(std::launch::async, [&] { return slow.Take(200); });
    ASSERT_TRUE(WaitUntil([&] { return slowest.Ending(); }, kGuardMs));
    // The fast one needs more than the slowest holds: the slow one as well.
    auto fast_taken = std::async(std::launch::async, [&] { return fast.Take(700); });
    EXPECT_FALSE(slow_taken.get());
    EXPECT_TRUE(slow.Ending());
    slowest.GiveAll();
    slow.GiveAll();
    EXPECT_TRUE(fast_taken.get());
    EXPECT_EQ(budget.held(), 700u);
}

TEST(MessageBudget, AWindowThatBroughtTooLittleEndsTheMessage) {
    CMessageBudget budget(1000);
    Message message(budget, 100);
    EXPECT_EQ(message.account().Check(0, 1000), 0) << "nothing held, nothing to end";
    ASSERT_TRUE(message.Take(100));
    EXPECT_EQ(message.account().Check(0xFFFFFFFFu, 1000), 0) << "the window lasts";
    EXPECT_EQ(message.account().Check(0, 100), 0);
    EXPECT_EQ(message.account().Check(0, 1), NETERR_TIMEOUT) << "the next window brought nothing";
}

std::vector<uint8_t> MessageOf(uint32_t length, uint32_t sent) {
    std::vector<uint8_t> bytes(NETSDK::kHeaderSize + sent, 0x41);
    NETSDK::DeviceMessageHeader header;
    header.magic = NETSDK::kMessageMagic;
    header.length = length;
    header.command = 417;
    header.Encode(bytes.data());
    return bytes;
}

class CountingSink : public NETSDK::CMessageSink {
public:
    int OnMessage(const NETSDK::DeviceMessageHeader&, const uint8_t*, uint32_t) override {
        ++messages;
        return 0;
    }
    int messages = 0;
};

// Receive buffers of messages presented to assemblers as the receive thread
// does: the gathered pages count against the budget while the message is
// unfinished, and a message they would not fit is dropped with its
// connection, its pages given back.
TEST(MessageBudget, AssemblersGatherWithinTheBudget) {
    constexpr uint32_t kCapacity = 65536;
    CMessageBudget budget(1 << 20);
    CountingSink sink;
    CFrameAssembler fits(budget);
    CFrameAssembler too_long(budget);
    const auto large = MessageOf(4 << 20, kCapacity - NETSDK::kHeaderSize);
    const auto small = MessageOf(300'000, kCapacity - NETSDK::kHeaderSize);
    const std::vector<uint8_t> piece(kCapacity, 0x42);
    uint32_t consumed = 0;
    ASSERT_EQ(fits.Assemble(small.data(), kCapacity, kCapacity, &sink, &consumed), 0);
    EXPECT_GT(budget.held(), 0u);
    int result = too_long.Assemble(large.data(), kCapacity, kCapacity, &sink, &consumed);
    for (int i = 0; result == 0 && i < 64; ++i) {
        EXPECT_LE(budget.held(), 1u << 20);
        result = too_long.Assemble(piece.data(), kCapacity, kCapacity, &sink, &consumed);
    }
    EXPECT_EQ(result, NETERR_NO_MEMORY);
    EXPECT_FALSE(too_long.HoldsPartial());
    for (uint32_t arrived = kCapacity - NETSDK::kHeaderSize; arrived < 300'000;
         arrived += consumed) {
        ASSERT_EQ(fits.Assemble(piece.data(), std::min(kCapacity, 300'000 - arrived), kCapacity,
                                &sink, &consumed),
                  0);
    }
    EXPECT_EQ(sink.messages, 1);
    EXPECT_EQ(budget.held(), 0u);
}

TEST(MessageBudget, AnAssemblerChecksThePaceOfTheMessageItGathers) {
    constexpr uint32_t kCapacity = 65536;
    CMessageBudget budget(1 << 20);
    CountingSink sink;
    CFrameAssembler assembler(budget);
    EXPECT_EQ(assembler.CheckPace(0, 1), 0) << "nothing gathered";
    const auto message = MessageOf(300'000, kCapacity - NETSDK::kHeaderSize);
    uint32_t consumed = 0;
    ASSERT_EQ(assembler.Assemble(message.data(), kCapacity, kCapacity, &sink, &consumed), 0);
    EXPECT_EQ(assembler.CheckPace(0, kCapacity - NETSDK::kHeaderSize), 0);
    // Bytes that wait in the receive buffer count once, when they come.
    ASSERT_EQ(assembler.Assemble(message.data(), 100, kCapacity, &sink, &consumed), 0);
    ASSERT_EQ(consumed, 0u);
    EXPECT_EQ(assembler.CheckPace(0, 100), 0);
    ASSERT_EQ(assembler.Assemble(message.data(), 150, kCapacity, &sink, &consumed), 0);
    EXPECT_EQ(assembler.CheckPace(0, 51), NETERR_TIMEOUT);
    assembler.Reset();
    EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace netsdk_test
