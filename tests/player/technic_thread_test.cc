/*
 * Tests SNThread, whose start returns once the body has begun, GThread, which repeats a run
 * function between an init and a teardown function, and the settings of LevelLogger. Worker keeps
 * its body waiting at an event, and Calls counts the functions of a GThread and chooses their
 * answers, so a test can bring a thread into a known state before it looks. Failures in a GThread
 * are read back from the file that levelLogger() writes, so its fixture has to configure that
 * logger before each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "player/technic/gthread.h"
#include "player/technic/level_logger.h"
#include "player/technic/sn_thread.h"
#include "player/technic/startup_objects.h"
#include "tests/player/temp_dir.h"

namespace {

// A worker whose body the test steers: it records that it began, then waits
// for the release event and answers `answer`.
class Worker : public SNThread {
public:
    explicit Worker(bool notify = true) : notify_(notify) {}
    // The event has to be set first: the body waits for it without a limit, and stop waits for the
    // body. The stop belongs in this destructor and not in a base class, because afterwards the
    // event and the counters that run uses are gone.
    ~Worker() override {
        release.Set();
        stop();
    }

    // Manual reset lets one Set release later passes too, which the tests that start a worker
    // twice rely on.
    platform::Event release{platform::ResetPolicy::kManual, false};
    std::atomic<bool> began{false};
    std::atomic<int> passes{0};
    // A plain int that the body reads at its end, so change it only while no body is running.
    int answer = 7;

protected:
    int run() override {
        began = true;  // before notifyStarted: start() must see it
        ++passes;
        if (notify_) {
            notifyStarted();
        }
        release.Wait(platform::kInfinite);
        return answer;
    }

private:
    bool notify_;
};

TEST(SNThreadTest, StartReturnsOnceTheBodyHasBegun) {
    // Repeated because a start that returned too early might still pass a single round by luck.
    for (int i = 0; i < 20; ++i) {
        Worker worker;
        ASSERT_EQ(worker.start(), 0);
        EXPECT_TRUE(worker.began);
        EXPECT_TRUE(worker.isRunning());
        // The body is still waiting, so its answer 7 has not been stored yet.
        EXPECT_EQ(worker.exitCode(), 0);
        EXPECT_NE(worker.threadId(), 0u);
        EXPECT_NE(worker.threadId(), platform::CurrentThreadId());
        worker.release.Set();
        int joined = worker.join();  // 0, or -4 when it ended before join looked
        EXPECT_TRUE(joined == 0 || joined == -4) << joined;
        EXPECT_FALSE(worker.isRunning());
        EXPECT_EQ(worker.exitCode(), 7);
    }
}

TEST(SNThreadTest, StartGoesOnWhenTheBodyEndsWithoutNotifying) {
    Worker worker(false);
    // Set in advance, so the body runs straight to its end and start has only the end of the
    // thread to go by.
    worker.release.Set();
    ASSERT_EQ(worker.start(), 0);  // released by the lock's hand-over at thread end
    EXPECT_TRUE(worker.began);
    worker.stop();
    EXPECT_EQ(worker.exitCode(), 7);
    // The handshake lock is usable for the next start.
    ASSERT_EQ(worker.start(), 0);
    worker.stop();
    EXPECT_EQ(worker.passes, 2);
}

TEST(SNThreadTest, SecondStartIsRefusedWhileRunning) {
    Worker worker;
    ASSERT_EQ(worker.start(), 0);
    // The first body is still waiting, so this start gets -5; passes staying at 1 shows that run
    // was not entered again.
    EXPECT_EQ(worker.start(), -5);
    worker.release.Set();
    worker.stop();
    EXPECT_EQ(worker.passes, 1);
}

TEST(SNThreadTest, StopAndJoinOfThreadsThatAreNotRunning) {
    Worker never;
    // -4 means that there was no running thread to wait for.
    EXPECT_EQ(never.stop(), -4);
    EXPECT_EQ(never.join(), -4);

    Worker quick;
    quick.release.Set();
    ASSERT_EQ(quick.start(), 0);
    EXPECT_EQ(quick.stop(), -4);  // it had ended by the time stop looked
    EXPECT_FALSE(quick.isRunning());
}

TEST(SNThreadTest, RestartsWithoutJoin) {
    Worker worker;
    worker.release.Set();
    ASSERT_EQ(worker.start(), 0);
    // Polls instead of joining, since the point is that a thread that has ended can be started
    // again without a join.
    while (worker.isRunning()) {
        platform::SleepMs(1);
    }
    worker.answer = 9;
    ASSERT_EQ(worker.start(), 0);
    worker.stop();
    EXPECT_EQ(worker.passes, 2);
    EXPECT_EQ(worker.exitCode(), 9);
}

TEST(SNThreadTest, DestructionWaitsForTheBody) {
    std::atomic<bool> ended{false};
    // A local struct cannot use the variables of the enclosing function, so it gets a pointer to
    // the flag.
    struct Slow : SNThread {
        std::atomic<bool>* ended;
        int run() override {
            // Without this call start would hold on until the body had ended, and the destructor
            // would have nothing left to wait for.
            notifyStarted();
            platform::SleepMs(20);
            *ended = true;
            return 0;
        }
        // Waits for run. The 20 ms sleep in the body makes a destructor that returned early leave
        // the flag false.
        ~Slow() override { stop(); }
    };
    {
        Slow slow;
        slow.ended = &ended;
        ASSERT_EQ(slow.start(), 0);
    }
    EXPECT_TRUE(ended);
}

// Counts calls of the three functions of a GThread and lets the test choose
// their answers.
struct Calls {
    // Raised before any throw, so a call that ends in an exception is counted as well. They are
    // atomic because onRun is called on the thread and the test reads them from its own.
    std::atomic<int> init{0}, run{0}, unInit{0};
    // The answers and switches are plain fields; set them only while the GThread is not running.
    int initAnswer = 0;
    int unInitAnswer = 0;
    int runAnswer = 0;
    bool runThrows = false;
    bool initThrows = false;
    bool unInitThrows = false;
    // Stays set once a pass has begun, so a late Wait returns at once. Before a second start it
    // has to be reset, or Wait would answer for the earlier run.
    platform::Event ran{platform::ResetPolicy::kManual, false};

    int onInit() {
        ++init;
        if (initThrows) {
            throw std::runtime_error("no init");
        }
        return initAnswer;
    }
    int onRun() {
        ++run;
        // Comes before the throw, so a test waiting for the first pass is released even when that
        // pass fails.
        ran.Set();
        if (runThrows) {
            throw std::runtime_error("broken step");
        }
        // Keeps a loop that repeats until stopped from occupying a processor.
        platform::SleepMs(1);
        return runAnswer;
    }
    int onUnInit() {
        ++unInit;
        if (unInitThrows) {
            throw std::runtime_error("no teardown");
        }
        return unInitAnswer;
    }
};

class GThreadTest : public testing::Test {
protected:
    // Level 5 has the largest size limit in the table further down, 10240, which leaves the most
    // room before lines would be moved out of this file.
    void SetUp() override { levelLogger().configure(5, dir_.file("player.log")); }
    // The logger cannot be emptied again: point it where nothing can be written.
    void TearDown() override { levelLogger().configure(5, "/dev/null/none"); }

    // A short pause after exceptions keeps the cases quick.
    GThread* make(const std::string& name, uint32_t crashPauseMs = 1) {
        // A further call replaces the previous GThread, so the returned pointer is borrowed and
        // ends with the next make or with the fixture. The holders point into calls_.
        thread_ =
            std::make_unique<GThread>(function_holder::of(&Calls::onRun, &calls_), name,
                                      function_holder::of(&Calls::onInit, &calls_),
                                      function_holder::of(&Calls::onUnInit, &calls_), crashPauseMs);
        return thread_.get();
    }
    std::string log() const { return player_test::ReadFile(dir_.file("player.log")); }

    // The order counts: members are destroyed from the last to the first, so thread_ goes before
    // the calls_ it points to and before the directory of its log.
    player_test::TempDir dir_;
    Calls calls_;
    std::unique_ptr<GThread> thread_;
};

TEST_F(GThreadTest, RunsTheLoopUntilStopped) {
    GThread* thread = make("DecoderThread");
    EXPECT_EQ(thread->info()->state, GThreadInfo::kStopped);
    EXPECT_EQ(thread->info()->name, "DecoderThread");
    ASSERT_TRUE(thread->start());
    EXPECT_TRUE(thread->start());  // running: init is not called again
    EXPECT_EQ(calls_.init, 1);
    ASSERT_TRUE(calls_.ran.Wait(platform::kInfinite));
    EXPECT_EQ(thread->info()->state, GThreadInfo::kRunning);
    EXPECT_TRUE(thread->stop());
    EXPECT_EQ(thread->info()->state, GThreadInfo::kStopped);
    EXPECT_EQ(calls_.unInit, 1);
    // The recorded id is kept after the stop and still agrees with threadId().
    EXPECT_EQ(thread->info()->threadId, thread->threadId());
    // Read after stop, when the loop can no longer add to it.
    int passes = calls_.run;
    EXPECT_GE(passes, 1);
    // Started again: init runs again and the loop goes on.
    calls_.ran.Reset();
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(calls_.ran.Wait(platform::kInfinite));
    EXPECT_TRUE(thread->stop());
    EXPECT_EQ(calls_.init, 2);
    EXPECT_EQ(calls_.unInit, 2);
    EXPECT_EQ(log(), "");
}

TEST_F(GThreadTest, NonZeroRunAnswerEndsTheLoopAfterOnePass) {
    calls_.runAnswer = 1;
    GThread* thread = make("once");
    ASSERT_TRUE(thread->start());
    // Uses join and not stop, so that the loop has to end by itself on the answer 1.
    thread->join();
    EXPECT_EQ(calls_.run, 1);
    EXPECT_EQ(thread->info()->state, GThreadInfo::kStopped);
    // The loop is already over, but stop still counts as a success.
    EXPECT_TRUE(thread->stop());
}

TEST_F(GThreadTest, FailedInitStartsNothing) {
    calls_.initAnswer = 5;
    GThread* thread = make("bad-init");
    EXPECT_FALSE(thread->start());
    EXPECT_FALSE(thread->isRunning());
    EXPECT_EQ(calls_.run, 0);
    EXPECT_EQ(thread->info()->state, GThreadInfo::kStopped);
    std::string text = log();
    // The line number after gthread.cc: is left open, so the remainder of the report is searched
    // for separately.
    EXPECT_NE(text.find(",[Thread crush] [ERROR ] :[gthread.cc:"), std::string::npos) << text;
    // The id is that of the test's own thread, because the failure is reported from within start.
    EXPECT_NE(text.find("(bad-init," + std::to_string(platform::CurrentThreadId()) +
                        ") : init failed. result= 5\n"),
              std::string::npos)
        << text;
    // unInit follows an init that was called, even a failed one.
    EXPECT_TRUE(thread->stop());
    EXPECT_EQ(calls_.unInit, 1);
}

// An exception in any of the three functions: the report, then the pause,
// then the reboot line, all in the library's log; the thread ends (or never
// starts) and can be started again.
enum class Throws { kInit, kRun, kUnInit };

// Both texts are matched letter for letter, spelling included, so a change to the messages of
// GThread needs the same change here.
struct ExceptionCase {
    const char* name;
    Throws where;
    const char* report;  // after "(name,id)"
    const char* reboot;
};

// gtest finds this function by its name and argument type, and prints the case's name instead of
// its raw bytes.
void PrintTo(const ExceptionCase& c, std::ostream* out) {
    *out << c.name;
}

class GThreadExceptionTest : public GThreadTest,
                             public testing::WithParamInterface<ExceptionCase> {};

TEST_P(GThreadExceptionTest, IsReportedThenPausesAndLogsTheRebootLine) {
    const ExceptionCase& c = GetParam();
    constexpr uint32_t kPauseMs = 30;
    GThread* thread = make(c.name, kPauseMs);
    // One switch is on in each case, so the other two functions answer normally.
    calls_.initThrows = c.where == Throws::kInit;
    calls_.runThrows = c.where == Throws::kRun;
    calls_.unInitThrows = c.where == Throws::kUnInit;
    // Taken before start, so the measured time covers the pause whether it falls into start, the
    // loop or stop.
    const auto begin = std::chrono::steady_clock::now();
    // The report names a thread, and for init that is the caller of start. The other two cases
    // replace this value with the id from info().
    uint32_t id = platform::CurrentThreadId();
    switch (c.where) {
        case Throws::kInit:
            EXPECT_FALSE(thread->start());
            EXPECT_EQ(calls_.run, 0);
            break;
        case Throws::kRun:
            ASSERT_TRUE(thread->start());
            thread->join();
            id = thread->info()->threadId;
            EXPECT_EQ(calls_.run, 1);  // the loop ended at the exception
            // The loop ended by an exception, but unInit answers 0 and stop is therefore true.
            EXPECT_TRUE(thread->stop());
            break;
        case Throws::kUnInit:
            ASSERT_TRUE(thread->start());
            ASSERT_TRUE(calls_.ran.Wait(platform::kInfinite));
            id = thread->info()->threadId;
            // Only the result is false: the checks below find the thread ended and the state
            // kStopped.
            EXPECT_FALSE(thread->stop());
            break;
    }
    // The pause is a lower bound, whatever the machine's load.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(kPauseMs));
    EXPECT_FALSE(thread->isRunning());
    EXPECT_EQ(thread->info()->state, GThreadInfo::kStopped);
    const std::string text = log();
    // These searches give offsets into the log, so comparing them gives the order of the lines.
    // The detail is searched for on its own because a line number stands between it and the file
    // name.
    const size_t report = text.find(",[Thread crush] [ERROR ] :[gthread.cc:");
    const size_t detail =
        text.find("(" + std::string(c.name) + "," + std::to_string(id) + ")" + c.report + "\n");
    const size_t reboot = text.find(",[Reboot] [ERROR ] :" + std::string(c.reboot) + "\n");
    // Both offsets must be found before they are compared: npos is the largest size_t, so an
    // absent reboot line would pass as a later one.
    ASSERT_NE(report, std::string::npos) << text;
    EXPECT_NE(detail, std::string::npos) << text;
    ASSERT_NE(reboot, std::string::npos) << text;
    EXPECT_LT(report, reboot) << text;

    // Nothing else was done: the object runs again.
    calls_.initThrows = calls_.runThrows = calls_.unInitThrows = false;
    // An answer of 1 limits the restart to one pass, so join returns without a stop and the count
    // grows by exactly one.
    calls_.runAnswer = 1;
    const int passes = calls_.run;
    ASSERT_TRUE(thread->start());
    thread->join();
    EXPECT_EQ(calls_.run, passes + 1);
    EXPECT_TRUE(thread->stop());
}

// The strings returned by the lambda become the endings of the test names, so gtest accepts only
// letters, digits and underscores in them and no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Functions, GThreadExceptionTest,
    testing::Values(ExceptionCase{"init", Throws::kInit, " : init exception,massage[no init]",
                                  "GThread setup exception."},
                    ExceptionCase{"run", Throws::kRun, " : crush ,message[broken step]",
                                  "GThread running exception."},
                    ExceptionCase{"unInit", Throws::kUnInit,
                                  " : unInit exception,massage[no teardown]",
                                  "GThread teardown exception."}),
    [](const testing::TestParamInfo<ExceptionCase>& info) { return std::string(info.param.name); });

TEST_F(GThreadTest, FailedUnInitMakesStopFalse) {
    calls_.unInitAnswer = 3;
    GThread* thread = make("bad-uninit");
    ASSERT_TRUE(thread->start());
    // The answer 3 makes stop false, but the thread still ends and the value goes into the log.
    EXPECT_FALSE(thread->stop());
    EXPECT_FALSE(thread->isRunning());
    EXPECT_NE(log().find(") : unInit failed,result=3"), std::string::npos) << log();
}

TEST_F(GThreadTest, StopWithoutStartCallsNoUnInit) {
    GThread* thread = make("idle");
    EXPECT_TRUE(thread->stop());
    // Teardown belongs to an init that was called. With no start there is nothing to undo, and
    // stop is simply true.
    EXPECT_EQ(calls_.unInit, 0);
}

TEST(LevelLoggerTest, WritesNothingWithoutAPath) {
    LevelLogger logger;
    EXPECT_EQ(logger.path(), "");
    logger.log(2, "tag", "lost");  // no file anywhere to look at; must not fail
    // These values hold before configure is called. The limit of 200 is also what configure gives
    // for the unknown levels 0 and 9.
    EXPECT_EQ(logger.sizeLimit(), 200);
    EXPECT_EQ(logger.backups(), 1);
    EXPECT_EQ(logger.level(), 2);
}

TEST(LevelLoggerTest, ConfigureChoosesSizeByLevelAndClamps) {
    struct Case {
        int level;
        int sizeLimit;
        int storedLevel;
    };
    // The size follows the level as given, and the stored level is clamped to 1 to 5. Level 9 is
    // therefore stored as 5 but gets 200, not the 10240 of a real level 5; level 0 is stored as 1
    // and gets 200.
    const Case cases[] = {{5, 10240, 5}, {4, 5120, 4}, {3, 1024, 3}, {2, 500, 2},
                          {1, 200, 1},   {0, 200, 1},  {9, 200, 5}};
    for (const Case& c : cases) {
        LevelLogger logger;
        // Nothing is logged in this loop, so only the settings are of interest and not the file.
        logger.configure(c.level, "/x.log");
        EXPECT_EQ(logger.sizeLimit(), c.sizeLimit) << c.level;
        EXPECT_EQ(logger.level(), c.storedLevel) << c.level;
        EXPECT_EQ(logger.backups(), 1);
    }
    LevelLogger logger;
    logger.configure(2, "");
    // Requires something before the ending. The next line also subtracts 4 from an unsigned size,
    // which would wrap for a shorter path.
    EXPECT_GT(logger.path().size(), 4u);
    EXPECT_EQ(logger.path().substr(logger.path().size() - 4), ".log");
}

TEST(LevelLoggerTest, LevelTags) {
    // Tags are padded to six characters so that the texts after them line up; a level without a
    // name, such as 0, gives six blanks.
    EXPECT_STREQ(LevelLogger::levelTag(1), "FATAL ");
    EXPECT_STREQ(LevelLogger::levelTag(2), "ERROR ");
    EXPECT_STREQ(LevelLogger::levelTag(3), "INFO  ");
    EXPECT_STREQ(LevelLogger::levelTag(4), "DEBUG ");
    EXPECT_STREQ(LevelLogger::levelTag(5), "TRACE ");
    EXPECT_STREQ(LevelLogger::levelTag(0), "      ");
}

}  // namespace
