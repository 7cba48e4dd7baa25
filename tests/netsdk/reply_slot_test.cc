// The reply slot: which replies complete a request, and what a reply that
// does not fit does.
#include "netsdk/session/reply_slot.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "netsdk/olvnetsdk.h"
#include "util/vresult.h"

namespace netsdk_test {
namespace {

using NETSDK::CReplySlot;
using NETSDK::DeviceMessageHeader;

// The odd value serves as a marker: finding it in the request later proves that the reply's header
// was copied over it.
DeviceMessageHeader Reply(uint16_t command, uint32_t length, uint32_t result = 0) {
    DeviceMessageHeader header;
    header.command = command;
    header.length = length;
    header.result = result;
    header.value = 0x5a5a;
    return header;
}

class ReplySlotTest : public ::testing::Test {
protected:
    // The slot is told of 8 bytes although the buffer has 16, and the 0xEE fill makes any byte it
    // writes visible.
    void Arm(uint16_t command, uint16_t also = 0) {
        request_ = DeviceMessageHeader::Request(command, 0);
        buffer_.fill(0xEE);
        slot_.Arm(&request_, buffer_.data(), 8, also);
    }

    CReplySlot slot_;
    DeviceMessageHeader request_;
    std::array<uint8_t, 16> buffer_{};  // the slot may use 8; the rest is a canary
    const std::array<uint8_t, 8> payload_{1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(ReplySlotTest, TheAwaitedReplyCompletesTheRequest) {
    Arm(304);
    // The result is a refusal, yet the five payload bytes are still copied: buffer_[4] holds 5 and
    // buffer_[5] keeps its fill.
    EXPECT_TRUE(slot_.Offer(Reply(304, 5, 0x80008f0c), payload_.data(), 5));
    EXPECT_EQ(slot_.Wait(0), 0);
    const CReplySlot::Outcome outcome = slot_.Disarm();
    EXPECT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.length, 5u);
    EXPECT_EQ(request_.result, 0x80008f0cu);
    EXPECT_EQ(request_.value, 0x5a5au);
    EXPECT_EQ(buffer_[4], 5);
    EXPECT_EQ(buffer_[5], 0xEE);
}

TEST_F(ReplySlotTest, RepliesToOtherCommandsAreDropped) {
    Arm(304);
    EXPECT_FALSE(slot_.Offer(Reply(716, 0), nullptr, 0));
    EXPECT_FALSE(slot_.Offer(Reply(101, 8), payload_.data(), 8));
    EXPECT_EQ(slot_.Wait(0), VELDRA::V_ERR_TIMEOUT);
    // A dropped reply leaves the request's header as it was and the slot armed, so the right reply
    // can still complete it below.
    EXPECT_EQ(request_.result, NETSDK::kRequestResult);
    EXPECT_EQ(buffer_[0], 0xEE);
    EXPECT_TRUE(slot_.Offer(Reply(304, 0), nullptr, 0));
    EXPECT_TRUE(slot_.Disarm().answered);
}

TEST_F(ReplySlotTest, ASecondCommandMayBeAccepted) {
    Arm(601, 608);
    EXPECT_TRUE(slot_.Offer(Reply(608, 0), nullptr, 0));
    // The reply's header replaces the request's, which tells the caller which of the two commands
    // answered.
    EXPECT_EQ(request_.command, 608);
}

TEST_F(ReplySlotTest, ARepeatedReplyLeavesTheFirstInPlace) {
    Arm(304);
    EXPECT_TRUE(slot_.Offer(Reply(304, 2), payload_.data(), 2));
    const std::array<uint8_t, 8> other{9, 9, 9, 9, 9, 9, 9, 9};
    // The slot is still armed here; having been answered is enough to refuse a second reply.
    EXPECT_FALSE(slot_.Offer(Reply(304, 8, 0x80008f0b), other.data(), 8));
    EXPECT_EQ(request_.result, 0u);
    EXPECT_EQ(buffer_[0], 1);
    EXPECT_EQ(slot_.Disarm().length, 2u);
}

TEST_F(ReplySlotTest, ALateReplyFindsNothingArmed) {
    Arm(304);
    slot_.Disarm();
    // After Disarm the caller may reuse or free its buffer, so a late reply must not write to it.
    EXPECT_FALSE(slot_.Offer(Reply(304, 8), payload_.data(), 8));
    EXPECT_FALSE(slot_.Offer(Reply(304, 0), nullptr, 0));
    EXPECT_EQ(buffer_[0], 0xEE);
}

TEST_F(ReplySlotTest, AReplyLargerThanTheBufferReportsItsLength) {
    Arm(304);
    const std::array<uint8_t, 9> large{};
    // Nine bytes do not fit into 8, so none are copied. The request still completes, and the
    // reported length tells the caller how much room is needed.
    EXPECT_TRUE(slot_.Offer(Reply(304, 9), large.data(), 9));
    const CReplySlot::Outcome outcome = slot_.Disarm();
    EXPECT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.length, 9u);
    EXPECT_EQ(static_cast<int>(request_.result), NETERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer_[0], 0xEE);
}

TEST_F(ReplySlotTest, ARefusalKeepsItsCodeWhateverItCarries) {
    Arm(304);
    const std::array<uint8_t, 9> large{};
    EXPECT_TRUE(slot_.Offer(Reply(304, 9, 0x80008f0c), large.data(), 9));
    // The too-small code replaces a result of 0 only, so the device's reason for refusing is not
    // hidden.
    EXPECT_EQ(request_.result, 0x80008f0cu);
}

TEST_F(ReplySlotTest, WithoutABufferAnyPayloadIsTooLarge) {
    request_ = DeviceMessageHeader::Request(304, 0);
    // The stated size of 100 does not count when there is no buffer.
    slot_.Arm(&request_, nullptr, 100);
    EXPECT_TRUE(slot_.Offer(Reply(304, 1), payload_.data(), 1));
    EXPECT_EQ(static_cast<int>(request_.result), NETERR_BUFFER_TOO_SMALL);
}

TEST_F(ReplySlotTest, AnAnswerBufferTakesTheWholePayload) {
    request_ = DeviceMessageHeader::Request(717, 0);
    // Here the slot provides the memory, and Disarm hands it over in the outcome. An empty payload
    // gives a null answer although the request was answered.
    slot_.ArmForAnswerBuffer(&request_);
    EXPECT_TRUE(slot_.Offer(Reply(717, 8), payload_.data(), 8));
    CReplySlot::Outcome outcome = slot_.Disarm();
    ASSERT_NE(outcome.answer, nullptr);
    EXPECT_EQ(outcome.length, 8u);
    EXPECT_EQ(outcome.answer[7], 8);

    slot_.ArmForAnswerBuffer(&request_);
    EXPECT_TRUE(slot_.Offer(Reply(717, 0), nullptr, 0));
    outcome = slot_.Disarm();
    EXPECT_EQ(outcome.answer, nullptr);
    EXPECT_EQ(outcome.length, 0u);
}

TEST_F(ReplySlotTest, WakeEndsAWaitWithoutAReply) {
    Arm(304);
    // The wake may come before or during the wait; both must end it.
    std::thread waker([this] { slot_.Wake(); });
    // Wait returns 0 for a wake as well as for a reply, so the caller has to look at answered to
    // tell them apart.
    EXPECT_EQ(slot_.Wait(60000), 0);
    waker.join();
    EXPECT_FALSE(slot_.Disarm().answered);
    EXPECT_EQ(static_cast<int>(request_.result), NETERR_NO_ANSWER);
}

TEST_F(ReplySlotTest, ArmingForgetsAnEarlierWake) {
    // Without this reset a wake meant for an earlier request would end the next wait at once.
    slot_.Wake();
    Arm(304);
    EXPECT_EQ(slot_.Wait(0), VELDRA::V_ERR_TIMEOUT);
}

}  // namespace
}  // namespace netsdk_test
