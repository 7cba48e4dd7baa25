// What the unfinished device messages gathered beyond the receive buffers
// hold, counted for the whole process against one limit, so that devices
// that send long messages slowly, or stop inside them, cannot hold the
// process's memory between them. A message that needs more than is left
// makes way for itself: the unfinished messages that come slower than it
// are told to end, the slowest first, until what they hold covers the lack,
// and it waits for their memory; when the slower ones do not hold enough,
// or their memory is not back in time, it is refused. Each message's
// account also keeps the pace at which its bytes come, by which messages
// are compared and which its owner checks against a minimum.
//
// Threading: the budget's lock guards every account's figures, marks and
// pace. An account is used by its owner's thread (the connection's receive
// thread); other threads only mark it, through the budget. Take may wait,
// with no lock held, up to kMakeWayMs for slower messages' memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "netsdk/wire/mapped_buffer.h"
#include "netsdk/wire/message_pace.h"

namespace NETSDK {

class CMessageAccount;

class CMessageBudget {
public:
    // Eight of the longest messages a device may send.
    static constexpr size_t kProcessLimit = size_t{512} << 20;
    // A receive thread sees that its message must end within one receive
    // wait; this is far longer.
    static constexpr uint32_t kMakeWayMs = 5000;

    // The one budget of the process's connections; never destroyed, as
    // receive threads may still count while the process exits.
    static CMessageBudget& Process();

    explicit CMessageBudget(size_t limit) : limit_(limit) {}
    CMessageBudget(const CMessageBudget&) = delete;
    CMessageBudget& operator=(const CMessageBudget&) = delete;

    // A limit set while more is held holds for what is taken next.
    void SetLimit(size_t bytes);
    // What the accounts hold together.
    size_t held() const;

private:
    friend class CMessageAccount;

    // Marks the unfinished messages that come slower than the requester's,
    // the slowest first, until they and those marked before hold lack;
    // false, marking none, when they cannot.
    bool MakeWay(const CMessageAccount& requester, size_t lack, uint32_t now_ms);
    // Whether account is an unmarked unfinished message other than the
    // requester's that comes slower than rate bytes a second.
    static bool IsSlower(const CMessageAccount& account, const CMessageAccount& requester,
                         uint64_t rate, uint32_t now_ms);
    // The slowest such message; null when there is none.
    CMessageAccount* Slowest(const CMessageAccount& requester, uint64_t rate, uint32_t now_ms);
    void Link(CMessageAccount* account);
    void Unlink(CMessageAccount* account);

    mutable std::mutex mutex_;
    std::condition_variable changed_;  // memory came back, or an account was marked
    size_t limit_;
    size_t held_ = 0;
    CMessageAccount* first_ = nullptr;  // the accounts that hold memory
};

// One connection's share of a budget: the pages of the message it gathers
// and the pace at which that message comes. Pages are given back before the
// account goes.
class CMessageAccount final : public CPageAccount {
public:
    explicit CMessageAccount(CMessageBudget& budget) : budget_(budget) {}
    CMessageAccount(const CMessageAccount&) = delete;
    CMessageAccount& operator=(const CMessageAccount&) = delete;

    // A message begins.
    void Begin();
    // bytes of it came; complete: all of it, so that it is delivered now
    // and never made to make way. False once it was told to make way.
    bool Arrived(uint32_t bytes, bool complete);
    // 0 while the message keeps up; NETERR_NO_MEMORY once it was told to
    // make way for a faster one; NETERR_TIMEOUT when a window of window_ms
    // brought fewer than least of its bytes.
    int Check(uint32_t window_ms, uint64_t least);

    bool Take(size_t bytes) override;
    void Give(size_t bytes) override;

private:
    friend class CMessageBudget;

    CMessageBudget& budget_;
    CMessagePace pace_;
    size_t held_ = 0;
    bool complete_ = false;
    bool ending_ = false;  // told to make way
    // In the budget's list while it holds memory.
    CMessageAccount* previous_ = nullptr;
    CMessageAccount* next_ = nullptr;
};

}  // namespace NETSDK
