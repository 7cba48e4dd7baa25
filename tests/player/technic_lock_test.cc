/*
 * Tests the player's locks and the exception that reports a closed one, with a second thread
 * competing for the lock. A short timeout on that thread shows that a lock is still held, and an
 * infinite one that it becomes free. An SNMutex is closed and created again through impl();
 * locking it while closed throws, whereas SNMutexImpl::lock answers -2. A test must free its lock
 * before it joins a thread waiting for it, or the join does not return.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "player/technic/simple_mutex.h"
#include "player/technic/sn_mutex.h"
#include "player/technic/sn_runtime_error.h"

namespace {

// Another thread that tries to take a lock, takes it, and lets it go again.
// The test must make the lock free before the contender is destroyed.
class Contender {
public:
    // The thread starts in the constructor and uses the lock by reference, so the lock must
    // outlive this object. If lock() answers anything but 0, the event stays unset and an infinite
    // Got would not return.
    template <typename Lock>
    explicit Contender(Lock& lock) {
        thread_.Start(
            [this, &lock] {
                if (lock.lock() == 0) {
                    lock.unlock();
                    got_.Set();
                }
                return 0u;
            },
            "contender", platform::StartMode::kRunning);
    }
    ~Contender() { thread_.Join(platform::kInfinite); }

    bool Got(uint32_t timeout_ms) { return got_.Wait(timeout_ms); }

private:
    // Manual reset keeps the event set, so Got can be asked again after a success. It is declared
    // before thread_ and therefore destroyed after it.
    platform::Event got_{platform::ResetPolicy::kManual, false};
    platform::Thread thread_;
};

TEST(SNMutexTest, IsRecursiveAndNeedsOneUnlockPerLock) {
    SNMutex mutex;
    EXPECT_EQ(mutex.lock(), 0);
    EXPECT_EQ(mutex.lock(), 0);
    EXPECT_EQ(mutex.unlock(), 0);
    std::atomic<bool> got{false};
    platform::Thread other;
    ASSERT_TRUE(other.Start(
        [&] {
            mutex.lock();
            got = true;
            mutex.unlock();
            return 0u;
        },
        "waiter", platform::StartMode::kRunning));
    // One of the two holds is left, so the waiter cannot finish. A slow machine cannot make this
    // check fail.
    EXPECT_FALSE(other.Join(50));
    EXPECT_FALSE(got);
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_TRUE(other.Join(platform::kInfinite));
    EXPECT_TRUE(got);
}

TEST(SNMutexTest, OnlyTheOwnerReleases) {
    SNMutex mutex;
    mutex.lock();
    platform::Thread other;
    ASSERT_TRUE(other.Start(
        [&] {
            mutex.unlock();  // not the owner: changes nothing
            return 0u;
        },
        "stranger", platform::StartMode::kRunning));
    ASSERT_TRUE(other.Join(platform::kInfinite));
    // Had the stranger's unlock counted, this thread would get the lock within the 50 ms.
    Contender contender(mutex);
    EXPECT_FALSE(contender.Got(50));
    mutex.unlock();
    EXPECT_TRUE(contender.Got(platform::kInfinite));
}

TEST(SNMutexTest, PassesToTheNextWaiterWhenTheOwnerEnds) {
    SNMutex mutex;
    platform::Thread owner;
    ASSERT_TRUE(owner.Start(
        [&] {
            mutex.lock();
            return 0u;  // ends holding it
        },
        "owner", platform::StartMode::kRunning));
    ASSERT_TRUE(owner.Join(platform::kInfinite));
    // The former owner has already been joined here. The lock must come as 0, like a free one, and
    // not as an error.
    EXPECT_EQ(mutex.lock(), 0);
    EXPECT_EQ(mutex.unlock(), 0);
}

TEST(SNMutexTest, CreateCloseAndReuse) {
    SNMutex mutex;
    // The constructor has already created the lock, so another create is refused with -1 and
    // leaves it valid.
    EXPECT_EQ(mutex.create(), -1);
    EXPECT_TRUE(mutex.isValid());

    SNMutexImpl impl;
    EXPECT_EQ(impl.create(), -1);
    // Closing twice is harmless. Until create is called again, lock and unlock answer -2.
    impl.close();
    impl.close();
    EXPECT_FALSE(impl.isCreated());
    EXPECT_EQ(impl.lock(), -2);
    EXPECT_EQ(impl.unlock(), -2);
    EXPECT_EQ(impl.create(), 0);
    EXPECT_EQ(impl.lock(), 0);
    EXPECT_EQ(impl.unlock(), 0);
}

// The events fix the order: the owner takes the lock, the waiter blocks, close runs, and only then
// may the owner end. The waiter is thus handed a lock that is already closed, and must answer -2
// instead of 0.
TEST(SNMutexTest, WaiterOfALockClosedMeanwhileIsRefused) {
    SNMutexImpl impl;
    platform::Event held(platform::ResetPolicy::kManual, false);
    platform::Event finish(platform::ResetPolicy::kManual, false);
    platform::Thread owner;
    ASSERT_TRUE(owner.Start(
        [&] {
            impl.lock();
            held.Set();
            finish.Wait(platform::kInfinite);
            return 0u;  // ends holding it: the waiter takes it over
        },
        "owner", platform::StartMode::kRunning));
    ASSERT_TRUE(held.Wait(platform::kInfinite));
    // Starts at 1, which is neither success nor the expected refusal, so a result never stored
    // cannot pass.
    std::atomic<int> result{1};
    platform::Thread waiter;
    ASSERT_TRUE(waiter.Start(
        [&] {
            result = impl.lock();
            return 0u;
        },
        "waiter", platform::StartMode::kRunning));
    EXPECT_FALSE(waiter.Join(30));
    impl.close();
    finish.Set();
    ASSERT_TRUE(owner.Join(platform::kInfinite));
    ASSERT_TRUE(waiter.Join(platform::kInfinite));
    EXPECT_EQ(result, -2);
    // The refused waiter handed the lock back.
    EXPECT_EQ(impl.create(), 0);
    // The temporary lives to the end of the full expression, so it is joined only after Got has
    // returned.
    EXPECT_TRUE(Contender(impl).Got(platform::kInfinite));
}

TEST(SNMutexTest, LockingAClosedMutexThrowsWithTheLockSite) {
    SNMutex mutex;
    mutex.impl().close();
    // unlock reports the closed lock by its return value; only lock throws.
    EXPECT_EQ(mutex.unlock(), -2);
    try {
        mutex.lock("player_site.cc", 77);
        FAIL() << "no exception";
    } catch (const SNRuntimeError& e) {
        std::string text = e.what();
        // The hexadecimal part is not known in advance, so the text is matched on either side of
        // it.
        EXPECT_EQ(text.rfind("Mutex(0x", 0), 0u) << text;
        EXPECT_NE(text.find(") not initialized,lock at line 77 of player_site.cc "),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.back(), ' ');
    }
}

TEST(SNMutexTest, ScopedLockThatThrowsHoldsNothing) {
    SNMutex mutex;
    mutex.impl().close();
    // An object whose constructor throws gets no destructor call, so nothing is unlocked on its
    // behalf. The contender below shows that no hold was left either.
    EXPECT_THROW({ ScopedLock hold(mutex); }, SNRuntimeError);
    mutex.impl().create();
    EXPECT_TRUE(Contender(mutex).Got(platform::kInfinite));
    {
        ScopedLock hold(mutex);
        // Declared after hold and so destroyed first, while hold still owns the lock. Without the
        // unlock by hand, its join would wait forever.
        Contender waiting(mutex);
        EXPECT_FALSE(waiting.Got(30));
        mutex.unlock();  // let the contender through before it is joined
        EXPECT_TRUE(waiting.Got(platform::kInfinite));
        // Takes the lock back so that the unlock in hold's destructor has a hold to release.
        mutex.lock();
    }
    EXPECT_TRUE(Contender(mutex).Got(platform::kInfinite));
}

TEST(SNRuntimeErrorTest, KeepsItsMessage) {
    const char* none = nullptr;
    EXPECT_STREQ(SNRuntimeError(none).what(), "");
    const char* text = "broken";
    SNRuntimeError error(text);
    SNRuntimeError copy(error);
    EXPECT_STREQ(copy.what(), "broken");
    EXPECT_STREQ(SNRuntimeError(std::string("from string")).what(), "from string");
}

TEST(SimpleMutexTest, LocksReleasesAndRefusesAfterClose) {
    // Return values differ from SNMutex: unlock and close give 1 when they released something and
    // 0 when there was nothing to do, while lock gives 0 on success and -1 after close.
    SimpleMutex mutex;
    EXPECT_EQ(mutex.lock(), 0);
    EXPECT_EQ(mutex.lock(), 0);
    EXPECT_EQ(mutex.unlock(), 1);
    {
        Contender contender(mutex);
        EXPECT_FALSE(contender.Got(30));
        EXPECT_EQ(mutex.unlock(), 1);
        EXPECT_TRUE(contender.Got(platform::kInfinite));
    }
    EXPECT_EQ(mutex.unlock(), 0);  // not held any more
    mutex.lock();
    EXPECT_EQ(mutex.close(), 1);  // releases the caller's hold first
    EXPECT_EQ(mutex.close(), 0);
    EXPECT_EQ(mutex.lock(), -1);
    EXPECT_EQ(mutex.unlock(), 0);
}

}  // namespace
