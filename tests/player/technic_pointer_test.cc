/*
 * Covers the blocks that a SafePointerRegistry hands out, the SafePointer copies that share one
 * object, and function_holder. Tracked objects raise a counter when they are destroyed, which
 * tells a deletion that came too early, twice or not at all from the right one. The registry tests
 * look at block indexes and counts directly; the SafePointer tests look at deletions, addresses
 * and reports. Misuse has to print its report and throw the same text as an SNRuntimeError.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "player/technic/function_holder.h"
#include "player/technic/safe_pointer.h"
#include "player/technic/safe_pointer_registry.h"

namespace pointer_test {

// Lives in a named namespace because the expected reports contain the qualified name
// pointer_test::Tracked. The counter is borrowed and must outlive the object; it is atomic since
// the last copy may go on another thread.
struct Tracked {
    explicit Tracked(std::atomic<int>* deaths) : deaths(deaths) {}
    ~Tracked() { ++*deaths; }
    std::atomic<int>* deaths;
    int value = 5;
};

}  // namespace pointer_test

namespace {

using pointer_test::Tracked;

TEST(SafePointerRegistryTest, HandsOutBlocksInItsSearchOrder) {
    SafePointerRegistry registry;
    // Only the addresses are used, so the elements need no values.
    int objects[300];
    EXPECT_EQ(registry.blockCount(), 128u);
    // Block 0 is passed over at the start.
    SafeRefBlock* first = registry.acquire(&objects[0], "int");
    EXPECT_EQ(first->index(), 1u);
    EXPECT_EQ(first->count(), 1);
    EXPECT_EQ(first->pointer(), &objects[0]);
    std::vector<SafeRefBlock*> blocks{first};
    // These 126 acquisitions and the first one take blocks 1 to 127.
    for (int i = 1; i < 127; ++i) {
        blocks.push_back(registry.acquire(&objects[i], "int"));
    }
    EXPECT_EQ(blocks.back()->index(), 127u);
    // Without a release block 0 stays passed over: the 128th acquisition grows.
    SafeRefBlock* b128 = registry.acquire(&objects[127], "int");
    SafeRefBlock* b129 = registry.acquire(&objects[128], "int");
    EXPECT_EQ(registry.blockCount(), 256u);
    EXPECT_EQ(b128->index(), 128u);
    EXPECT_EQ(b129->index(), 129u);
}

TEST(SafePointerRegistryTest, NeverReusesTheBlockJustReleased) {
    SafePointerRegistry registry;
    int a = 0, b = 0;
    SafeRefBlock* block = registry.acquire(&a, "int");
    unsigned released = block->index();
    // Brings the count from 1 to 0 before the block is given back. release then clears the stored
    // pointer.
    block->decRef();
    registry.release(block, "int");
    EXPECT_EQ(block->pointer(), nullptr);
    SafeRefBlock* next = registry.acquire(&b, "int");
    // If the same block came back at once, whoever still held its address would find b behind it.
    EXPECT_NE(next->index(), released);
}

TEST(SafePointerRegistryTest, DoubleReleaseIsReportedNotCrashed) {
    SafePointerRegistry registry;
    int a = 0;
    SafeRefBlock* block = registry.acquire(&a, "int");
    // Accepted although the count is still 1, as no decRef came before it. Only the second release
    // is refused.
    registry.release(block, "int");
    try {
        registry.release(block, "int");
        FAIL() << "no exception";
    } catch (const SNRuntimeError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("double free poniter(0x", 0), 0u) << e.what();
    }
    // The registry still works.
    EXPECT_NE(registry.acquire(&a, "int"), nullptr);
}

TEST(SafePointerTest, LastCopyDeletesTheObjectOnce) {
    std::atomic<int> deaths{0};
    {
        SafePointer<Tracked> one(new Tracked(&deaths));
        {
            SafePointer<Tracked> two(one);
            SafePointer<Tracked> three(two);
            EXPECT_EQ(three->value, 5);
            EXPECT_EQ(three.get(), one.get());
        }
        // Two of the three references ended with the inner block, but one still holds the object.
        EXPECT_EQ(deaths, 0);
        // If assignment dropped the old reference before taking the new one, the only reference
        // would go here and the object with it.
        one = one;  // self-assignment changes nothing
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
    SafePointer<Tracked> empty;  // destroying an empty pointer does nothing
}

TEST(SafePointerTest, AssignmentMovesOneReference) {
    std::atomic<int> deaths{0};
    SafePointer<Tracked> a(new Tracked(&deaths));
    SafePointer<Tracked> b(new Tracked(&deaths));
    SafePointer<Tracked> keep(a);
    // Before this line a and keep hold the first object and b the second. Afterwards keep alone
    // holds the first, so the next assignment takes away its last reference.
    a = b;  // the first object is still held by keep
    EXPECT_EQ(deaths, 0);
    keep = b;  // now it goes
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(a.get(), b.get());
}

TEST(SafePointerTest, MisuseIsReportedAndThrown) {
    struct Case {
        const char* what;
        std::function<void()> misuse;
    };
    SafePointer<Tracked> empty;
    // A default-constructed pointer may exist and be destroyed, but copying it, assigning from it
    // or using -> on it throws, as does construction from a null raw pointer.
    const Case cases[] = {
        {"Construct from NULL original pointer", [] { SafePointer<Tracked> p(nullptr); }},
        {"Construct from NULL pointer_test::Trackedpointer",
         [&] { SafePointer<Tracked> copy(empty); }},
        {"Assigned NULL pointer_test::Trackedpointer",
         [&] {
             // Declared before p so that it still exists when the exception unwinds the lambda and
             // p is destroyed.
             std::atomic<int> deaths{0};
             SafePointer<Tracked> p(new Tracked(&deaths));
             p = empty;
         }},
        {"Use NULL pointer ->", [&] { (void)empty->value; }},
    };
    for (const Case& c : cases) {
        std::string expected = std::string("SafePointer Report:pointer_test::Tracked ") + c.what;
        testing::internal::CaptureStdout();
        try {
            c.misuse();
            ADD_FAILURE() << "no exception for " << c.what;
        } catch (const SNRuntimeError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        // Ends the capture in every round; gtest allows only one capture of standard output at a
        // time.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected + "\n");
    }
}

TEST(SafePointerTest, CopiesLiveAndDieOnManyThreads) {
    std::atomic<int> deaths{0};
    SafePointer<Tracked> shared(new Tracked(&deaths));
    std::vector<std::unique_ptr<platform::Thread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<platform::Thread>());
        SafePointer<Tracked> copy(shared);
        // Capturing by value gives the thread a reference of its own, since the loop's copy goes
        // at the end of each round. The four threads together make 4 * 2000 * 2 = 16,000
        // short-lived copies.
        threads.back()->Start(
            [copy] {
                for (int i = 0; i < 2000; ++i) {
                    SafePointer<Tracked> inner(copy);
                    SafePointer<Tracked> other(inner);
                }
                return 0u;
            },
            "copier", platform::StartMode::kRunning);
    }
    for (auto& thread : threads) {
        thread->Join(platform::kInfinite);
    }
    // Destroys the thread objects, and with them any lambda still stored there, so that shared
    // holds the last reference for the assignment below.
    threads.clear();
    EXPECT_EQ(deaths, 0);
    shared = SafePointer<Tracked>(new Tracked(&deaths));
    EXPECT_EQ(deaths, 1);
}

int answerSeven() {
    return 7;
}

struct Counter {
    int calls = 0;
    int step() { return ++calls; }
};

TEST(FunctionHolderTest, CallsFreeAndMemberFunctionsThroughSharedCopies) {
    function_holder free = function_holder::of(&answerSeven);
    EXPECT_EQ(free(), 7);
    Counter counter;
    // The object is passed by address, so counter must outlive the holder and its copies. Both
    // holders step the same counter, hence 1 and then 2.
    function_holder member = function_holder::of(&Counter::step, &counter);
    function_holder copy(member);
    EXPECT_EQ(member(), 1);
    EXPECT_EQ(copy(), 2);
    EXPECT_EQ(counter.calls, 2);
}

}  // namespace
