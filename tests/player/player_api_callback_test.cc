// Calls from inside the host's callbacks, as applications make them (stop at
// the end of a file, close on an error): every (callback, call) pair returns
// 0 at once, leaves the port as the call says, calls the callback no more
// when the call says so, and the other ports served by the same decoder
// threads go on. A watchdog fails a case that would hang.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/player/api_test_support.h"
#include "tests/player/temp_dir.h"

namespace {

using api_test::AccessUnit;
using api_test::Counter;
using api_test::TestWindow;
using api_test::Watchdog;

enum class Hook { kDecode, kDecodeEx, kDraw, kFileEnd };
// kFileStep: the decode of a single step (OLV_Player_OneByOne), which runs on
// the caller's thread inside that call.
enum class Source { kLive, kFile, kFileStep };
enum class Call { kStop, kCloseStream, kCloseFile, kFreePort, kClear, kSetPlayPos };

struct Pair {
    Hook hook;
    Source source;
    Call call;
};

// As many as the library's pool has decoder threads, so that the port under
// test shares its thread with one of them.
int decoderThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n >= 1 && n <= 8 ? static_cast<int>(n) : 2;
}

const std::vector<AccessUnit>& units() {
    static const std::vector<AccessUnit> loaded = api_test::loadUnits("video.h264", false);
    return loaded;
}

// The port whose callback makes the call, and what its callbacks saw.
struct Victim {
    Pair pair{};
    PlayerPort* port = nullptr;
    // The host's lock around every call on the port (the control has one).
    std::recursive_mutex hostLock;
    std::atomic<bool> armed{false};
    // Only a callback on this thread acts, when set (single steps).
    std::atomic<std::thread::id> actingThread{};
    std::atomic<bool> acted{false};
    std::atomic<int> result{1};
    std::atomic<int> witnessAtDone{0};
    Counter hookCalls;
    Counter done;     // 1 once the call returned
    Counter witness;  // pictures through the decode callback not under test
    Counter fileEnds;
    Counter again;  // pictures after the player was started again
};

int clearHook(Victim& v) {
    switch (v.pair.hook) {
        case Hook::kDecode:
            return OLV_Player_SetDecCallBack(v.port, nullptr, nullptr);
        case Hook::kDecodeEx:
            return OLV_Player_SetDecCallBackEx(v.port, nullptr, nullptr);
        case Hook::kDraw:
            return OLV_Player_RegisterDrawFun(v.port, nullptr, nullptr);
        case Hook::kFileEnd:
            return OLV_Player_SetFileEndCallback(v.port, nullptr, nullptr);
    }
    return 1;
}

int makeCall(Victim& v) {
    switch (v.pair.call) {
        case Call::kStop:
            return OLV_Player_Stop(v.port);
        case Call::kCloseStream:
            return OLV_Player_CloseStream(v.port);
        case Call::kCloseFile:
            return OLV_Player_CloseFile(v.port);
        case Call::kFreePort:
            return OLV_Player_FreePort(v.port);
        case Call::kClear:
            return clearHook(v);
        case Call::kSetPlayPos:
            return OLV_Player_SetPlayPos(v.port, 1.0f);
    }
    return 1;
}

void onHook(void* user) {
    auto& v = *static_cast<Victim*>(user);
    v.hookCalls.add();
    const std::thread::id only = v.actingThread;
    if (!v.armed || (only != std::thread::id() && only != std::this_thread::get_id()) ||
        v.acted.exchange(true)) {
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(v.hostLock);
    v.result = makeCall(v);
    v.witnessAtDone = v.witness.value();
    v.done.add();
}

void decodeHook(PlayerPort*, const uint8_t*, int, const PlayerDecodeFrameInfo*, void* user) {
    onHook(user);
}

void decodeExHook(PlayerPort*, uint8_t* const*, const int*, const PlayerDecodeFrameInfo*,
                  void* user) {
    onHook(user);
}

void drawHook(PlayerPort*, void*, void* user) {
    onHook(user);
}

void fileEndHook(PlayerPort*, void* user) {
    auto& v = *static_cast<Victim*>(user);
    if (v.pair.hook == Hook::kFileEnd) {
        onHook(user);
    } else {
        v.fileEnds.add();
    }
}

void countPicture(PlayerPort*, const uint8_t*, int, const PlayerDecodeFrameInfo*, void* user) {
    static_cast<Counter*>(user)->add();
}

void countPictureEx(PlayerPort*, uint8_t* const*, const int*, const PlayerDecodeFrameInfo*,
                    void* user) {
    static_cast<Counter*>(user)->add();
}

// A live port that decodes whatever it is given, without pacing.
struct Bystander {
    PlayerPort* port = nullptr;
    Counter pictures;
    uint32_t next = 1;
};

// One live port on every decoder thread of the library's pool, played
// before the ports under test.
template <class Param>
class WithBystanders : public testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        for (int i = 0; i < decoderThreads(); ++i) {
            auto b = std::make_unique<Bystander>();
            ASSERT_EQ(OLV_Player_GetPort(&b->port), 0);
            ASSERT_EQ(OLV_Player_OpenStream(b->port, nullptr, 0), 0);
            ASSERT_EQ(OLV_Player_SetUseTimeStamp(b->port, 0), 0);
            ASSERT_EQ(OLV_Player_SetDecCallBack(b->port, countPicture, &b->pictures), 0);
            ASSERT_EQ(OLV_Player_Play(b->port, nullptr), 0);
            bystanders_.push_back(std::move(b));
        }
    }

    void TearDown() override {
        Watchdog dog("freeing the ports");
        for (auto& b : bystanders_) {
            EXPECT_EQ(OLV_Player_FreePort(b->port), 0);
        }
    }

    // Frames of the fixture, numbered on from the last ones given.
    static void feedRound(PlayerPort* port, uint32_t* next) {
        for (const AccessUnit& unit : units()) {
            EXPECT_EQ(api_test::feed(port, api_test::videoFrame(1, unit, (*next)++)), 0);
        }
    }

    // Every bystander decodes a whole round given now: the decoder threads
    // went on, and each ran many passes after this point.
    void settle() {
        for (auto& b : bystanders_) {
            const int before = b->pictures.value();
            feedRound(b->port, &b->next);
            EXPECT_TRUE(b->pictures.waitFor(before + static_cast<int>(units().size())));
        }
    }

    std::vector<std::unique_ptr<Bystander>> bystanders_;
};

class CallsFromCallbacks : public WithBystanders<Pair> {
protected:
    void SetUp() override {
        WithBystanders::SetUp();
        victim_.pair = GetParam();
        ASSERT_EQ(OLV_Player_GetPort(&victim_.port), 0);
    }

    void TearDown() override {
        WithBystanders::TearDown();
        Watchdog dog("freeing the port");
        if (victim_.pair.call != Call::kFreePort) {
            EXPECT_EQ(OLV_Player_FreePort(victim_.port), 0);
        }
    }

    void registerCallbacks() {
        Victim& v = victim_;
        switch (v.pair.hook) {
            case Hook::kDecode:
                ASSERT_EQ(OLV_Player_SetDecCallBack(v.port, decodeHook, &v), 0);
                ASSERT_EQ(OLV_Player_SetDecCallBackEx(v.port, countPictureEx, &v.witness), 0);
                break;
            case Hook::kDecodeEx:
                ASSERT_EQ(OLV_Player_SetDecCallBackEx(v.port, decodeExHook, &v), 0);
                ASSERT_EQ(OLV_Player_SetDecCallBack(v.port, countPicture, &v.witness), 0);
                break;
            case Hook::kDraw:
                ASSERT_EQ(OLV_Player_RegisterDrawFun(v.port, drawHook, &v), 0);
                ASSERT_EQ(OLV_Player_SetDecCallBack(v.port, countPicture, &v.witness), 0);
                break;
            case Hook::kFileEnd:
                ASSERT_EQ(OLV_Player_SetDecCallBack(v.port, countPicture, &v.witness), 0);
                break;
        }
        if (v.pair.source != Source::kLive) {
            ASSERT_EQ(OLV_Player_SetFileEndCallback(v.port, fileEndHook, &v), 0);
        }
    }

    // Live: frames go in under the host's lock until the callback has acted.
    void runLive() {
        Victim& v = victim_;
        ASSERT_EQ(OLV_Player_OpenStream(v.port, nullptr, 0), 0);
        ASSERT_EQ(OLV_Player_SetUseTimeStamp(v.port, 0), 0);
        registerCallbacks();
        v.armed = true;
        ASSERT_EQ(OLV_Player_Play(v.port, window_.handle()), 0);
        uint32_t number = 1;
        while (!v.acted) {
            const std::vector<uint8_t> frame =
                api_test::videoFrame(1, units()[(number - 1) % units().size()], number);
            std::unique_lock<std::recursive_mutex> hold(v.hostLock);
            if (v.acted) {
                break;
            }
            const int result =
                OLV_Player_InputDataEx(v.port, 0, 0, frame.data(), static_cast<int>(frame.size()));
            hold.unlock();
            if (result == 0) {
                ++number;
            } else {
                ASSERT_EQ(result, OLV_PLAYER_QUEUE_FULL);
                std::this_thread::yield();
            }
        }
        nextFrame_ = number;
    }

    void openFile() {
        units();
        api_test::writeOwnFormatFile(dir_.file("recording.dat"), units());
        ASSERT_EQ(OLV_Player_OpenFile(victim_.port, dir_.file("recording.dat").c_str()), 0);
        registerCallbacks();
    }

    void runFile() {
        Victim& v = victim_;
        openFile();
        v.armed = true;
        // The first picture may come before these return: the callback waits
        // for the host's lock, as in the control.
        std::lock_guard<std::recursive_mutex> hold(v.hostLock);
        ASSERT_EQ(OLV_Player_Play(v.port, window_.handle()), 0);
        ASSERT_EQ(OLV_Player_Fast(v.port), 0);
        ASSERT_EQ(OLV_Player_Fast(v.port), 0);
    }

    // The step's decode acts, on this thread, inside OLV_Player_OneByOne.
    void runFileStep() {
        Victim& v = victim_;
        openFile();
        ASSERT_EQ(OLV_Player_Play(v.port, window_.handle()), 0);
        ASSERT_TRUE(v.witness.waitFor(1));
        ASSERT_EQ(OLV_Player_Pause(v.port, 1), 0);
        v.actingThread = std::this_thread::get_id();
        v.armed = true;
        std::lock_guard<std::recursive_mutex> hold(v.hostLock);
        EXPECT_EQ(OLV_Player_OneByOne(v.port), 0);
    }

    // What the port must show once the call returned.
    void checkAfterwards() {
        Victim& v = victim_;
        settle();
        const int hookCalls = v.hookCalls.value();
        const int witness = v.witness.value();
        switch (v.pair.call) {
            case Call::kStop:
                checkStopped(hookCalls, witness);
                break;
            case Call::kCloseStream:
            case Call::kCloseFile:
            case Call::kFreePort:
                // The player is gone (and with it the port, when freed):
                // nothing calls back any more.
                EXPECT_EQ(OLV_Player_Play(v.port, nullptr), OLV_PLAYER_BAD_HANDLE);
                if (v.pair.call == Call::kFreePort) {
                    EXPECT_EQ(OLV_Player_FreePort(v.port), OLV_PLAYER_BAD_HANDLE);
                }
                settle();
                EXPECT_EQ(v.hookCalls.value(), hookCalls);
                EXPECT_EQ(v.witness.value(), witness);
                break;
            case Call::kClear:
                checkCleared(hookCalls, witness);
                break;
            case Call::kSetPlayPos:
                // Played again from the start, to the end again.
                EXPECT_TRUE(
                    v.witness.waitFor(v.witnessAtDone + static_cast<int>(units().size()) - 1));
                EXPECT_TRUE(v.hookCalls.waitFor(2));
                break;
        }
    }

    void checkStopped(int hookCalls, int witness) {
        Victim& v = victim_;
        if (v.pair.source == Source::kLive) {
            // Frames given while stopped reach no player.
            feedRound(v.port, &nextFrame_);
        }
        settle();
        EXPECT_EQ(v.hookCalls.value(), hookCalls);
        EXPECT_EQ(v.witness.value(), witness);
        // The player plays again.
        ASSERT_EQ(OLV_Player_SetDecCallBack(v.port, countPicture, &v.again), 0);
        ASSERT_EQ(OLV_Player_Play(v.port, window_.handle()), 0);
        if (v.pair.source == Source::kLive) {
            feedRound(v.port, &nextFrame_);
            EXPECT_TRUE(v.again.waitFor(static_cast<int>(units().size())));
        }
    }

    void checkCleared(int hookCalls, int witness) {
        Victim& v = victim_;
        const int round = static_cast<int>(units().size());
        switch (v.pair.source) {
            case Source::kLive:
                feedRound(v.port, &nextFrame_);
                EXPECT_TRUE(v.witness.waitFor(witness + round));
                break;
            case Source::kFile:
                if (v.pair.hook == Hook::kFileEnd) {
                    // Played again to its end: the end is not told any more.
                    ASSERT_EQ(OLV_Player_SetPlayPos(v.port, 1.0f), 0);
                    EXPECT_TRUE(v.witness.waitFor(witness + round - 1));
                } else {
                    EXPECT_TRUE(v.fileEnds.waitFor(1));
                }
                break;
            case Source::kFileStep:
                EXPECT_EQ(OLV_Player_OneByOne(v.port), 0);
                EXPECT_TRUE(v.witness.waitFor(witness + 1));
                break;
        }
        settle();
        EXPECT_EQ(v.hookCalls.value(), hookCalls);
    }

    player_test::TempDir dir_;
    TestWindow window_;
    Victim victim_;
    uint32_t nextFrame_ = 1;
};

TEST_P(CallsFromCallbacks, ReturnAtOnceAndEveryPortGoesOn) {
    Watchdog dog("the call from inside the callback and what follows");
    switch (GetParam().source) {
        case Source::kLive:
            runLive();
            break;
        case Source::kFile:
            runFile();
            break;
        case Source::kFileStep:
            runFileStep();
            break;
    }
    ASSERT_TRUE(victim_.done.waitFor(1));
    EXPECT_EQ(victim_.result, 0);
    checkAfterwards();
}

// Two ports on every decoder thread stop or close themselves from the same
// kind of callback at once: the closes and stops meet in the pool from the
// decoder threads and the release thread, and none waits for the other.
TEST(CallsFromCallbacksTogether, PortsOfOneThreadStopAndCloseThemselvesAtOnce) {
    Watchdog dog("ports stopping and closing themselves together");
    std::vector<std::unique_ptr<Victim>> ports;
    for (int i = 0; i < 2 * decoderThreads(); ++i) {
        auto v = std::make_unique<Victim>();
        v->pair = {Hook::kDecode, Source::kLive, i % 2 ? Call::kCloseStream : Call::kStop};
        ASSERT_EQ(OLV_Player_GetPort(&v->port), 0);
        ASSERT_EQ(OLV_Player_OpenStream(v->port, nullptr, 0), 0);
        ASSERT_EQ(OLV_Player_SetUseTimeStamp(v->port, 0), 0);
        ASSERT_EQ(OLV_Player_SetDecCallBack(v->port, decodeHook, v.get()), 0);
        ASSERT_EQ(OLV_Player_Play(v->port, nullptr), 0);
        ports.push_back(std::move(v));
    }
    // Every port gets its frames before any decodes much, so the callbacks
    // come close together.
    for (size_t n = 0; n < units().size(); ++n) {
        for (auto& v : ports) {
            std::lock_guard<std::recursive_mutex> hold(v->hostLock);
            if (!v->acted) {
                const std::vector<uint8_t> frame =
                    api_test::videoFrame(1, units()[n], static_cast<uint32_t>(n + 1));
                OLV_Player_InputDataEx(v->port, 0, 0, frame.data(), static_cast<int>(frame.size()));
            }
        }
        if (n == 0) {
            for (auto& v : ports) {
                v->armed = true;
            }
        }
    }
    for (auto& v : ports) {
        ASSERT_TRUE(v->done.waitFor(1));
        EXPECT_EQ(v->result, 0);
        EXPECT_EQ(OLV_Player_FreePort(v->port), 0);
    }
}

// A port of a cross pair: its decode callback makes its call on the other
// port of the pair, once both callbacks are running.
struct CrossSide {
    PlayerPort* port = nullptr;
    CrossSide* other = nullptr;
    Call call = Call::kStop;
    std::recursive_mutex* hostLock = nullptr;  // the port's, for the host's calls
    std::atomic<bool> armed{false};
    std::atomic<bool> acted{false};
    std::atomic<int> result{1};
    Counter pictures;
    Counter inside;
    Counter done;
};

void crossHook(PlayerPort*, const uint8_t*, int, const PlayerDecodeFrameInfo*, void* user) {
    auto& s = *static_cast<CrossSide*>(user);
    s.pictures.add();
    if (!s.armed || s.acted.exchange(true)) {
        return;
    }
    // Both callbacks make their calls at the same moment.
    s.inside.add();
    s.other->inside.waitFor(1);
    std::lock_guard<std::recursive_mutex> hold(*s.other->hostLock);
    s.result = s.call == Call::kStop ? OLV_Player_Stop(s.other->port)
                                     : OLV_Player_CloseStream(s.other->port);
    s.done.add();
}

struct CrossPair {
    Call first;   // from the first port's callback, on the second port
    Call second;  // the other way round
};

std::string crossName(const CrossPair& p) {
    auto name = [](Call c) { return c == Call::kStop ? "Stop" : "CloseStream"; };
    return std::string(name(p.first)) + "_" + name(p.second);
}

void PrintTo(const CrossPair& p, std::ostream* os) {
    *os << crossName(p);
}

class CrossCalls : public WithBystanders<CrossPair> {
protected:
    static constexpr int kRounds = 5;

    void TearDown() override {
        WithBystanders::TearDown();
        Watchdog dog("freeing the pair");
        for (PlayerPort* port : ports_) {
            EXPECT_EQ(OLV_Player_FreePort(port), 0);
        }
    }

    // The port of side i plays (opened again after a close), its callback
    // being the side's.
    void play(int i, CrossSide& side, bool openStream) {
        if (openStream) {
            ASSERT_EQ(OLV_Player_OpenStream(ports_[i], nullptr, 0), 0);
            ASSERT_EQ(OLV_Player_SetUseTimeStamp(ports_[i], 0), 0);
        }
        side.port = ports_[i];
        side.hostLock = &hostLocks_[i];
        ASSERT_EQ(OLV_Player_SetDecCallBack(ports_[i], crossHook, &side), 0);
        ASSERT_EQ(OLV_Player_Play(ports_[i], nullptr), 0);
    }

    // Frames go to both ports, under each one's host lock, until both
    // callbacks have acted.
    void feedUntilBothActed(CrossSide* sides) {
        while (!sides[0].acted || !sides[1].acted) {
            for (int i = 0; i < 2; ++i) {
                std::lock_guard<std::recursive_mutex> hold(hostLocks_[i]);
                if (sides[i].acted) {
                    continue;
                }
                const std::vector<uint8_t> frame =
                    api_test::videoFrame(1, units()[(next_[i] - 1) % units().size()], next_[i]);
                const int result = OLV_Player_InputDataEx(ports_[i], 0, 0, frame.data(),
                                                          static_cast<int>(frame.size()));
                if (result == 0) {
                    ++next_[i];
                } else {
                    ASSERT_EQ(result, OLV_PLAYER_QUEUE_FULL);
                }
            }
            std::this_thread::yield();
        }
    }

    PlayerPort* ports_[2] = {nullptr, nullptr};
    std::recursive_mutex hostLocks_[2];
    uint32_t next_[2] = {1, 1};
};

// Two ports, each on a decoder thread of its own, whose decode callbacks
// stop or close each other's port at the same moment, round after round:
// neither call waits for the other thread, both return 0, the ports are
// stopped or closed (no callback after that), they play again, and every
// decoder thread goes on.
TEST_P(CrossCalls, NeitherWaitsForTheOtherAndBothPortsGoOn) {
    if (decoderThreads() < 2) {
        GTEST_SKIP() << "one decoder thread";
    }
    Watchdog dog("ports stopping or closing each other from their callbacks");
    const Call calls[2] = {GetParam().first, GetParam().second};
    for (PlayerPort*& port : ports_) {
        ASSERT_EQ(OLV_Player_GetPort(&port), 0);
    }
    // Sides live until the end: a callback of a round may still be running
    // while the next round begins.
    std::vector<std::unique_ptr<CrossSide[]>> rounds;
    bool closed[2] = {true, true};  // no stream yet
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        rounds.push_back(std::make_unique<CrossSide[]>(2));
        CrossSide* sides = rounds.back().get();
        // With a port on every thread already, the first goes to the first
        // thread and the second to the next.
        for (int i = 0; i < 2; ++i) {
            sides[i].other = &sides[1 - i];
            sides[i].call = calls[i];
            play(i, sides[i], closed[i]);
            sides[i].armed = true;
        }
        feedUntilBothActed(sides);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(sides[i].done.waitFor(1));
            EXPECT_EQ(sides[i].result, 0);
            closed[1 - i] = calls[i] == Call::kCloseStream;
        }
        // Once every thread went on, the ports call back no more.
        settle();
        const int pictures[2] = {sides[0].pictures.value(), sides[1].pictures.value()};
        for (int i = 0; i < 2; ++i) {
            if (closed[i]) {
                EXPECT_EQ(OLV_Player_Play(ports_[i], nullptr), OLV_PLAYER_BAD_HANDLE);
            } else {
                feedRound(ports_[i], &next_[i]);  // stopped: reaches no player
            }
        }
        settle();
        EXPECT_EQ(sides[0].pictures.value(), pictures[0]);
        EXPECT_EQ(sides[1].pictures.value(), pictures[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, CrossCalls,
                         testing::Values(CrossPair{Call::kStop, Call::kStop},
                                         CrossPair{Call::kStop, Call::kCloseStream},
                                         CrossPair{Call::kCloseStream, Call::kCloseStream}),
                         [](const testing::TestParamInfo<CrossPair>& info) {
                             return crossName(info.param);
                         });

std::vector<Pair> allPairs() {
    std::vector<Pair> pairs;
    for (Source source : {Source::kLive, Source::kFile}) {
        for (Hook hook : {Hook::kDecode, Hook::kDecodeEx, Hook::kDraw}) {
            for (Call call : {Call::kStop, Call::kCloseStream, Call::kCloseFile, Call::kFreePort,
                              Call::kClear}) {
                pairs.push_back({hook, source, call});
            }
        }
    }
    for (Call call : {Call::kStop, Call::kCloseStream, Call::kCloseFile, Call::kFreePort,
                      Call::kClear, Call::kSetPlayPos}) {
        pairs.push_back({Hook::kFileEnd, Source::kFile, call});
    }
    for (Call call : {Call::kStop, Call::kCloseFile, Call::kFreePort, Call::kClear}) {
        pairs.push_back({Hook::kDecode, Source::kFileStep, call});
    }
    return pairs;
}

std::string pairName(const Pair& p) {
    static const char* const sources[] = {"Live", "File", "FileStep"};
    static const char* const hooks[] = {"Decode", "DecodeEx", "Draw", "FileEnd"};
    static const char* const calls[] = {"Stop",     "CloseStream", "CloseFile",
                                        "FreePort", "Clear",       "SetPlayPos"};
    return std::string(sources[static_cast<int>(p.source)]) + hooks[static_cast<int>(p.hook)] +
           "_" + calls[static_cast<int>(p.call)];
}

void PrintTo(const Pair& p, std::ostream* os) {
    *os << pairName(p);
}

std::string nameOf(const testing::TestParamInfo<Pair>& info) {
    return pairName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Pairs, CallsFromCallbacks, testing::ValuesIn(allPairs()), nameOf);

}  // namespace
