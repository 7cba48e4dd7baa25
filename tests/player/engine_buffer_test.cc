/*
 * Feeds hand-made byte windows to the two stream buffers, one for the own framed format and one
 * for MPEG-TS, and checks which frames come out, with what numbers and times, and how the bytes of
 * a window are accounted for. The windows are built from fixture frames, so the expected values
 * can be worked out from the input. A test parses first and then reads frames by index, by moving
 * a cursor or by seeking. The last argument of parse says that no more data follows, which decides
 * the fate of an unfinished last frame. A plain byte buffer is tested on its own as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/engine/byte_buffer.h"
#include "player/engine/media_frame.h"
#include "player/engine/mpeg2_ts_buffer.h"
#include "player/engine/zr_av_buffer.h"
#include "tests/player/engine_fixtures.h"

namespace {

using player_test::MakeFrame;
using player_test::OwnFormatBytes;
using player_test::OwnFrame;
using player_test::Payload;

// The pointer borrows from the string, so the string must stay alive and unchanged for as long as
// the bytes are in use.
const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}
int Length(const std::string& s) {
    return static_cast<int>(s.size());
}

// Payload bytes derive from the frame number, so a frame delivered with the bytes of another is
// noticed. With the default size a frame takes 40 + 50 = 90 bytes.
OwnFrame Video(uint32_t number, bool key, uint64_t micros, size_t size = 50) {
    return {number, micros, 1, 1, key ? 1 : 2, 25, Payload(number, size)};
}
// The 1000 added to the number gives audio other payload bytes than a video frame of the same
// number.
OwnFrame Audio(uint32_t number, uint64_t micros) {
    return {number, micros, 2, 102, 0, 8, Payload(number + 1000, 20)};
}

TEST(ZRAVBufferTest, AFrameCountsOnlyWithTheNextMarkerBehindIt) {
    std::string a = OwnFormatBytes(Video(1, true, 0));
    std::string b = OwnFormatBytes(Video(2, false, 40000));
    std::string c = OwnFormatBytes(Video(3, false, 80000));
    ZRAVBuffer buffer;
    // Frames take 90 bytes here, so this window is 220 long. Even the complete 40-byte head of c
    // does not settle b: b and those 40 bytes are left over, 130 in all.
    std::string window = a + b + c.substr(0, 40);
    ASSERT_EQ(buffer.parse(Bytes(window), Length(window), true, false), 0);
    EXPECT_EQ(buffer.frameCount(), 1);
    EXPECT_EQ(buffer.leftoverBytes(), Length(b) + 40);
    // One byte beyond the head of c settles b, and just the 41 bytes of c are left over.
    window = a + b + c.substr(0, 41);
    ASSERT_EQ(buffer.parse(Bytes(window), Length(window), true, false), 0);
    EXPECT_EQ(buffer.frameCount(), 2);
    EXPECT_EQ(buffer.leftoverBytes(), 41);
    MediaFrame* frame = nullptr;
    // A parse leaves the cursor in front of the list, so the first nextFrame delivers frame 1 and
    // does not skip to frame 2.
    ASSERT_EQ(buffer.nextFrame(&frame), 0);
    EXPECT_EQ(frame->getFrameNumber(), 1);
    EXPECT_EQ(frame->getKind(), 1);
    EXPECT_EQ(frame->getRate(), 25);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->getData()), frame->getDataLength()),
              Payload(1, 50));
}

// At the end of the data the last frame needs no marker behind it.
TEST(ZRAVBufferTest, LastFrameOfTheDataIsDelivered) {
    std::string one = OwnFormatBytes(Video(9, true, 0));
    ZRAVBuffer buffer;
    // The result -2 stands for a window without a complete frame. Its 90 bytes are reported as
    // left over, so a caller knows how much to present again; the same bytes succeed below once
    // they are declared the end of the data.
    EXPECT_EQ(buffer.parse(Bytes(one), Length(one), true, false), -2);
    EXPECT_EQ(buffer.leftoverBytes(), Length(one));
    ASSERT_EQ(buffer.parse(Bytes(one), Length(one), true, true), 0);
    EXPECT_EQ(buffer.frameCount(), 1);
    EXPECT_EQ(buffer.leftoverBytes(), 0);
    // A cut frame stays incomplete even at the end.
    EXPECT_EQ(buffer.parse(Bytes(one), Length(one) - 1, true, true), -2);
}

TEST(ZRAVBufferTest, GarbageBrokenHeadsAndShortWindows) {
    std::string a = OwnFormatBytes(Video(1, true, 0));
    std::string b = OwnFormatBytes(Video(2, false, 40000));
    ZRAVBuffer buffer;
    // The window is 3 + 90 + 90 = 183 bytes long. The garbage in front counts as skipped and not
    // as covered, which leaves 180 covered.
    std::string window = "xyz" + a + b;
    ASSERT_EQ(buffer.parse(Bytes(window), Length(window), true, true), 0);
    EXPECT_EQ(buffer.skippedBytes(), 3);
    EXPECT_EQ(buffer.coveredBytes(), Length(window) - 3);
    EXPECT_EQ(buffer.frameCount(), 2);

    OwnFrame negative = Video(5, true, 0);
    std::string bad = OwnFormatBytes(negative);
    // Read as a signed number this length is negative. The parser has to give up frame 5 and
    // search on for the next marker instead of moving by that length.
    bad[22] = '\xFF';  // data length with its top bit set
    window = bad + a + b;
    ASSERT_EQ(buffer.parse(Bytes(window), Length(window), true, true), 0);
    // Two and not four: a new parse replaces the list of the one before.
    EXPECT_EQ(buffer.frameCount(), 2);
    EXPECT_EQ(buffer.firstFrameNumber(), 1);

    // One byte short of a head, so nothing can be decided about it and the bytes are left over. A
    // null window gives the same result, whatever length comes with it.
    std::string tiny = a.substr(0, 39);
    EXPECT_EQ(buffer.parse(Bytes(tiny), Length(tiny), true, true), -2);
    EXPECT_EQ(buffer.leftoverBytes(), 39);
    EXPECT_EQ(buffer.parse(nullptr, 100, true, true), -2);
}

// Six parsed frames for the cursor and seek tests. The window is parsed as the end of the data,
// since frame 15 has no marker behind it.
class FrameListTest : public testing::Test {
protected:
    // Numbers 10..15: audio at 11, key frames at 10 and 13.
    void SetUp() override {
        std::string window;
        window += OwnFormatBytes(Video(10, true, 1000));
        window += OwnFormatBytes(Audio(11, 1500));
        window += OwnFormatBytes(Video(12, false, 2000));
        window += OwnFormatBytes(Video(13, true, 3000));
        window += OwnFormatBytes(Video(14, false, 4000));
        window += OwnFormatBytes(Video(15, false, 5000));
        window_ = window;
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-filled list.
        ASSERT_EQ(buffer_.parse(Bytes(window_), Length(window_), true, true), 0);
    }
    // Null becomes -1, a number no frame of the window has, so a missing frame shows up as a plain
    // mismatch instead of a crash.
    int number(MediaFrame* f) const { return f ? f->getFrameNumber() : -1; }

    // Declared before buffer_ and so destroyed after it: the parsed bytes stay valid for the whole
    // life of the buffer.
    std::string window_;
    ZRAVBuffer buffer_;
    MediaFrame* frame_ = nullptr;
};

TEST_F(FrameListTest, Queries) {
    EXPECT_EQ(buffer_.firstFrameNumber(), 10);
    EXPECT_EQ(buffer_.lastFrameNumber(), 15);
    EXPECT_EQ(buffer_.firstTimestamp(), 1000);
    EXPECT_EQ(buffer_.lastVideoTimestamp(), 5000);
    EXPECT_EQ(buffer_.videoFrameCount(), 5);
    EXPECT_EQ(buffer_.resumeBackBytes(), 0);
    EXPECT_EQ(buffer_.pictureWidth(), 0);
    ZRAVBuffer empty;
    EXPECT_TRUE(empty.isEmpty());
    // An empty list answers -1 and not 0, because 0 is a valid frame number and timestamp. This
    // holds for videoFrameCount too, so a caller must not test it against zero alone.
    for (int64_t value :
         {empty.firstFrameNumber(), empty.lastFrameNumber(), empty.firstTimestamp(),
          empty.lastTimestamp(), empty.lastVideoTimestamp(), empty.firstVideoTimestamp(),
          empty.lastVideoFrameNumber(), empty.firstVideoFrameNumber(), empty.videoFrameCount()}) {
        EXPECT_EQ(value, -1);
    }
    EXPECT_EQ(empty.nextFrame(&frame_), -1);
    EXPECT_EQ(empty.nextVideoFrame(&frame_), -1);
    EXPECT_EQ(empty.prevFrame(&frame_), -1);
    EXPECT_EQ(empty.prevVideoFrame(&frame_), -1);
    EXPECT_EQ(empty.nextKeyFrame(&frame_), -1);
    EXPECT_EQ(empty.prevKeyFrame(&frame_, true), -1);
    EXPECT_EQ(empty.seekVideoFrameByNumber(1, &frame_, 1), -1);
    EXPECT_EQ(empty.seekVideoFrameByTime(1, &frame_, 1), -1);
}

TEST_F(FrameListTest, CursorMoves) {
    ASSERT_EQ(buffer_.nextFrame(&frame_), 0);
    EXPECT_EQ(number(frame_), 10);
    ASSERT_EQ(buffer_.nextVideoFrame(&frame_), 0);  // skips the audio frame
    EXPECT_EQ(number(frame_), 12);
    // Undo returns to the place before the last move, here from index 2 to index 0, and not one
    // step back to the audio frame between them.
    ASSERT_TRUE(buffer_.undoMove());
    EXPECT_EQ(number(buffer_.current()), 10);
    ASSERT_EQ(buffer_.nextKeyFrame(&frame_), 0);
    EXPECT_EQ(number(frame_), 13);
    ASSERT_EQ(buffer_.prevKeyFrame(&frame_, false), 0);
    EXPECT_EQ(number(frame_), 10);
    ASSERT_EQ(buffer_.prevKeyFrame(&frame_, true), 0);  // includes the current one
    EXPECT_EQ(number(frame_), 10);
    EXPECT_EQ(buffer_.prevFrame(&frame_), -1);  // on frame 0
    EXPECT_EQ(buffer_.cursor(), 0);
    // The end lies behind the last frame, so the next step back yields frame 15 itself and not 14.
    buffer_.seekToEnd();
    ASSERT_EQ(buffer_.prevVideoFrame(&frame_), 0);
    EXPECT_EQ(number(frame_), 15);
    EXPECT_EQ(buffer_.nextFrame(&frame_), -1);  // on the last frame: stays
    EXPECT_EQ(number(buffer_.current()), 15);
    EXPECT_EQ(buffer_.nextKeyFrame(&frame_), -1);
    // Rewinding also forgets the last move, which leaves nothing to undo.
    buffer_.rewind();
    EXPECT_FALSE(buffer_.undoMove());
}

TEST_F(FrameListTest, SeeksByNumberAndTime) {
    struct Case {
        int64_t target;
        int direction;
        bool key;
        int result;
        int found;
    };
    // Direction 1 looks for a frame at or after the target, 0 for one at or before it. Target 11
    // is audio, so it resolves to 12 or 10. Targets 9 and 16 lie outside 10..15 and give -1, while
    // 15 with direction 1 is inside but has no key frame from there on and gives -2.
    const Case cases[] = {
        {16, 1, false, -1, -1}, {9, 0, false, -1, -1}, {11, 1, false, 0, 12}, {11, 0, false, 0, 10},
        {13, 0, false, 0, 13},  {15, 1, true, -2, -1}, {14, 0, true, 0, 13},  {12, 1, true, 0, 13},
    };
    for (const Case& c : cases) {
        // Cleared so that a frame left from the previous case cannot pass for the result of this
        // one.
        frame_ = nullptr;
        int result = c.key ? buffer_.seekKeyFrameByNumber(c.target, &frame_, c.direction)
                           : buffer_.seekVideoFrameByNumber(c.target, &frame_, c.direction);
        EXPECT_EQ(result, c.result) << c.target << "/" << c.direction;
        if (c.result == 0) {
            EXPECT_EQ(number(frame_), c.found) << c.target << "/" << c.direction;
            // A successful seek also moves the cursor, so that reading goes on from the found
            // frame.
            EXPECT_EQ(number(buffer_.current()), c.found);
        }
    }
    // 2500 falls between frame 12 at 2000 and frame 13 at 3000, so the direction decides. Time 999
    // has nothing at or before it, as the first frame is at 1000.
    ASSERT_EQ(buffer_.seekVideoFrameByTime(2500, &frame_, 1), 0);
    EXPECT_EQ(number(frame_), 13);
    ASSERT_EQ(buffer_.seekVideoFrameByTime(2500, &frame_, 0), 0);
    EXPECT_EQ(number(frame_), 12);
    EXPECT_EQ(buffer_.seekVideoFrameByTime(999, &frame_, 0), -1);
}

// Frame numbers that wrap past 2^32 - 1 are ordered from the first one on.
TEST(FrameListWrapTest, NumbersOrderedAcrossTheWrap) {
    // Counted from the first number the frames lie at distances 0, 1, 2 and 3. Target 0 is thus
    // the third frame and not one before the first, while target 5 lies at distance 7, past the
    // end.
    std::string window = OwnFormatBytes(Video(0xFFFFFFFE, true, 0)) +
                         OwnFormatBytes(Video(0xFFFFFFFF, false, 1)) +
                         OwnFormatBytes(Video(0, false, 2)) + OwnFormatBytes(Video(1, false, 3));
    ZRAVBuffer buffer;
    ASSERT_EQ(buffer.parse(Bytes(window), Length(window), true, true), 0);
    MediaFrame* frame = nullptr;
    ASSERT_EQ(buffer.seekVideoFrameByNumber(0, &frame, 0), 0);
    EXPECT_EQ(frame->getFrameNumber(), 0);
    ASSERT_EQ(buffer.seekKeyFrameByNumber(1, &frame, 0), 0);
    // The getter returns a signed int, in which this number would read as -2, hence the cast.
    EXPECT_EQ(static_cast<uint32_t>(frame->getFrameNumber()), 0xFFFFFFFEu);
    EXPECT_EQ(buffer.seekVideoFrameByNumber(5, &frame, 0), -1);
}

TEST(ByteBufferTest, AllocationLengthAndAssign) {
    ByteBuffer buffer;
    EXPECT_FALSE(buffer.allocate(0));
    // Assigning does not allocate: without an earlier successful allocate there is no room for
    // even three bytes.
    EXPECT_FALSE(buffer.assign(reinterpret_cast<const uint8_t*>("abc"), 3));
    ASSERT_TRUE(buffer.allocate(4));
    // A length above the allocated size is cut down to it, so 10 becomes 4.
    buffer.setLength(10);
    EXPECT_EQ(buffer.length(), 4);
    // Data that does not fit is refused as a whole, and the old length stays.
    EXPECT_FALSE(buffer.assign(reinterpret_cast<const uint8_t*>("abcde"), 5));
    EXPECT_EQ(buffer.length(), 4);
    ASSERT_TRUE(buffer.assign(reinterpret_cast<const uint8_t*>("ab"), 2));
    EXPECT_EQ(buffer.length(), 2);
    uint8_t* data = buffer.data();
    ASSERT_TRUE(buffer.allocate(4));  // same size: kept and zero-filled
    EXPECT_EQ(buffer.data(), data);
    EXPECT_EQ(buffer.data()[0], 0);
    EXPECT_EQ(buffer.length(), 0);
}

// A TS window made by the recorder's converter.
std::string TsOf(const std::vector<std::unique_ptr<MediaFrame>>& frames) {
    // One converter takes the whole sequence, because it carries state from frame to frame: a
    // stream first seen now is announced with a later key frame.
    FrameToTSConverter converter;
    std::string out;
    for (const auto& frame : frames) {
        MediaFrame* packets = nullptr;
        // EXPECT and not ASSERT, as a fatal assertion returns without a value and cannot be used
        // in a function that returns a string.
        EXPECT_EQ(converter.convert(*frame, &packets), 0);
        out.append(reinterpret_cast<const char*>(packets->getData()), packets->getDataLength());
    }
    return out;
}

// Collects frames, turns them into one TS window and parses it. The window and payloads are
// members, so they outlive the calls that made them.
class TSBufferTest : public testing::Test {
protected:
    // The frame borrows its payload by pointer. Each string therefore has its own allocation,
    // which stays in place when the vector grows. Audio frames are given the picture size too,
    // which lets a test see that it does not come through.
    void add(int media, bool key, int number, int64_t micros, size_t size = 100) {
        payloads_.push_back(std::make_unique<std::string>(Payload(number, size)));
        auto frame = MakeFrame(*payloads_.back(), media, media == 1 ? 1 : 102, key, number, micros);
        frame->setWidth(352).setHeight(288);
        frames_.push_back(std::move(frame));
    }
    // Whole parse of everything added, at the end of the data.
    std::vector<MediaFrame*> parseAll(bool whole = true) {
        ts_ = TsOf(frames_);
        std::vector<MediaFrame*> out;
        if (whole) {
            EXPECT_EQ(buffer_.parse(Bytes(ts_), Length(ts_), true, true), 0);
            for (int i = 0; i < buffer_.frameCount(); ++i) {
                out.push_back(buffer_.frameAt(i));
            }
        } else {
            EXPECT_EQ(buffer_.parse(Bytes(ts_), Length(ts_), false, true), 0);
            MediaFrame* frame = nullptr;
            // The collected pointers are read after the loop, so this relies on earlier frames
            // staying valid while later ones are fetched.
            while (buffer_.nextFrame(&frame) == 0) {
                out.push_back(frame);
            }
        }
        return out;
    }

    std::vector<std::unique_ptr<std::string>> payloads_;
    std::vector<std::unique_ptr<MediaFrame>> frames_;
    std::string ts_;
    Mpeg2TSBuffer buffer_;
};

TEST_F(TSBufferTest, ShortWindowIsRefused) {
    // 375 is one byte less than two 188-byte packets. Every byte is the TS sync byte, so the
    // length alone must cause the refusal. The window counts as covered with nothing left over,
    // unlike a short window of the own format.
    std::string window(375, '\x47');
    EXPECT_EQ(buffer_.parse(Bytes(window), 375, true, false), -1);
    EXPECT_EQ(buffer_.coveredBytes(), 375);
    EXPECT_EQ(buffer_.leftoverBytes(), 0);
    EXPECT_EQ(buffer_.resumeBackBytes(), 0);
}

TEST_F(TSBufferTest, FramesTakeTheirNumbersAndTimesFromTheKeyFrames) {
    add(1, false, 1, 0);  // before the first key frame: dropped
    add(1, true, 100, 1000000);
    // Frames that are not key frames are given number 0 here; the expected 101 to 103 come from
    // counting on from key frame 100.
    add(1, false, 0, 1040000);
    add(1, false, 0, 1080000);
    add(1, false, 0, 1120000);
    // A new stream is announced by the PMT sent with the next key frame:
    // audio before that is not yet listed.
    add(2, false, 0, 1130000);
    add(1, true, 104, 1160000);
    add(2, false, 0, 1170000);
    add(1, false, 0, 1200000, 3'000'000);  // larger than the old unit buffer
    std::vector<MediaFrame*> got = parseAll();
    ASSERT_EQ(got.size(), 7u);  // the last one only through the end of the data
    // The sixth entry is the audio frame. It has number 0, and its time is that of the key frame
    // before it, 1160000, not the 1170000 it was made with.
    const int numbers[] = {100, 101, 102, 103, 104, 0, 105};
    const int64_t times[] = {1000000, 1040000, 1080000, 1120000, 1160000, 1160000, 1200000};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i]->getFrameNumber(), numbers[i]) << i;
        EXPECT_EQ(got[i]->getTimestamp(), times[i]) << i;
    }
    EXPECT_EQ(got[6]->getDataLength(), 3'000'000u);
    EXPECT_EQ(got[2]->getWidth(), 352);
    EXPECT_EQ(got[5]->getWidth(), 0);  // audio keeps no picture size
    EXPECT_EQ(buffer_.pictureWidth(), 352);
    EXPECT_EQ(buffer_.pictureHeight(), 288);
}

TEST_F(TSBufferTest, OddDistancesDependOnTheParse) {
    add(1, true, 1, 1000000);
    add(1, false, 0, 1000000);  // distance 0
    add(1, false, 0, 5000000);  // more than 3 s
    add(1, false, 0, 4000000);  // backwards
    // Handed out one by one, each odd distance is replaced by 40000 microseconds, one frame at 25
    // per second: 1000000, 1040000, 1080000, 1120000.
    std::vector<MediaFrame*> lazy = parseAll(false);
    ASSERT_EQ(lazy.size(), 4u);
    EXPECT_EQ(lazy[1]->getTimestamp(), 1040000);
    EXPECT_EQ(lazy[2]->getTimestamp(), 1080000);
    EXPECT_EQ(lazy[3]->getTimestamp(), 1120000);

    // The same bytes parsed as a whole keep their own times: a repeated time and a jump of 4 s
    // both stand. Only the step back to 4000000 is changed, to one above the time before it.
    Mpeg2TSBuffer whole;
    ASSERT_EQ(whole.parse(Bytes(ts_), Length(ts_), true, true), 0);
    ASSERT_EQ(whole.frameCount(), 4);
    EXPECT_EQ(whole.frameAt(1)->getTimestamp(), 1000000);
    EXPECT_EQ(whole.frameAt(2)->getTimestamp(), 5000000);
    EXPECT_EQ(whole.frameAt(3)->getTimestamp(), 5000001);  // lifted above the last
}

TEST_F(TSBufferTest, PictureSizeIsZeroUntilAKeyFrameAndStartTimeFilters) {
    add(1, false, 1, 1000000);
    std::vector<MediaFrame*> none;
    ts_ = TsOf(frames_);
    // Without a key frame nothing is listed, and the size stays 0 although the frame was made with
    // 352 by 288.
    EXPECT_EQ(buffer_.parse(Bytes(ts_), Length(ts_), true, true), -1);
    EXPECT_EQ(buffer_.pictureWidth(), 0);

    frames_.clear();
    add(1, true, 1, 1000000);
    add(1, false, 0, 1040000);
    add(1, true, 3, 1080000);
    Mpeg2TSBuffer filtered;
    // Has to be set before parse, which applies it. A frame exactly at the start time already ends
    // the filter.
    filtered.setStartTime(1040000);
    ts_ = TsOf(frames_);
    ASSERT_EQ(filtered.parse(Bytes(ts_), Length(ts_), true, true), 0);
    // The first frame lies before the time; the filter ends at the second,
    // which still waits for a key frame with private info.
    ASSERT_EQ(filtered.frameCount(), 1);
    EXPECT_EQ(filtered.frameAt(0)->getFrameNumber(), 3);
}

}  // namespace
