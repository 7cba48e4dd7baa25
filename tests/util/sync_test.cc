/*
 * Checks the locks, events, atomic counter, delay timer, tick and random helpers through their
 * return codes and values. Where a rule concerns a second thread, the test starts real threads and
 * joins them before the objects they capture go out of scope. The delay and tick tests run on a
 * manual clock instead, which a fixture installs before the test body and removes after it, so
 * elapsed time there is exact and nothing sleeps.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/base/clock.h"
#include "util/vthread.h"

namespace VELDRA {
namespace {

TEST(LockTest, UninitialisedLockRefusesAndGuardRunsUnguarded) {
    CVLock lock(CVLock::kMutex, CVLock::kCreateLater);
    EXPECT_FALSE(lock.IsInit());
    EXPECT_EQ(lock.Lock(), V_ERR_NOT_INIT);
    EXPECT_EQ(lock.Unlock(), V_ERR_NOT_INIT);
    CVAutoLock guard(&lock);
    EXPECT_FALSE(guard.Lock());
    EXPECT_TRUE(guard.Unlock());
}

TEST(LockTest, InitTwiceAndDestroy) {
    CVLock lock(CVLock::kMutex, CVLock::kCreateLater);
    EXPECT_EQ(lock.Init(CVLock::kCriticalSection), V_OK);
    EXPECT_TRUE(lock.UsesCriticalSection());
    // The refused Init() leaves the first one in force; only after Destroy() is the lock open to
    // another Init().
    EXPECT_EQ(lock.Init(), V_ERR_ALREADY_INIT);
    lock.Destroy();
    EXPECT_FALSE(lock.IsInit());
    EXPECT_EQ(lock.Init(), V_OK);
}

TEST(LockTest, BothKindsAreRecursiveAndOwnerReleased) {
    for (bool critical_section : {false, true}) {
        CVLock lock(critical_section ? CVLock::kCriticalSection : CVLock::kMutex);
        ASSERT_EQ(lock.Lock(), V_OK);
        ASSERT_EQ(lock.Lock(), V_OK);  // the owner enters again
        int other = 0;
        std::thread([&] { other = lock.Unlock(); }).join();
        EXPECT_EQ(other, V_ERR_SYSTEM) << "a thread that does not hold it cannot release it";
        // Two releases match the two entries. The check that follows needs a new thread, because
        // the owner could enter a recursive lock again even with one level still held.
        EXPECT_EQ(lock.Unlock(), V_OK);
        EXPECT_EQ(lock.Unlock(), V_OK);
        bool taken = false;
        std::thread([&] {
            CVAutoLock guard(&lock);
            taken = guard.Lock();
        }).join();
        EXPECT_TRUE(taken);
    }
}

TEST(LockTest, GuardKeepsThreadsApart) {
    CVLock lock;
    int counter = 0;
    auto add = [&] {
        for (int i = 0; i < 20000; ++i) {
            CVAutoLock guard(&lock);
            // Reads and writes a plain int in separate steps, so without the guard two threads
            // could read the same value and lose a count, leaving less than 2 * 20000.
            counter = counter + 1;
        }
    };
    std::thread a(add), b(add);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    CVAutoLock null_guard(nullptr);
    EXPECT_FALSE(null_guard.Lock());
    EXPECT_TRUE(null_guard.Unlock());
}

TEST(EventTest, NotCreatedAnswersNotInitialised) {
    CVEvent event(CVEvent::kAutoReset, CVEvent::kClear, CVEvent::kCreateLater);
    EXPECT_EQ(event.Wait(0), V_ERR_NOT_INIT);
    EXPECT_EQ(event.Set(), V_ERR_NOT_INIT);
    EXPECT_EQ(event.Reset(), V_ERR_NOT_INIT);
    EXPECT_EQ(event.Close(), V_OK) << "nothing to close";
}

TEST(EventTest, CloseReportsSuccessAsZero) {
    CVEvent event(CVEvent::kManualReset);
    EXPECT_EQ(event.Close(), V_OK);
    EXPECT_FALSE(event.IsCreated());
    EXPECT_EQ(event.Wait(0), V_ERR_NOT_INIT);
}

TEST(EventTest, AutoResetReleasesOneWaitManualStays) {
    CVEvent auto_event(CVEvent::kAutoReset);
    EXPECT_EQ(auto_event.Wait(0), V_ERR_TIMEOUT);
    EXPECT_EQ(auto_event.Set(), V_OK);
    // This wait uses up the signal, so the next one times out.
    EXPECT_EQ(auto_event.Wait(0), V_OK);
    EXPECT_EQ(auto_event.Wait(0), V_ERR_TIMEOUT);

    CVEvent manual(CVEvent::kManualReset, CVEvent::kSignalled);
    EXPECT_EQ(manual.Wait(0), V_OK);
    EXPECT_EQ(manual.Wait(0), V_OK);
    EXPECT_EQ(manual.Reset(), V_OK);
    EXPECT_EQ(manual.Wait(0), V_ERR_TIMEOUT);
}

TEST(EventTest, WaitIsReleasedFromAnotherThread) {
    CVEvent event;
    // Set() may run before or after the wait starts; the signal stays until a wait sees it, so
    // both orders pass.
    std::thread setter([&] { event.Set(); });
    EXPECT_EQ(event.Wait(0xFFFFFFFF), V_OK);
    setter.join();
}

TEST(AtomicTest, Operations) {
    CVAtomic value;
    EXPECT_EQ(value.Increment(), 1);
    EXPECT_EQ(value.Increment(), 2);
    EXPECT_EQ(value.Decrement(), 1);
    // Exchange() hands back the old value and leaves 9, the base for the final 9 + 4 * 10000 =
    // 40009.
    EXPECT_EQ(value.Exchange(9), 1);
    EXPECT_EQ(value.GetValue(), 9);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                value.Increment();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(value.GetValue(), 40009);
}

// Installs a manual clock for one test.
class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override { platform::InstallClock(&clock_); }
    // The installed pointer refers to a member of this fixture, so it has to be taken out before
    // the fixture is destroyed.
    void TearDown() override { platform::InstallClock(nullptr); }
    // The manual clock counts microseconds: 499 ms advances it by 499000.
    void AdvanceMs(uint64_t ms) { clock_.Advance(ms * 1000); }

    platform::ManualClock clock_{1000000};
};

using DelayTest = ManualClockTest;

TEST_F(DelayTest, ExpireAtOnceAnswersTrueOnceThenWaitsForInterval) {
    CVDelay delay;
    EXPECT_FALSE(delay.IsTimeout()) << "disarmed";
    delay.SetDelay(1000, CVDelay::kAtOnce);
    EXPECT_TRUE(delay.IsTimeout());
    EXPECT_FALSE(delay.IsTimeout());
    AdvanceMs(999);
    EXPECT_FALSE(delay.IsTimeout());
    AdvanceMs(1);
    EXPECT_TRUE(delay.IsTimeout());
    EXPECT_TRUE(delay.IsTimeout()) << "stays expired until reset";
    delay.Reset();
    EXPECT_FALSE(delay.IsTimeout());
    delay.Cancel();
    // Well past the 1000 ms interval, so the false answer below comes from Cancel() and not from
    // the restarted interval.
    AdvanceMs(5000);
    EXPECT_FALSE(delay.IsTimeout());
}

TEST_F(DelayTest, NeverExpires) {
    CVDelay delay(CVLock::kCreateLater);
    delay.SetDelay(CVDelay::kNever);
    AdvanceMs(10000000);
    EXPECT_FALSE(delay.IsTimeout());
}

TEST_F(DelayTest, ExpiresAcrossTheTickWrap) {
    // The tick starts at 4294967195, so 500 ms later it has wrapped to 399. Comparing against that
    // deadline directly would report expiry at once.
    clock_.Set((uint64_t{0xFFFFFFFF} - 100) * 1000);  // 100 ms before the 32-bit wrap
    CVDelay delay;
    delay.SetDelay(500);
    AdvanceMs(499);
    EXPECT_FALSE(delay.IsTimeout());
    AdvanceMs(1);
    EXPECT_TRUE(delay.IsTimeout());
}

using ProcessTest = ManualClockTest;

TEST_F(ProcessTest, TickInMicrosecondsDoesNotWrap) {
    // 5000000000 is above 2^32; cut to 32 bits it would read 705032704.
    clock_.Set(uint64_t{5000000} * 1000);
    EXPECT_EQ(v_tick_us(), uint64_t{5000000000});
}

TEST(RandomTest, EvenValuesFromZeroTo65534) {
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
        int value = v_random16();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 65534);
        ASSERT_EQ(value % 2, 0);
        seen.insert(value);
    }
    // A loose bound: 32768 even values are possible, and the check only catches a generator that
    // is stuck or repeats a short cycle.
    EXPECT_GT(seen.size(), 1000u);
}

}  // namespace
}  // namespace VELDRA
