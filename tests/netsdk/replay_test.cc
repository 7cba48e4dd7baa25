// Replay against the simulator's recording catalogue: record searches and
// their events, playback and its control, frames read one by one, and a
// download (a played range) byte for byte against the fixture index.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "netsdk/exports/stream_start_stop.h"
#include "netsdk/olvnetsdk.h"
#include "netsdk/stream/replay_obj.h"
#include "netsdk/wire/search_answers.h"
#include "tests/netsdk/stream_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

// The SDK calls hand the device's codes back as int, so the casts turn codes with the top bit set
// into the negative values that results are compared with. In these tests kNoRecord answers a
// search without hits, a pause with nothing playing and a read past the last frame.
constexpr int kNoRecord = static_cast<int>(0x80008f13);
constexpr int kRefusal = static_cast<int>(0x80008f0c);
// Must stay below the 1500 ms gap used in the search cases, so that the second answer there comes
// after the wait has run out.
constexpr int kShortWaitMs = 600;

// Packs a time the way the SDK takes it: the year counts from 1900 and must fit 8 bits, so 2026
// becomes 126. The clock holds the hour in its low byte, the minute from bit 8 and the second from
// bit 16, so 12:00:08 becomes 0x8000C.
NetRecordTime RecordTime(int year, int month, int day, int hour, int minute, int second) {
    NetRecordTime time{};
    time.year = static_cast<uint8_t>(year - 1900);
    time.month = static_cast<uint8_t>(month);
    time.day = static_cast<uint8_t>(day);
    time.clock = static_cast<uint32_t>(hour | minute << 8 | second << 16);
    return time;
}

// The window spans the whole day on which the catalogue items begin, so searches and plays here
// select by channel, stream and type, not by time.
const NetRecordTime kDayBegin = RecordTime(2026, 1, 5, 0, 0, 0);
const NetRecordTime kDayEnd = RecordTime(2026, 1, 5, 23, 59, 59);

// Six one-second files of channel 0, stream 0, five minutes apart, item values 10, 11, ...
Json FileItems(const char* kind = "file") {
    Json items = Json::Array();
    for (int i = 0; i < 6; ++i) {
        // The minute runs 10, 15 and so on to 35, two digits throughout, so the begin string needs
        // no zero padding. The types alternate between 1 and 2, which leaves three items of each
        // for a type filter.
        items.Append(
            Json::Object({{"channel", 0},
                          {"stream", 0},
                          {"type", i % 2 == 0 ? 1 : 2},
                          {"begin", "2026-01-05 10:" + std::to_string(10 + i * 5) + ":00"},
                          {"value", 10 + i},
                          {"kind", kind},
                          {"source", Json::Object({{"pattern", Json::Object({{"count", 50}})}})}}));
    }
    return items;
}

class ReplayTest : public StreamSimTest {
protected:
    void SetUp() override {
        StreamSimTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the replay would be opened on a session that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        replay_ = Open(&sink_);
        ASSERT_NE(replay_, nullptr);
    }

    // The sink travels as the user pointer, reaches the data callback and comes back in the user
    // field of the replay's events, so it must outlive the replay. ASSERT needs a void function,
    // hence the EXPECT here: a failed open is reported and the caller has to check the returned
    // handle itself.
    OLVNET_HANDLE Open(BlockSink* sink) {
        NetOpenInfo info{};
        info.version = 1;
        info.callback = reinterpret_cast<void*>(&BlockSink::Replay);
        info.user = sink;
        OLVNET_HANDLE replay = nullptr;
        EXPECT_EQ(OLVNET_OpenReplay(session_, &info, &replay), 0);
        return replay;
    }

    void SetCatalogue(const Json& items) {
        Expect(sim().Call("set_catalogue", Json::Object({{"items", items}})));
    }
    // The scope limits the knob to the replay role, which leaves the simulator's behaviour on the
    // session's own connection as it is.
    void SetReplayKnob(const char* name, const Json& value) {
        Expect(sim().Call("set_knobs", Json::Object({{"scope", Json::Object({{"role", "replay"}})},
                                                     {"knobs", Json::Object({{name, value}})}})));
    }
    // Asks the simulator afresh at each call and returns the first stream only, so callers rely on
    // the playback under test being the first one listed.
    Json Streams() { return Expect(sim().Call("streams"))[0]; }
    // True once the device's playback position is at least position.
    bool PositionReaches(int64_t position, int timeout_ms = 10000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // The position is tested before the deadline, so a position already reached gives true
        // whatever the timeout. A false costs the whole timeout, which is why the check that
        // expects one passes a short 300 ms.
        while (Streams()["position"].AsInt() < position) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::vector<NetRecordFileEvent> FileEvents() {
        std::vector<NetRecordFileEvent> found;
        for (const RaisedEvent& event : events().EventsOf(NETEVENT_RECORD_FILE)) {
            found.push_back(event.As<NetRecordFileEvent>());
        }
        return found;
    }

    // The blocks of kind 1 (replayed frames) the callback received.
    std::vector<std::vector<uint8_t>> Frames() {
        std::vector<std::vector<uint8_t>> frames;
        for (const Delivered& block : sink_.Blocks()) {
            // Other blocks arrive through the same callback, such as those of kinds 0 and 2 in the
            // download test. Leaving them out lets an index into the result be compared with a
            // frame number.
            if (block.first == 1) {
                frames.push_back(block.data);
            }
        }
        return frames;
    }

    // The replay keeps this address from Open on. As a member of the fixture the sink is still
    // alive while TearDown runs.
    BlockSink sink_;
    OLVNET_HANDLE replay_ = nullptr;
};

TEST_F(ReplayTest, FileSearchRaisesOneEventPerItemUpToTheLast) {
    SetCatalogue(FileItems());
    // Stream and source are cut to 8 bits, the type to 16 (a channel beyond 8 bits is
    // refused: channel_byte_test.cc).
    EXPECT_EQ(OLVNET_SearchRecordFile(replay_, 0, 0x200, &kDayBegin, &kDayEnd, 0x10000, 0x1FF), 0);
    // The cuts show in the decoded request: source 0x1FF arrives as 0xFF and type 0x10000 as 0. A
    // type of 0 filters nothing, so all six items are expected below although a type was passed.
    const auto query = ExpectFromClient(600);
    ASSERT_EQ(query.size(), 1u);
    EXPECT_EQ(query[0]["decoded"]["source"].AsInt(), 0xFF);
    EXPECT_EQ(query[0]["decoded"]["type"].AsInt(), 0);
    EXPECT_EQ(query[0]["decoded"]["begin"].AsString(), "2026-01-05 00:00:00");
    ExpectNoViolations();
    // Record events are raised on the searching thread before the search returns, so they can be
    // read here without waiting.
    const auto found = FileEvents();
    ASSERT_EQ(found.size(), 6u);
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].handle, replay_);
        EXPECT_EQ(found[i].user, &sink_);
        EXPECT_STREQ(found[i].device_id, "SIMDEV-00000000");
        EXPECT_EQ(found[i].port, sim_port());
        EXPECT_EQ(found[i].value, 10 + i);
        EXPECT_EQ(found[i].record_type, i % 2 == 0 ? 1u : 2u);
        // Item i begins at minute 10 + 5 * i: for i = 3 that is 10:25, or 10 | 25 << 8. The end
        // below adds 1 << 16, one second later.
        EXPECT_EQ(found[i].begin.clock, 10u | (10u + 5 * i) << 8);
        EXPECT_EQ(found[i].begin.year, 126);
        EXPECT_EQ(found[i].end.clock, 10u | (10u + 5 * i) << 8 | 1u << 16);
        // Only the event of the sixth item carries the last flag; a caller can take it as the end
        // of the list.
        EXPECT_EQ(found[i].last, i + 1 == found.size() ? 1u : 0u);
    }
    // Only the type mask's items, as the device filters them.
    events().Clear();
    // A type mask of 2 matches the items with odd i, which are three of the six.
    EXPECT_EQ(OLVNET_SearchRecordFile(replay_, 0, 0, &kDayBegin, &kDayEnd, 2, 0), 0);
    EXPECT_EQ(FileEvents().size(), 3u);
}

TEST_F(ReplayTest, SegmentSearchRaisesSegmentEvents) {
    SetCatalogue(FileItems("segment"));
    EXPECT_EQ(OLVNET_SearchRecordAlarmTimeSegment(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), 0);
    const auto raised = events().EventsOf(NETEVENT_RECORD_SEGMENT);
    ASSERT_EQ(raised.size(), 6u);
    const auto last = raised.back().As<NetRecordSegmentEvent>();
    EXPECT_EQ(last.handle, replay_);
    EXPECT_EQ(last.last, 1u);
    // The sixth item, i = 5, begins at 10:35, since 10 + 5 * 5 = 35.
    EXPECT_EQ(last.begin.clock, 10u | 35u << 8);
    EXPECT_TRUE(events().EventsOf(NETEVENT_RECORD_FILE).empty());
    // No files: the device's result, no events.
    EXPECT_EQ(OLVNET_SearchRecordFile(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), kNoRecord);
    EXPECT_TRUE(events().EventsOf(NETEVENT_RECORD_FILE).empty());
}

TEST_F(ReplayTest, SearchAnswersShapedByTheDevice) {
    struct Case {
        const char* name;
        Json shape;
        int result;
        size_t raised;
        int answers;  // what the device sends in all
    };
    // Unless a shape says otherwise, the six items come as one answer of four and one of two. That
    // gives the 4 raised events where the second answer is refused or late, and the 3 answers
    // where an empty one goes first. Items taken before a failure have already been raised, so a
    // failed search can still have delivered events. Without a last flag all six arrive, but the
    // search goes on waiting and times out.
    const Case cases[] = {
        {"last flag on an inner item, an answer behind it", Json::Object({{"last", 1}}), 0, 2, 2},
        {"no last flag", Json::Object({{"last", "none"}}), NETERR_TIMEOUT, 6, 2},
        {"second answer refused",
         Json::Object({{"fail", Json::Object({{"answer", 1}, {"result", kRefusal}})}}), kRefusal, 4,
         2},
        {"two bytes behind every item", Json::Object({{"per_answer", 1}, {"trailing", 2}}), 0, 6,
         6},
        {"an empty answer first", Json::Object({{"empty_first", true}}), 0, 6, 3},
        {"answers further apart than the reply wait", Json::Object({{"delay_ms", 1500}}),
         NETERR_TIMEOUT, 4, 2},
        {"plain answers again", Json::Object(), 0, 6, 2},
    };
    SetCatalogue(FileItems());
    SetReplyWait(kShortWaitMs);
    int searches = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run one after another on the same replay connection, so each also depends on
        // the one before having left the connection in step; the closing case with an empty shape
        // checks that plain answers still work.
        SetReplayKnob("replay_search", c.shape);
        events().Clear();
        EXPECT_EQ(OLVNET_SearchRecordFile(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), c.result);
        EXPECT_EQ(FileEvents().size(), c.raised);
        // Late answers belong to no search: once the device has sent them all,
        // a reply behind them shows the library has taken and dropped them.
        const int64_t asked = ExpectFromClient(600, ++searches).back()["seq"].AsInt();
        // Counting only answers sent after this search's own request keeps those of earlier cases
        // out of the total.
        ASSERT_TRUE(sim()
                        .WaitFor(Json::Object({{"dir", "out"}, {"command", 600}, {"since", asked}}),
                                 c.answers)
                        .ok);
        // With nothing playing the device answers a pause with kNoRecord. Getting that code, and
        // not a timeout or a leftover search answer, shows that requests and replies still match
        // up.
        EXPECT_EQ(OLVNET_PauseFile(replay_, 1), kNoRecord);
    }
}

TEST_F(ReplayTest, RequestsNeedTheirTimes) {
    EXPECT_EQ(OLVNET_SearchRecordFile(replay_, 0, 0, &kDayBegin, nullptr, 0, 0),
              NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_PlayFile(replay_, 0, 0, nullptr, &kDayEnd, 0, 0), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_SeekFile(replay_, nullptr, 0), NETERR_INVALID_ARG);
    const uint8_t* frame = nullptr;
    int32_t length = 0;
    uint16_t type = 0;
    uint32_t ms = 0;
    // Even the frame number's output pointer, the last argument, is required.
    EXPECT_EQ(OLVNET_ReadAVData(replay_, &frame, &length, &type, &ms, nullptr), NETERR_INVALID_ARG);
    // A live handle of the wrong kind is refused like an invalid one: session_ is a session, not a
    // replay.
    EXPECT_EQ(OLVNET_PauseFile(session_, 1), NETERR_INVALID_ARG);
    // The refused search was stopped in the library: the device never logged a 600 on the replay
    // connection.
    EXPECT_TRUE(
        sim().Log(Json::Object({{"dir", "in"}, {"role", "replay"}, {"command", 600}})).empty());
}

TEST_F(ReplayTest, DownloadDeliversTheRecordingsFrames) {
    SetCatalogue(Json::Array({Json::Object({{"channel", 1},
                                            {"stream", 0},
                                            {"begin", "2026-01-05 12:00:00"},
                                            {"source", "h264_cif"}})}));
    SetReplayKnob("replay_play", Json::Object({{"rate", 0}, {"extras", true}}));
    ASSERT_EQ(OLVNET_PlayFile(replay_, 1, 0, &kDayBegin, &kDayEnd, 0, 0), 0);
    // The notice marks the end of the playback. Reading the sink before it would compare an
    // incomplete set of frames with the index.
    ASSERT_TRUE(events().WaitFor(NETEVENT_REPLAY_NOTICE, 1));
    const auto index = LoadFixtureIndex("h264_cif");
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), index.size());
    for (size_t i = 0; i < index.size(); ++i) {
        // Each block is a 28-byte frame header followed by the frame itself. The index describes
        // the frame alone, so the size check adds 28 and the hash skips as many bytes.
        ASSERT_EQ(frames[i].size(), 28 + index[i].size) << i;
        EXPECT_EQ(HeaderOf(frames[i]).frame_number, i);
        EXPECT_EQ(Md5Hex(frames[i].data() + 28, index[i].size), index[i].md5) << i;
    }
    const auto blocks = sink_.Blocks();
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].first, 0u);  // 201: kind 0, value 100
    EXPECT_EQ(blocks[0].second, 100u);
    EXPECT_EQ(blocks[1].first, 2u);  // 205: kind 2, the header's value
    EXPECT_EQ(blocks[1].second, 7u);
    EXPECT_EQ(blocks.back().second, 100u);  // the last frame: 100 percent played
    const auto notice = events().EventsOf(NETEVENT_REPLAY_NOTICE)[0].As<NetObjectEvent>();
    EXPECT_EQ(notice.handle, replay_);
    EXPECT_EQ(notice.user, &sink_);
}

TEST_F(ReplayTest, PauseSpeedSeekAndStepSteerThePlayback) {
    SetCatalogue(Json::Array({Json::Object(
        {{"channel", 0},
         {"stream", 0},
         {"begin", "2026-01-05 12:00:00"},
         {"source", Json::Object({{"pattern", Json::Object({{"count", 250}, {"rate", 25}})}})}})}));
    // The recording holds 250 frames at 25 per second, that is 10 seconds, so the seek to 12:00:08
    // further down stays inside it.
    SetReplayKnob("replay_play", Json::Object({{"rate", 50}}));
    ASSERT_EQ(OLVNET_PlayFile(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), 0);
    ASSERT_TRUE(sink_.WaitFor(3));

    ASSERT_EQ(OLVNET_PauseFile(replay_, 1), 0);
    EXPECT_TRUE(Streams()["paused"].AsBool());
    ASSERT_EQ(OLVNET_PauseFile(replay_, 0), 0);
    EXPECT_FALSE(Streams()["paused"].AsBool());

    // The argument is not the factor itself: 2 makes the device play at 4.0 and 0 brings it back
    // to 1.0.
    ASSERT_EQ(OLVNET_SpeedFile(replay_, 2), 0);
    EXPECT_EQ(Streams()["speed"].AsDouble(), 4.0);
    ASSERT_EQ(OLVNET_SpeedFile(replay_, 0), 0);
    EXPECT_EQ(Streams()["speed"].AsDouble(), 1.0);

    // Far ahead of where the playback is: the blocks jump to the time.
    const NetRecordTime seek_to = RecordTime(2026, 1, 5, 12, 0, 8);
    ASSERT_EQ(OLVNET_SeekFile(replay_, &seek_to, 0), 0);
    const auto seek = ExpectFromClient(605);
    ASSERT_EQ(seek.size(), 1u);
    // Eight seconds into a recording of 25 frames per second is frame 8 * 25 = 200.
    EXPECT_EQ(seek[0]["decoded"]["position"].AsInt(), 200);
    // WaitFor takes a total, so the three new blocks are added to the current count. Some of them
    // may still be frames sent before the seek, which is why the jump is searched for below
    // instead of being expected at a fixed index.
    ASSERT_TRUE(sink_.WaitFor(sink_.Count() + 3));
    const auto frames = Frames();
    size_t jump = 0;
    while (jump < frames.size() && HeaderOf(frames[jump]).frame_number < 200) {
        ++jump;
    }
    ASSERT_LT(jump, frames.size());
    // There must be a frame before the jump, as the check on jump - 1 below would otherwise read
    // outside the vector.
    ASSERT_GT(jump, 0u);
    EXPECT_EQ(HeaderOf(frames[jump]).frame_number, 200u);
    // Reaching frame 200 alone could also come from playing on. A previous frame below 150 proves
    // that at least 50 frames were skipped.
    EXPECT_LT(HeaderOf(frames[jump - 1]).frame_number, 150u);

    // Stepping: one block per request, counted by the device's position, which
    // moves only when a block is taken. Paused first, so that it stands still
    // when the steps begin.
    ASSERT_EQ(OLVNET_PauseFile(replay_, 1), 0);
    const int64_t before = Streams()["position"].AsInt();
    ASSERT_EQ(OLVNET_StepFile(replay_, 5, 0), 0);
    const auto step = ExpectFromClient(606);
    ASSERT_EQ(step.size(), 1u);
    // The step of 5 goes out with a head that starts with 01, so the 5 does not appear in its
    // first byte.
    EXPECT_EQ(step[0]["head"].AsString(), "0100000000000000");
    EXPECT_TRUE(Streams()["stepping"].AsBool());
    EXPECT_TRUE(PositionReaches(before + 1));
    ASSERT_EQ(OLVNET_StepFile(replay_, 1, 0), 0);
    EXPECT_TRUE(PositionReaches(before + 2));
    // The two steps, asked for with 5 and with 1, have moved the position by one each. Had the
    // first been taken as five blocks, the position would pass before + 3 and this check would
    // fail.
    EXPECT_FALSE(PositionReaches(before + 3, 300));

    ASSERT_EQ(OLVNET_StopFile(replay_), 0);
    // Waits until the device has logged the stop, so that the pause below is answered by a device
    // that has already ended the playback.
    ASSERT_TRUE(sim().WaitFor(Json::Object({{"dir", "in"}, {"command", 603}})).ok);
    EXPECT_EQ(OLVNET_PauseFile(replay_, 1), kNoRecord);  // nothing plays any more
    ExpectNoViolations();
}

TEST_F(ReplayTest, PlayRepliesAsTheDeviceGivesThem) {
    SetCatalogue(FileItems());
    SetReplayKnob("replay_play", Json::Object({{"refuse_ex", kRefusal}}));
    // The knob refuses the Ex form only: the same range is refused here and accepted by the plain
    // play on the next line.
    EXPECT_EQ(OLVNET_PlayFileEx(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), kRefusal);
    EXPECT_EQ(OLVNET_PlayFile(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), 0);
    // Replies that come as 608 complete the request as well.
    SetReplayKnob("replay_play", Json::Object({{"completion", 608}, {"rate", 1}}));
    EXPECT_EQ(OLVNET_PlayFile(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), 0);
    // A pause gets 0 only while something plays, so this shows that the play completed by a 608
    // really started.
    EXPECT_EQ(OLVNET_PauseFile(replay_, 1), 0);
    // The catalogue has items on channel 0 only, so a play on channel 3 finds nothing.
    EXPECT_EQ(OLVNET_PlayFile(replay_, 3, 0, &kDayBegin, &kDayEnd, 0, 0), kNoRecord);
}

TEST_F(ReplayTest, FramesAreReadOneByOne) {
    SetCatalogue(Json::Array({Json::Object({{"channel", 0},
                                            {"stream", 0},
                                            {"begin", "2026-01-05 12:00:00"},
                                            {"source", "h264_720p"}})}));
    // After the Ex form the frames are fetched with ReadAVData, one request for each, instead of
    // being pushed to the data callback.
    ASSERT_EQ(OLVNET_PlayFileEx(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), 0);
    const auto index = LoadFixtureIndex("h264_720p");
    const uint8_t* frame = nullptr;
    int32_t length = 0;
    uint16_t type = 0;
    uint32_t ms = 0;
    uint32_t number = 0;
    for (size_t i = 0; i < index.size(); ++i) {
        ASSERT_EQ(OLVNET_ReadAVData(replay_, &frame, &length, &type, &ms, &number), 0) << i;
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(length, static_cast<int32_t>(28 + index[i].size)) << i;
        EXPECT_EQ(number, i);
        // Type 1 marks a key frame; the comparison checks both directions, so other frames must
        // carry another type.
        EXPECT_EQ(type == 1, index[i].key) << i;
        // The time handed out separately must equal the one in the 28-byte header at the start of
        // the same frame.
        EXPECT_EQ(ms, HeaderOf(std::vector<uint8_t>(frame, frame + 28)).timestamp_ms);
        EXPECT_EQ(Md5Hex(frame + 28, index[i].size), index[i].md5) << i;
    }
    // At the end the device's result; the outputs keep what they held.
    const uint8_t* kept = frame;
    EXPECT_EQ(OLVNET_ReadAVData(replay_, &frame, &length, &type, &ms, &number), kNoRecord);
    // Only the pointer values are compared, the bytes behind them are not read again.
    EXPECT_EQ(frame, kept);
    EXPECT_EQ(number, index.size() - 1);
    EXPECT_TRUE(Frames().empty());  // read frames never reach the data callback
}

TEST_F(ReplayTest, AnEmptyFrameAnswerHandsOutNoFrame) {
    SetCatalogue(FileItems());
    ASSERT_EQ(OLVNET_PlayFileEx(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), 0);
    const uint8_t* frame = nullptr;
    int32_t length = 0;
    uint16_t type = 0;
    uint32_t ms = 0;
    uint32_t number = 0;
    ASSERT_EQ(OLVNET_ReadAVData(replay_, &frame, &length, &type, &ms, &number), 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(number, 0u);
    // Set after the first read and limited to one use, so just the second read gets the empty
    // payload and the third is served normally again.
    SetHandler(Json::Object({{"command", 611}, {"role", "replay"}, {"payload", ""}, {"times", 1}}));
    ASSERT_EQ(OLVNET_ReadAVData(replay_, &frame, &length, &type, &ms, &number), 0);
    // The result is 0 but there is no frame, so a caller has to test the pointer as well as the
    // result. This differs from the end of a recording, where the call fails and the outputs keep
    // their old values.
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(number, 0u);
    ASSERT_EQ(OLVNET_ReadAVData(replay_, &frame, &length, &type, &ms, &number), 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(number, 2u);  // the empty answer took the device's frame 1
}

TEST_F(ReplayTest, LostConnectionEndsAWaitingSearch) {
    SetCatalogue(FileItems());
    // The first answer brings four items and the second follows 5 seconds later. Once four events
    // are in, the search is waiting in that gap, and the connection is cut there.
    SetReplayKnob("replay_search", Json::Object({{"delay_ms", 5000}}));
    auto search = std::async(std::launch::async, [&] {
        return OLVNET_SearchRecordFile(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0);
    });
    ASSERT_TRUE(events().WaitFor(NETEVENT_RECORD_FILE, 4));
    Expect(sim().Call("kill", Json::Object({{"role", "replay"}, {"how", "reset"}})));
    // The loss ends the wait with its own code, so callers can tell it from a device that is
    // merely slow and gives a timeout.
    EXPECT_EQ(search.get(), NETERR_NO_ANSWER);
    ASSERT_TRUE(events().WaitFor(NETEVENT_REPLAY_DISCONNECTED, 1));
    // Losing the connection does not end the handle: requests fail as not connected until the
    // replay is closed, and only the second close finds the handle invalid.
    EXPECT_EQ(OLVNET_PauseFile(replay_, 1), NETERR_NOT_CONNECTED);
    EXPECT_EQ(OLVNET_CloseReplay(replay_), 0);
    EXPECT_EQ(OLVNET_CloseReplay(replay_), NETERR_INVALID_ARG);
}

// A stop ends the handle at once, even while a library thread still holds
// its object (as a receive thread finishing the disconnected event does);
// so does the session's logout.
TEST_F(ReplayTest, AnEndedHandleIsRefusedWhileItsObjectLivesOn) {
    OLVNET_HANDLE second = Open(&sink_);
    {
        // Holding this reference keeps the object alive past the close, so the refusals below come
        // from the handle having ended and not from the object being gone.
        auto held = NETSDK::AcquireStream<NETSDK::CReplayObj>(replay_);
        ASSERT_TRUE(held);
        EXPECT_EQ(OLVNET_CloseReplay(replay_), 0);
        EXPECT_EQ(OLVNET_CloseReplay(replay_), NETERR_INVALID_ARG);
        EXPECT_EQ(OLVNET_PauseFile(replay_, 1), NETERR_INVALID_ARG);
    }
    auto held = NETSDK::AcquireStream<NETSDK::CReplayObj>(second);
    ASSERT_TRUE(held);
    // Logging out ends the replays opened on the session too, so the second one is refused without
    // ever having been closed itself.
    EXPECT_EQ(OLVNET_Logout(session_), 0);
    EXPECT_EQ(OLVNET_CloseReplay(second), NETERR_INVALID_ARG);
}

// A device whose search answers keep coming is held back: the client queues
// at most CSearchAnswers::kMaxHeld of them whatever the searcher's pace (here
// it stalls on its first item), raises every item, and the search ends, with
// the device's last item or when the replay is closed meanwhile.
class SearchFloodTest : public ReplayTest {
protected:
    // Equal to the number of catalogue items, so one answer carries one full round and the rounds
    // passed to Flood equal the answers sent.
    static constexpr int kItemsPerAnswer = 6;

    void SetUp() override {
        ReplayTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        SetCatalogue(FileItems());
        // Registered beside the fixture's own recorder, which the tests of this class go on
        // reading through events().
        OLVNET_SetEventCallbackEx(1, &SearchFloodTest::OnEvent);
    }
    void TearDown() override {
        // Removed before the base teardown, so OnEvent can no longer run a stall left over from a
        // test whose locals are gone.
        OLVNET_SetEventCallbackEx(1, nullptr);
        ReplayTest::TearDown();
    }

    // The device's answers: the six catalogue items rounds times over.
    void Flood(int rounds, const char* last) {
        SetReplayKnob(
            "replay_search",
            Json::Object({{"per_answer", kItemsPerAnswer}, {"last", last}, {"repeat", rounds}}));
    }
    // Runs on the searching thread at the first record event.
    static void OnFirstItem(std::function<void()> stall) { first_item_ = std::move(stall); }
    // Waits until the device has sent count answers to the search request.
    void AwaitAnswersSent(int count) {
        // Needs a search request already at the device; its sequence number keeps answers to
        // earlier requests out of the count.
        const int64_t asked = ExpectFromClient(600).back()["seq"].AsInt();
        EXPECT_TRUE(sim()
                        .WaitFor(Json::Object({{"dir", "out"}, {"command", 600}, {"since", asked}}),
                                 count, 30000)
                        .ok);
    }
    // Call it while the replay is still open, since the object is looked up through its handle.
    size_t Peak() {
        return NETSDK::AcquireStream<NETSDK::CReplayObj>(replay_)->SearchBacklogPeak();
    }

private:
    static int OnEvent(uint32_t type, void*) {
        if (type == NETEVENT_RECORD_FILE && first_item_) {
            // The stall is taken out before it runs, so it runs once, even if it raises further
            // events itself by closing the replay.
            std::exchange(first_item_, nullptr)();
        }
        return 0;
    }
    // Static because the callback is a plain function. There is no lock around it, so OnFirstItem
    // has to be called before the search starts.
    static inline std::function<void()> first_item_;
};

TEST_F(SearchFloodTest, AFloodEndedByTheLastItemLosesNoItem) {
    constexpr int kRounds = 1500;
    Flood(kRounds, "final");
    // A backlog well within the socket buffers: a client that reads on
    // regardless of the searcher takes it all in meanwhile.
    OnFirstItem([this] { AwaitAnswersSent(100); });
    EXPECT_EQ(OLVNET_SearchRecordFile(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), 0);
    // 1500 rounds of 6 items make 9000 events, so holding the device back must not drop or repeat
    // one.
    EXPECT_EQ(FileEvents().size(), size_t{kItemsPerAnswer} * kRounds);
    EXPECT_LE(Peak(), NETSDK::CSearchAnswers::kMaxHeld);
    EXPECT_EQ(OLVNET_PauseFile(replay_, 1), kNoRecord) << "the connection carries on";
}

TEST_F(SearchFloodTest, ClosingTheReplayEndsAFloodedSearch) {
    // Without a last flag the search does not finish by itself, so its end below is the work of
    // the close.
    Flood(5000, "none");
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // The time limit matters when an assertion fails before the gate opens: the destructor of the
    // async future waits for its task, which would otherwise never leave the stall.
    OnFirstItem([opened] { opened.wait_for(std::chrono::seconds(30)); });
    auto search = std::async(std::launch::async, [&] {
        return OLVNET_SearchRecordFile(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0);
    });
    ASSERT_TRUE(events().WaitFor(NETEVENT_RECORD_FILE, 1)) << "the searcher stalls on it";
    AwaitAnswersSent(100);
    // The gate is still shut here, so the close has to return while the searcher is stuck inside
    // its event callback.
    EXPECT_EQ(OLVNET_CloseReplay(replay_), 0) << "the held-back receive thread let go";
    const size_t at_close = events().Events().size();
    gate.set_value();
    EXPECT_EQ(search.get(), NETERR_NO_ANSWER);
    // The most the client could still have had in hand: the answer being raised plus a full queue,
    // at six items each.
    EXPECT_LE(FileEvents().size(), kItemsPerAnswer * (1 + NETSDK::CSearchAnswers::kMaxHeld));
    // The searcher was inside its first event when the close returned: no
    // further item of that answer or of those queued is raised.
    EXPECT_EQ(events().Events().size(), at_close);
}

// The replay closed, or its session logged out, from inside the first
// record event, on the searching thread: the search ends, and no event of
// the replay follows the close's return.
struct InsideClose {
    const char* name;
    int (*close)(OLVNET_HANDLE session, OLVNET_HANDLE replay);
};

// Makes GoogleTest show the case by name in its messages instead of as raw bytes.
void PrintTo(const InsideClose& c, std::ostream* out) {
    *out << c.name;
}

class CloseInsideSearchTest : public SearchFloodTest,
                              public testing::WithParamInterface<InsideClose> {};

TEST_P(CloseInsideSearchTest, NoEventOfTheReplayFollowsTheClose) {
    // Ten answers make 60 items and end properly, so without the close this search would return 0
    // after 60 events.
    Flood(10, "final");
    int closed = -1;
    size_t at_return = 0;
    OnFirstItem([&] {
        closed = GetParam().close(session_, replay_);
        // Counted on the searching thread right after the close returns, so the loop at the end
        // can tell events raised during the close from those raised later.
        at_return = events().Events().size();
    });
    EXPECT_EQ(OLVNET_SearchRecordFile(replay_, 0, 0, &kDayBegin, &kDayEnd, 0, 0), NETERR_NO_ANSWER);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(FileEvents().size(), 1u);
    // Together with the loop below this places the one disconnected event before the close's
    // return.
    EXPECT_EQ(events().EventsOf(NETEVENT_REPLAY_DISCONNECTED).size(), 1u);
    const std::vector<RaisedEvent> raised = events().Events();
    for (size_t i = at_return; i < raised.size(); ++i) {
        ADD_FAILURE() << "event " << raised[i].type << " after the close returned";
    }
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Closes, CloseInsideSearchTest,
    testing::Values(InsideClose{"CloseReplay",
                                [](OLVNET_HANDLE, OLVNET_HANDLE replay) {
                                    return OLVNET_CloseReplay(replay);
                                }},
                    InsideClose{"Logout", [](OLVNET_HANDLE session,
                                             OLVNET_HANDLE) { return OLVNET_Logout(session); }}),
    [](const testing::TestParamInfo<InsideClose>& info) { return std::string(info.param.name); });

TEST_F(ReplayTest, AReconnectionPassLeavesAReplayAlone) {
    auto object = NETSDK::AcquireStream<NETSDK::CReplayObj>(replay_);
    ASSERT_TRUE(object);
    // Starts the object again directly while it is connected: it reports success, and the
    // simulator's count of replay connections stays at one.
    EXPECT_EQ(object->Start(NETSDK::ConnectReport::kAlways), 0);
    EXPECT_EQ(sim().Counters()["connections"]["replay"].AsInt(), 1);
}

}  // namespace
}  // namespace netsdk_test
